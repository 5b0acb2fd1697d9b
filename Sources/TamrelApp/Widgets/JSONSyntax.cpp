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

const std::vector<Rule>& rules() {
    static const std::vector<Rule> list = {
        {QRegularExpression(QStringLiteral(R"("(?:\\.|[^"\\])*")")), JSONTokenKind::String},
        {QRegularExpression(
             QStringLiteral(R"((?<![A-Za-z0-9_])[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?(?![A-Za-z0-9_]))")),
         JSONTokenKind::Number},
        {QRegularExpression(QStringLiteral(R"(\b(?:true|false|null)\b)")), JSONTokenKind::Literal},
        {QRegularExpression(QStringLiteral(R"("[^"]+"(?=\s*:))")), JSONTokenKind::Key},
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

// Where the scan may start: the beginning of a line, so that string state is
// known there (outside any literal); -1 when it lies more than `limit` units
// before `position`.
qsizetype lineStartAtOrBefore(QStringView text, qsizetype position, qsizetype limit) {
    const qsizetype floor = position - limit;
    while (position > 0 && !isLineBreak(text[position - 1])) {
        if (--position < floor) return -1;
    }
    return position;
}

// Walks text[from, to) keeping string literals apart. `visit(i)` is called for
// each code unit outside literals; returns whether `to` itself lies inside a
// literal.
template <typename Visit>
bool walkOutsideLiterals(QStringView text, qsizetype from, qsizetype to, Visit&& visit) {
    JSONLiteralTracker literals;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = text[i];
        if (isLineBreak(c)) {
            literals = {};
            continue;
        }
        if (literals.outside(c) && !visit(i)) return false;
    }
    return literals.inLiteral;
}

}  // namespace

std::vector<JSONTokenSpan> jsonTokenSpans(QStringView line) {
    std::vector<JSONTokenSpan> spans;
    for (const Rule& rule : rules()) {
        auto matches = rule.pattern.globalMatch(line);
        while (matches.hasNext()) {
            const auto match = matches.next();
            if (match.capturedLength() == 0) continue;
            spans.push_back({static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()),
                             rule.kind});
        }
    }
    return spans;
}

std::optional<std::pair<int, int>> matchingBracket(QStringView text, int caret, int scanLimit) {
    const qsizetype size = text.size();
    qsizetype candidate = -1;
    if (caret - 1 >= 0 && caret - 1 < size && isBracket(text[caret - 1])) {
        candidate = caret - 1;
    } else if (caret >= 0 && caret < size && isBracket(text[caret])) {
        candidate = caret;
    }
    if (candidate < 0) return std::nullopt;
    const QChar bracket = text[candidate];
    const QChar partner = partnerOf(bracket);

    // Is the candidate itself inside a literal? Literals never cross a line,
    // so its own line tells.
    const qsizetype lineStart = lineStartAtOrBefore(text, candidate, scanLimit);
    if (lineStart < 0) return std::nullopt;
    const bool insideLiteral = walkOutsideLiterals(text, lineStart, candidate, [](qsizetype) { return true; });
    if (insideLiteral) return std::nullopt;

    if (isOpening(bracket)) {
        const qsizetype end = std::min<qsizetype>(size, candidate + 1 + scanLimit);
        int depth = 1;
        std::optional<std::pair<int, int>> pair;
        // Past the candidate, the scan starts outside any literal.
        walkOutsideLiterals(text, candidate + 1, end, [&](qsizetype i) {
            if (text[i] == bracket) {
                ++depth;
            } else if (text[i] == partner && --depth == 0) {
                pair = std::make_pair(static_cast<int>(candidate), static_cast<int>(i));
                return false;
            }
            return true;
        });
        return pair;
    }

    // From the line that holds the point `scanLimit` units back, or from the
    // candidate's own line when that line begins further back still.
    qsizetype begin = lineStartAtOrBefore(text, std::max<qsizetype>(0, candidate - scanLimit), scanLimit);
    if (begin < 0) begin = lineStart;
    std::vector<qsizetype> openings;
    walkOutsideLiterals(text, begin, candidate, [&](qsizetype i) {
        if (text[i] == partner) {
            openings.push_back(i);
        } else if (text[i] == bracket && !openings.empty()) {
            openings.pop_back();
        }
        return true;
    });
    if (openings.empty()) return std::nullopt;
    return std::make_pair(static_cast<int>(openings.back()), static_cast<int>(candidate));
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

}  // namespace tamrel::app::ui
