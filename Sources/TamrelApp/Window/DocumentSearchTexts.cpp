/*
 * Builds and trims the packed search texts. Appending fills the last block and opens a new one
 * once that holds blockRows rows; truncating cuts back to a prefix of the rows. Both keep rows_
 * and bytes_ in step with the blocks, since the room for a new block is reckoned from them.
 */
#include "Window/DocumentSearchTexts.h"

namespace tamrel::app {

void DocumentSearchTexts::truncate(std::size_t rows) {
    if (rows >= rows_) return;
    if (rows == 0) {
        std::vector<Block>().swap(blocks_);
        rows_ = 0;
        bytes_ = 0;
        return;
    }
    // Rounds up: 1500 rows keep (1500 + 1023) / 1024 = 2 blocks, the last with 1500 - 1024 = 476
    // rows.
    const std::size_t kept = (rows + blockRows - 1) / blockRows;
    blocks_.resize(kept);
    Block& last = blocks_.back();
    last.ends.resize(rows - (kept - 1) * blockRows);
    last.texts.resize(last.ends.back());  // shrinking: no new buffer
    rows_ = rows;
    bytes_ = 0;
    for (const Block& block : blocks_) bytes_ += block.texts.size();
}

void DocumentSearchTexts::append(std::string_view row) {
    if (blocks_.empty() || blocks_.back().ends.size() == blockRows) {
        if (!blocks_.empty()) fitBlock(blocks_.back());
        // Room for a block of rows at the rate so far, and a little more.
        const double perRow =
            rows_ > 0 ? static_cast<double>(bytes_) / static_cast<double>(rows_) : static_cast<double>(row.size());
        Block block;
        block.texts.reserve(static_cast<std::size_t>(perRow * blockRows * 1.0625) + 4096);
        block.ends.reserve(blockRows);
        blocks_.push_back(std::move(block));
    }
    Block& last = blocks_.back();
    last.texts.insert(last.texts.end(), row.begin(), row.end());
    last.ends.push_back(static_cast<std::uint32_t>(last.texts.size()));
    ++rows_;
    bytes_ += row.size();
}

void DocumentSearchTexts::fit() {
    if (!blocks_.empty()) fitBlock(blocks_.back());
}

void DocumentSearchTexts::fitBlock(Block& block) {
    // Copying pays only for much spare room: 80,000 bytes of text may keep up to 14,096 unused.
    if (block.texts.capacity() - block.texts.size() > block.texts.size() / 8 + 4096) block.texts.shrink_to_fit();
    if (block.ends.capacity() > block.ends.size() + block.ends.size() / 8) block.ends.shrink_to_fit();
}

}  // namespace tamrel::app
