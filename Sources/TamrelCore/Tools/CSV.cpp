#include "Tools/CSV.h"

#include <array>
#include <memory>
#include <stdexcept>

namespace tamrel::csv {

namespace {

// A cell a spreadsheet would take for a formula. The first byte decides, so a
// trigger followed by a combining mark is guarded as well.
bool startsLikeFormula(std::string_view cell) {
    return !cell.empty() && std::string_view("=+-@").find(cell.front()) != std::string_view::npos;
}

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
        if (c == '"') {
            if (quoted && i + 1 < n && text[i + 1] == '"') {
                builder.append("\"");
                i += 2;
            } else {
                quoted = !quoted;
                i += 1;
            }
            continue;
        }
        const std::size_t length = c == ',' ? 1 : lineEndLength(text, i, options.lineEnds);
        if (length == 0) {
            // The lead byte of some other character: text.
            builder.append(text.substr(i, 1));
            i += 1;
        } else if (quoted) {
            builder.append(text.substr(i, length));
            i += length;
        } else if (c == ',') {
            builder.endCell();
            i += length;
        } else {
            builder.endCell();
            i += length;
            if (!builder.endRow()) break;
        }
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
