#pragma once
// What the JSON editor colours and pairs, as plain functions over text.

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace tamrel::app::ui {

enum class JSONTokenKind { String, Number, Literal, Key };

struct JSONTokenSpan {
    int start = 0;   // UTF-16 offset
    int length = 0;
    JSONTokenKind kind = JSONTokenKind::String;
    friend bool operator==(const JSONTokenSpan&, const JSONTokenSpan&) = default;
};

// The coloured runs of one line, in the order the colours apply: strings,
// then numbers, then true/false/null, then object keys, so a later kind
// overrides an earlier one where they overlap (a number inside a string is
// blue, a key with its quotes orange). JSON strings never span lines, so a
// line is coloured on its own.
std::vector<JSONTokenSpan> jsonTokenSpans(QStringView line);

// The bracket pair at the caret, as UTF-16 offsets (opening, closing): the
// bracket just before the caret, else the one just after it. Only brackets of
// the candidate's kind count, and brackets inside string literals never do,
// so the pair found from either end is the same and a bracket inside a
// literal has no pair. A literal ends at its closing quote or at the end of
// its line (JSON strings hold no raw line breaks), which also bounds the
// scan: it reads at most `scanLimit` code units on either side of the caret.
std::optional<std::pair<int, int>> matchingBracket(QStringView text, int caret, int scanLimit = 1 << 20);

}  // namespace tamrel::app::ui
