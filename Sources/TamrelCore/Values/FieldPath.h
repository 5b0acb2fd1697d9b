#pragma once

// Firestore field paths: the names of nested fields, written as Firestore
// reads them. Segments are separated by dots; a segment that is not a plain
// identifier ([A-Za-z_][A-Za-z0-9_]*) is back-quoted, with "`" and "\" inside
// it escaped by a backslash: `a.b` names the one field "a.b", a.b names "b"
// inside "a".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::fieldpath {

// Whether `name` stands in a path as it is: [A-Za-z_][A-Za-z0-9_]*.
bool isPlainIdentifier(std::string_view name);

// The segment that names the field `name`: the name itself when it is a plain
// identifier, else the name back-quoted with "`" and "\" escaped.
std::string segment(std::string_view name);

// The field names along `path`, outermost first. A segment is either wholly
// back-quoted (only \` and \\ escape inside, an empty name allowed) or taken
// as written up to the next dot; empty unquoted segments are dropped, so
// "a..b" is a.b. Nothing when the path names no field or is malformed: an
// unterminated quote, another escape, a quote inside an unquoted segment or
// text after a closing quote.
std::optional<std::vector<std::string>> segments(std::string_view path);

// Whether `path` is written as Firestore reads a field path: names separated
// by single dots, none of them empty unless back-quoted, with no back quote
// inside an unquoted name and every quote closed. "a..b", ".a" and "a." are
// not, although segments() reads them.
bool isWellFormed(std::string_view path);

// The sentence for a path that is not well formed.
const std::string& malformedPathSentence();

}  // namespace tamrel::fieldpath
