#pragma once
// What the JSON editor colours and pairs, as plain functions over text.
//
// A string literal runs from a double quote to the next quote that is not
// escaped (a backslash escapes the unit after it), or to the end of the text
// when no such quote follows; a line break does not end it. Everything that
// depends on literals (the string and key colours, the bracket pair) reads
// them from one scan of the whole text.

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace tamrel::app::ui {

// A line break as the editors' text document makes one: LF, CR, the
// paragraph separator, U+FDD0 and U+FDD1.
inline bool isLineBreak(QChar c) {
    return c == QChar('\n') || c == QChar('\r') || c == QChar(0x2029) || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// Follows JSON string literals through a text, one code unit at a time.
struct JSONLiteralTracker {
    bool inLiteral = false;
    bool escaped = false;

    // Takes the next unit; true when it lies outside every literal (a
    // literal's quotes count as inside it).
    bool outside(QChar c) {
        if (inLiteral) {
            if (escaped) {
                escaped = false;
            } else if (c == QChar('\\')) {
                escaped = true;
            } else if (c == QChar('"')) {
                inLiteral = false;
            }
            return false;
        }
        if (c == QChar('"')) {
            inLiteral = true;
            return false;
        }
        return true;
    }
};

// Where the literals and object keys of a whole text lie, as UTF-16 ranges
// [first, second), in ascending order.
struct JSONTextScan {
    // Literals closed by their quote, both quotes included.
    std::vector<std::pair<int, int>> literals;
    // Object keys: a quote, at least one unit, the next quote, and only
    // white space before a colon after it (the colon not included). Quotes
    // are taken as they come, escaped or not, so an empty key ("" :) is no
    // key and a key may reach over a line break.
    std::vector<std::pair<int, int>> keys;
    // Where a literal that the text ends inside begins; -1 when none does.
    int openLiteral = -1;

    // Whether the unit at `position` lies inside a literal, closed or not.
    bool insideLiteral(int position) const;
};

JSONTextScan scanJSONText(QStringView text);

enum class JSONTokenKind { String, Number, Literal, Key };

struct JSONTokenSpan {
    int start = 0;   // UTF-16 offset
    int length = 0;
    JSONTokenKind kind = JSONTokenKind::String;
    friend bool operator==(const JSONTokenSpan&, const JSONTokenSpan&) = default;
};

// The coloured runs of a text, in the order the colours apply: closed
// string literals, then numbers, then true/false/null, then object keys,
// so a later kind overrides an earlier one where they overlap (a number
// inside a string is blue, a key with its quotes orange). A literal the text
// ends inside is not coloured as a string.
std::vector<JSONTokenSpan> jsonTokenSpans(QStringView text);
// The same for the part of a text that starts at `start` (a line, or a piece
// of one), whose whole text `scan` describes; offsets relative to the part.
// Numbers and true/false/null never span a line, so they are found in the
// part itself.
std::vector<JSONTokenSpan> jsonTokenSpans(const JSONTextScan& scan, QStringView part, int start);

// The bracket pair at the caret, as UTF-16 offsets (opening, closing): the
// bracket just before the caret, else the one just after it. Only brackets
// of the candidate's kind count, and brackets inside string literals never
// do, so the pair found from either end is the same and a bracket inside a
// literal has no pair; an opening bracket followed by a literal the text
// ends inside has none either. The search reaches any distance: it reads
// the text between the two brackets once, stepping over literals.
std::optional<std::pair<int, int>> matchingBracket(QStringView text, const JSONTextScan& scan, int caret);
std::optional<std::pair<int, int>> matchingBracket(QStringView text, int caret);

// Where `needle` occurs in `text`, as UTF-16 offsets in ascending order:
// literal matching (no pattern characters), matches do not overlap, and
// with Qt::CaseInsensitive letters match in either case. An empty needle
// matches nowhere.
std::vector<int> literalMatches(QStringView text, QStringView needle, Qt::CaseSensitivity sensitivity);

// The find bar's count: "3 of 12" when the selection is the third match,
// "12 matches" (or "1 match") when it is none of them, "No matches"; empty
// while there is nothing to find. `current` is zero-based, -1 for none.
QString findCountText(bool hasNeedle, int current, int total);
// The count after Replace All: "12 replaced".
QString replacedCountText(int replaced);

}  // namespace tamrel::app::ui
