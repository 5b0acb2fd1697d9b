#include "Tools/CSV.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace tamrel::csv {

namespace {

bool isASCII(char c) { return static_cast<unsigned char>(c) < 0x80; }

// A cell a spreadsheet would take for a formula. The first byte decides, so a
// trigger followed by a combining mark is guarded as well.
bool startsLikeFormula(std::string_view cell) {
    return !cell.empty() && std::string_view("=+-@").find(cell.front()) != std::string_view::npos;
}

// Answers whether a run of bytes is one whole grapheme cluster of the text.
// ICU is opened only on the first question that needs it; queries come in
// increasing order, which keeps the break iterator's cache warm.
class ClusterProbe {
public:
    explicit ClusterProbe(std::string_view text) : text_(text) {}
    ClusterProbe(const ClusterProbe&) = delete;
    ClusterProbe& operator=(const ClusterProbe&) = delete;
    ~ClusterProbe() {
        if (utext_ != nullptr) utext_close(utext_);
    }

    // [begin, begin + length) is exactly one cluster.
    bool isCluster(std::size_t begin, std::size_t length) {
        const std::size_t end = begin + length;
        const bool asciiAround =
            (begin == 0 || isASCII(text_[begin - 1])) && (end == text_.size() || isASCII(text_[end]));
        if (asciiAround && isASCII(text_[begin])) return true;
        icu::BreakIterator* iterator = open();
        if (iterator == nullptr) return true;  // without ICU's rules, one scalar is one character
        if (!iterator->isBoundary(static_cast<std::int32_t>(begin))) return false;
        return iterator->next() == static_cast<std::int32_t>(end);
    }

private:
    static std::unique_ptr<icu::BreakIterator>& threadIterator() {
        thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::BreakIterator> created(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status)) created.reset();
            return created;
        }();
        return iterator;
    }

    icu::BreakIterator* open() {
        if (opened_) return iterator_;
        opened_ = true;
        icu::BreakIterator* iterator = threadIterator().get();
        if (iterator == nullptr) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        utext_ = utext_openUTF8(nullptr, text_.data(), static_cast<std::int64_t>(text_.size()), &status);
        if (U_FAILURE(status)) return nullptr;
        iterator->setText(utext_, status);
        if (U_FAILURE(status)) return nullptr;
        iterator_ = iterator;
        return iterator_;
    }

    std::string_view text_;
    UText* utext_ = nullptr;
    icu::BreakIterator* iterator_ = nullptr;
    bool opened_ = false;
};

// The bytes at which the reader has to stop and look: the delimiters and the
// lead bytes of the non-ASCII line ends. Every other byte is copied as is.
using ByteSet = std::array<bool, 256>;

ByteSet specialBytes(LineEnds lineEnds) {
    ByteSet set{};
    for (unsigned char c : {'"', ',', '\r', '\n'}) set[c] = true;
    if (lineEnds == LineEnds::unicode) {
        // NEXT LINE is C2 85; LINE and PARAGRAPH SEPARATOR are E2 80 A8 and A9.
        for (unsigned char c : {0x0B, 0x0C, 0xC2, 0xE2}) set[c] = true;
    }
    return set;
}

// The length of the line end that starts at `i`, or 0.
std::size_t lineEndLength(std::string_view text, std::size_t i, LineEnds lineEnds) {
    const char c = text[i];
    if (c == '\n') return 1;
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (lineEnds != LineEnds::unicode) return 0;
    if (c == '\v' || c == '\f') return 1;
    std::string_view rest = text.substr(i);
    if (rest.starts_with("\u0085")) return 2;
    if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return 3;
    return 0;
}

}  // namespace

// Collects cells into a table, applying the limits of the options.
class TableBuilder {
public:
    explicit TableBuilder(const ParseOptions& options) : options_(options) {}

    void append(std::string_view bytes) {
        if (bytes.empty()) return;
        pendingHasText_ = true;
        if (keepingCell()) table_.bytes_.append(bytes);
    }

    void endCell() {
        if (keepingCell()) {
            table_.cellEnds_.push_back(static_cast<std::uint32_t>(table_.bytes_.size()));
        } else {
            table_.cellLimitExceeded_ = true;
        }
        ++cellsInRow_;
        pendingHasText_ = false;
    }

    // Returns false once the text has more rows than allowed; the rows kept
    // are then complete and nothing more is read.
    bool endRow() {
        if (table_.rowEnds_.size() == options_.maxRows) {
            table_.rowLimitExceeded_ = true;
            std::size_t keptCells = table_.rowEnds_.empty() ? 0 : table_.rowEnds_.back();
            table_.cellEnds_.resize(keptCells);
            table_.bytes_.resize(keptCells == 0 ? 0 : table_.cellEnds_.back());
            return false;
        }
        table_.rowEnds_.push_back(static_cast<std::uint32_t>(table_.cellEnds_.size()));
        cellsInRow_ = 0;
        return true;
    }

    Table finish() {
        if (pendingHasText_ || cellsInRow_ > 0) {
            endCell();
            endRow();
        }
        return std::move(table_);
    }

private:
    bool keepingCell() const { return cellsInRow_ < options_.maxCellsPerRow; }

    const ParseOptions& options_;
    Table table_;
    std::size_t cellsInRow_ = 0;  // kept or not
    bool pendingHasText_ = false;
};

Table parse(std::string_view text, const ParseOptions& options) {
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("CSV text of 2 GiB or more");
    }
    const ByteSet special = specialBytes(options.lineEnds);
    ClusterProbe probe(text);
    TableBuilder builder(options);
    bool quoted = false;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t run = i;
        while (run < n && !special[static_cast<unsigned char>(text[run])]) ++run;
        builder.append(text.substr(i, run - i));
        i = run;
        if (i == n) break;

        const char c = text[i];
        const std::size_t lineEnd = lineEndLength(text, i, options.lineEnds);
        const std::size_t length = (c == '"' || c == ',') ? 1 : lineEnd;
        if (length == 0 || !probe.isCluster(i, length)) {
            // A lead byte of some other character, or a delimiter joined to a
            // mark: ordinary text.
            std::size_t textLength = length == 0 ? 1 : length;
            builder.append(text.substr(i, textLength));
            i += textLength;
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < n && text[i + 1] == '"' && probe.isCluster(i + 1, 1)) {
                builder.append("\"");
                i += 2;
            } else {
                quoted = !quoted;
                i += 1;
            }
            continue;
        }
        if (quoted) {
            builder.append(text.substr(i, length));
        } else if (c == ',') {
            builder.endCell();
        } else {
            builder.endCell();
            if (!builder.endRow()) break;
        }
        i += length;
    }
    return builder.finish();
}

std::vector<std::string> Table::Row::strings() const { return std::vector<std::string>(begin(), end()); }

std::vector<std::vector<std::string>> Table::strings() const {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(size());
    for (std::size_t index = 0; index < size(); ++index) rows.push_back((*this)[index].strings());
    return rows;
}

std::string formulaSafeCell(std::string_view cell) {
    std::string result;
    if (startsLikeFormula(cell)) result = formulaGuard;
    result += cell;
    return result;
}

std::string_view removeFormulaGuard(std::string_view cell) {
    if (cell.starts_with(formulaGuard)) cell.remove_prefix(formulaGuard.size());
    return cell;
}

namespace {

bool needsQuotes(std::string_view cell) {
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c == ',' || c == '"' || lineEndLength(cell, i, LineEnds::unicode) > 0) return true;
    }
    return false;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view cell, bool formulaSafe, Quoting quoting) {
    const bool enclose = quoting == Quoting::always || needsQuotes(cell);
    if (enclose) out += '"';
    if (formulaSafe && startsLikeFormula(cell)) out += formulaGuard;
    for (std::size_t quote = cell.find('"'); quote != std::string_view::npos; quote = cell.find('"')) {
        out.append(cell.substr(0, quote + 1));
        out += '"';
        cell.remove_prefix(quote + 1);
    }
    out += cell;
    if (enclose) out += '"';
}

std::string escape(std::string_view cell, bool formulaSafe, Quoting quoting) {
    std::string out;
    out.reserve(cell.size() + 2);
    appendEscaped(out, cell, formulaSafe, quoting);
    return out;
}

}  // namespace tamrel::csv
