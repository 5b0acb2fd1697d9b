#pragma once

// Comma-separated text: reading it into rows of cells and writing cells.
//
// Reading recognises its structural characters (double quote, comma, line
// ends) as code points, whatever follows them: a quote followed by a
// combining mark is still a quote, and a comma after a prepended mark still
// ends a cell. Joining marks to a delimiter would let one mark put the reader
// out of step with the quotes a writer put around a cell, and change every
// cell after it. A CR LF pair is one line end. A double quote toggles quoting
// wherever it stands in a cell, and inside quotes two quotes in a row give
// one. Cells are never trimmed.
//
// Every structural character is ASCII, or a multi-byte sequence for the
// Unicode line ends, and no byte of a multi-byte UTF-8 sequence is ASCII, so
// the reader walks bytes and copies runs of ordinary text whole. Cells are
// kept in one buffer with their end offsets, not as one string each.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::csv {

// The characters that end a row outside quotes.
enum class LineEnds {
    // CR, LF and the pair CR LF.
    crlf,
    // Also LINE TABULATION, FORM FEED, NEXT LINE (U+0085), LINE SEPARATOR
    // (U+2028) and PARAGRAPH SEPARATOR (U+2029).
    unicode,
};

struct ParseOptions {
    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    LineEnds lineEnds = LineEnds::crlf;
    // Reading stops as soon as the text is known to hold more rows than this;
    // the table then keeps the first `maxRows` and says so.
    std::size_t maxRows = unlimited;
    // Cells of a row beyond this many are read but not kept; the table says
    // so. Bounds the memory a row of millions of commas can take.
    std::size_t maxCellsPerRow = unlimited;
};

// The rows of a text. Cells are views into the table and live as long as it.
class Table {
public:
    class Row {
    public:
        std::size_t size() const { return end_ - first_; }
        bool empty() const { return size() == 0; }
        std::string_view operator[](std::size_t index) const { return table_->cell(first_ + index); }
        std::vector<std::string> strings() const;

        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::string_view;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = std::string_view;

            Iterator() = default;
            Iterator(const Table* table, std::size_t cell) : table_(table), cell_(cell) {}
            std::string_view operator*() const { return table_->cell(cell_); }
            Iterator& operator++() {
                ++cell_;
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++cell_;
                return before;
            }
            bool operator==(const Iterator&) const = default;

        private:
            const Table* table_ = nullptr;
            std::size_t cell_ = 0;
        };
        Iterator begin() const { return Iterator(table_, first_); }
        Iterator end() const { return Iterator(table_, end_); }

    private:
        friend class Table;
        Row(const Table* table, std::size_t first, std::size_t end) : table_(table), first_(first), end_(end) {}
        const Table* table_;
        std::size_t first_;
        std::size_t end_;
    };

    // The number of rows kept.
    std::size_t size() const { return rowEnds_.size(); }
    bool empty() const { return rowEnds_.empty(); }
    Row operator[](std::size_t index) const { return Row(this, index == 0 ? 0 : rowEnds_[index - 1], rowEnds_[index]); }

    // The text holds more rows than ParseOptions::maxRows.
    bool rowLimitExceeded() const { return rowLimitExceeded_; }
    // Some row holds more cells than ParseOptions::maxCellsPerRow.
    bool cellLimitExceeded() const { return cellLimitExceeded_; }

    // Every row as owned strings.
    std::vector<std::vector<std::string>> strings() const;

private:
    friend class TableBuilder;
    std::string_view cell(std::size_t index) const {
        std::size_t begin = index == 0 ? 0 : cellEnds_[index - 1];
        return std::string_view(bytes_).substr(begin, cellEnds_[index] - begin);
    }

    std::string bytes_;                    // the text of every kept cell, one after another
    std::vector<std::uint32_t> cellEnds_;  // where each kept cell ends in bytes_
    std::vector<std::uint32_t> rowEnds_;   // the number of kept cells up to the end of each row
    bool rowLimitExceeded_ = false;
    bool cellLimitExceeded_ = false;
};

// Reads UTF-8 text into rows:
//  - a comma outside quotes ends a cell, a line end outside quotes ends the
//    cell and the row;
//  - at the end of the text the pending cell is kept when it is non-empty or
//    its row already holds cells, so a final line end adds no row, while a
//    blank line elsewhere is a row with one empty cell;
//  - a quote left open at the end is no error: what was read is the cell.
// Never fails on content. Invalid UTF-8 is read byte for byte as text. Throws
// std::length_error for a text of 2 GiB or more.
Table parse(std::string_view text, const ParseOptions& options = {});

// ZERO WIDTH SPACE, put in front of a cell a spreadsheet would otherwise read
// as a formula.
inline constexpr std::string_view formulaGuard = "\u200B";

// The cell with the guard in front when it starts with "=", "+", "-" or "@";
// otherwise unchanged. A guarded cell starts with the guard, so guarding is
// never applied twice.
std::string formulaSafeCell(std::string_view cell);
// The cell without one leading guard.
std::string_view removeFormulaGuard(std::string_view cell);

enum class Quoting {
    // Every cell is enclosed in quotes; an empty cell is written "".
    always,
    // Only a cell holding a comma, a quote or a line end (of the unicode set)
    // is enclosed.
    whenNeeded,
};

// The cell as written: guarded when `formulaSafe`, every quote doubled, and
// enclosed in quotes as `quoting` says (judged on the unguarded cell).
std::string escape(std::string_view cell, bool formulaSafe, Quoting quoting = Quoting::always);
void appendEscaped(std::string& out, std::string_view cell, bool formulaSafe, Quoting quoting = Quoting::always);

}  // namespace tamrel::csv
