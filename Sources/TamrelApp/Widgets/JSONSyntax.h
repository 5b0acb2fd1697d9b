#pragma once
// What the JSON editor colours and pairs, as plain functions over text.

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace tamrel::app::ui {

// A line break as the editors read one: LF, CR and the paragraph separator.
inline bool isLineBreak(QChar c) { return c == QChar('\n') || c == QChar('\r') || c == QChar(0x2029); }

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
// scan: it reads at most `scanLimit` code units on either side of the caret,
// and a bracket further than that from the start of its line (deep inside
// minified JSON) has no pair, since whether it lies in a literal is unknown.
std::optional<std::pair<int, int>> matchingBracket(QStringView text, int caret, int scanLimit = 1 << 20);

// Where `needle` occurs in `text`, as UTF-16 offsets in ascending order:
// literal matching (no pattern characters), matches do not overlap, and
// with Qt::CaseInsensitive letters match in either case. An empty needle
// matches nowhere.
std::vector<int> literalMatches(QStringView text, QStringView needle, Qt::CaseSensitivity sensitivity);

// The find bar's count: "3 of 12" when the selection is the third match,
// "12 matches" (or "1 match") when it is none of them, "No matches"; empty
// while there is nothing to find. `current` is zero-based, -1 for none.
QString findCountText(bool hasNeedle, int current, int total);

}  // namespace tamrel::app::ui
