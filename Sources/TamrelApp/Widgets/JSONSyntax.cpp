#include "Widgets/JSONSyntax.h"

#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <vector>

namespace tamrel::app::ui {
namespace {

struct Rule {
    QRegularExpression pattern;
    JSONTokenKind kind;
};

// The kinds found in a line itself; literals and keys come from the scan.
const std::vector<Rule>& lineRules() {
    static const std::vector<Rule> list = {
        {QRegularExpression(
             QStringLiteral(R"((?<![A-Za-z0-9_])[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?(?![A-Za-z0-9_]))")),
         JSONTokenKind::Number},
        {QRegularExpression(QStringLiteral(R"(\b(?:true|false|null)\b)")), JSONTokenKind::Literal},
    };
    return list;
}

QChar partnerOf(QChar c) {
    switch (c.unicode()) {
    case '[': return ']';
    case '{': return '}';
    case '(': return ')';
    case ']': return '[';
    case '}': return '{';
    case ')': return '(';
    default: return QChar();
    }
}

bool isOpening(QChar c) { return c == QChar('[') || c == QChar('{') || c == QChar('('); }
bool isBracket(QChar c) { return !partnerOf(c).isNull(); }

using Ranges = std::vector<std::pair<int, int>>;

// The first range that ends after `position`.
Ranges::const_iterator firstEndingAfter(const Ranges& ranges, int position) {
    return std::partition_point(ranges.begin(), ranges.end(),
                                [position](const std::pair<int, int>& range) { return range.second <= position; });
}

// Appends the parts of `ranges` inside [start, end) as spans of `kind`,
// relative to `start`.
void appendClipped(std::vector<JSONTokenSpan>& spans, const Ranges& ranges, int start, int end, JSONTokenKind kind) {
    for (auto it = firstEndingAfter(ranges, start); it != ranges.end() && it->first < end; ++it) {
        const int from = std::max(it->first, start);
        spans.push_back({from - start, std::min(it->second, end) - from, kind});
    }
}

}  // namespace

bool JSONTextScan::insideLiteral(int position) const {
    if (openLiteral >= 0 && position >= openLiteral) return true;
    const auto it = firstEndingAfter(literals, position);
    return it != literals.end() && it->first <= position;
}

JSONTextScan scanJSONText(QStringView text) {
    JSONTextScan scan;
    const QChar* data = text.data();
    const int size = static_cast<int>(text.size());
    // Each literal and each key takes two quotes: room for all at once
    // instead of growing through a large text's many.
    const auto quotes = static_cast<std::size_t>(text.count(QChar('"')));
    scan.literals.reserve(quotes / 2);
    scan.keys.reserve(quotes / 2);
    // Keys pair the quotes as they come: after a key, its closing quote
    // begins nothing; after a pair that is no key, the second quote may
    // begin the next one.
    int keyStart = -1;
    const auto noteQuote = [&](int quote) {
        if (keyStart >= 0 && quote > keyStart + 1) {
            int after = quote + 1;
            while (after < size && data[after].isSpace()) ++after;
            if (after < size && data[after] == QChar(':')) {
                scan.keys.emplace_back(keyStart, quote + 1);
                keyStart = -1;
                return;
            }
        }
        keyStart = quote;
    };
    // Only quotes and backslashes matter: each is found with Qt's
    // vectorised search, so plain text between them is passed over fast.
    const auto next = [&](QChar c, int from) {
        const qsizetype at = from < size ? text.indexOf(c, from) : -1;
        return at < 0 ? size : static_cast<int>(at);
    };
    int literalStart = -1;
    int quote = next(QChar('"'), 0);
    int backslash = next(QChar('\\'), 0);
    while (quote < size) {
        if (backslash < quote) {
            // Inside a literal the unit after a backslash never ends it.
            int after = backslash + 1;
            if (literalStart >= 0 && after < size) {
                if (after == quote) {
                    noteQuote(quote);
                    quote = next(QChar('"'), quote + 1);
                }
                ++after;
            }
            backslash = next(QChar('\\'), after);
            continue;
        }
        noteQuote(quote);
        if (literalStart < 0) {
            literalStart = quote;
        } else {
            scan.literals.emplace_back(literalStart, quote + 1);
            literalStart = -1;
        }
        quote = next(QChar('"'), quote + 1);
    }
    scan.openLiteral = literalStart;
    return scan;
}

std::vector<JSONTokenSpan> jsonTokenSpans(QStringView text) {
    return jsonTokenSpans(scanJSONText(text), text, 0);
}

std::vector<JSONTokenSpan> jsonTokenSpans(const JSONTextScan& scan, QStringView part, int start) {
    std::vector<JSONTokenSpan> spans;
    const int end = start + static_cast<int>(part.size());
    appendClipped(spans, scan.literals, start, end, JSONTokenKind::String);
    for (const Rule& rule : lineRules()) {
        auto matches = rule.pattern.globalMatch(part);
        while (matches.hasNext()) {
            const auto match = matches.next();
            if (match.capturedLength() == 0) continue;
            spans.push_back({static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()),
                             rule.kind});
        }
    }
    appendClipped(spans, scan.keys, start, end, JSONTokenKind::Key);
    return spans;
}

std::optional<std::pair<int, int>> matchingBracket(QStringView text, const JSONTextScan& scan, int caret) {
    const int size = static_cast<int>(text.size());
    int candidate = -1;
    if (caret - 1 >= 0 && caret - 1 < size && isBracket(text[caret - 1])) {
        candidate = caret - 1;
    } else if (caret >= 0 && caret < size && isBracket(text[caret])) {
        candidate = caret;
    }
    if (candidate < 0 || scan.insideLiteral(candidate)) return std::nullopt;
    const QChar bracket = text[candidate];
    const QChar partner = partnerOf(bracket);
    const QChar* data = text.data();
    const Ranges& literals = scan.literals;
    int depth = 1;

    if (isOpening(bracket)) {
        // Forward, from one literal to the next; a literal the text ends
        // inside ends the search.
        const int stop = scan.openLiteral >= 0 ? scan.openLiteral : size;
        auto next = firstEndingAfter(literals, candidate);
        for (int i = candidate + 1; i < stop;) {
            const int gapEnd = next != literals.end() ? std::min(next->first, stop) : stop;
            for (; i < gapEnd; ++i) {
                if (data[i] == bracket) {
                    ++depth;
                } else if (data[i] == partner && --depth == 0) {
                    return std::make_pair(candidate, i);
                }
            }
            if (next == literals.end()) break;
            i = next->second;
            ++next;
        }
        return std::nullopt;
    }

    // Backward, from one literal to the one before it. Counting depth from
    // the closing bracket finds the same opening bracket as a stack of
    // openings kept from the start of the text.
    auto previous = firstEndingAfter(literals, candidate);
    for (int i = candidate - 1; i >= 0;) {
        const bool hasPrevious = previous != literals.begin();
        const int gapStart = hasPrevious ? std::prev(previous)->second : 0;
        for (; i >= gapStart; --i) {
            if (data[i] == bracket) {
                ++depth;
            } else if (data[i] == partner && --depth == 0) {
                return std::make_pair(i, candidate);
            }
        }
        if (!hasPrevious) break;
        --previous;
        i = previous->first - 1;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> matchingBracket(QStringView text, int caret) {
    return matchingBracket(text, scanJSONText(text), caret);
}

std::vector<int> literalMatches(QStringView text, QStringView needle, Qt::CaseSensitivity sensitivity) {
    std::vector<int> matches;
    if (needle.isEmpty()) return matches;
    const QStringMatcher matcher(needle.data(), needle.size(), sensitivity);
    for (qsizetype at = matcher.indexIn(text, 0); at >= 0; at = matcher.indexIn(text, at + needle.size())) {
        matches.push_back(static_cast<int>(at));
    }
    return matches;
}

QString findCountText(bool hasNeedle, int current, int total) {
    if (!hasNeedle) return QString();
    if (total == 0) return QStringLiteral("No matches");
    if (current >= 0 && current < total) return QStringLiteral("%1 of %2").arg(current + 1).arg(total);
    return total == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(total);
}

QString replacedCountText(int replaced) { return QStringLiteral("%1 replaced").arg(replaced); }

}  // namespace tamrel::app::ui
