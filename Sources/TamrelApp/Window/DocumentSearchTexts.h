#pragma once
// What the document table's filter searches: for each row, the lower-cased
// ID and field texts, each ended by U+001F. The texts are kept in blocks of
// rows, each block sized once for its rows: rows added later (a page loaded
// after the others) go to the last block or a new one, so adding rows never
// moves the texts of the rows before them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tamrel::app {

class DocumentSearchTexts {
public:
    static constexpr char separator = '\x1F';
    static constexpr std::size_t blockRows = 1024;

    std::size_t rows() const { return rows_; }
    // Keeps the texts of the first `rows` rows only.
    void truncate(std::size_t rows);
    // Adds the texts of the next row.
    void append(std::string_view row);
    // Gives back the room the last block holds beyond its texts.
    void fit();

    // Calls `hit(row)` for every row whose texts contain `needle`, which
    // holds no separator, so a hit never spans two texts; a row may be hit
    // more than once. Rows before `first` are not searched.
    template <typename Hit>
    void forEachRowContaining(std::string_view needle, Hit hit, std::size_t first = 0) const {
        for (std::size_t block = first / blockRows; block < blocks_.size(); ++block) {
            const Block& texts = blocks_[block];
            const std::string_view all(texts.texts.data(), texts.texts.size());
            const std::size_t skipped = block == first / blockRows ? first % blockRows : 0;
            std::size_t position = 0;
            if (skipped > 0) position = skipped <= texts.ends.size() ? texts.ends[skipped - 1] : all.size();
            while ((position = all.find(needle, position)) != std::string_view::npos) {
                // The first row ending after the hit holds it; the scan goes on
                // at the next row.
                const auto end = std::upper_bound(texts.ends.begin(), texts.ends.end(), position);
                hit(block * blockRows + static_cast<std::size_t>(end - texts.ends.begin()));
                position = *end;
            }
        }
    }

private:
    struct Block {
        std::vector<char> texts;
        std::vector<std::uint32_t> ends;  // where each row's texts end
    };
    static void fitBlock(Block& block);

    std::vector<Block> blocks_;
    std::size_t rows_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace tamrel::app
