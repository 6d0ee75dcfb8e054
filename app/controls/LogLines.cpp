#include "LogLines.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace {

// A line longer than a block may hold is cut: nothing else could store it.
std::string_view Capped(std::string_view line) noexcept
{
    return line.substr(0, std::min(line.size(), LogLines::kMaxBlockBytes));
}

}  // namespace

void LogLines::Block::push(std::string_view line)
{
    text.append(line);
    ends.push_back(static_cast<std::uint32_t>(text.size()));
}

std::size_t LogLines::blockOf(std::size_t i) const noexcept
{
    const auto after = std::upper_bound(firstLine_.begin(), firstLine_.end(), i);
    return static_cast<std::size_t>(after - firstLine_.begin()) - 1;
}

std::string_view LogLines::line(std::size_t i) const noexcept
{
    assert(i < size_);
    const std::size_t b = blockOf(i);
    return blocks_[b].line(i - firstLine_[b]);
}

void LogLines::append(std::string_view line)
{
    line = Capped(line);
    if (blocks_.empty() || blocks_.back().full(line.size())) {
        // The block that is full will not grow again unless edited: give back
        // what its text reserved for growth.
        if (!blocks_.empty())
            blocks_.back().text.shrink_to_fit();
        blocks_.emplace_back().ends.reserve(kBlockLines);
        firstLine_.push_back(size_);
    }
    blocks_.back().push(line);
    ++size_;
}

void LogLines::replace(std::size_t first, std::size_t count, std::span<const std::string_view> lines)
{
    assert(first <= size_ && count <= size_ - first);
    if (blocks_.empty()) {
        for (std::string_view line : lines)
            append(line);
        return;
    }

    // The blocks touched: the one holding the first line replaced (or the last
    // block, when inserting at the end) through the one holding the last.
    const std::size_t firstBlock = first < size_ ? blockOf(first) : blocks_.size() - 1;
    const std::size_t lastBlock = count > 0 ? blockOf(first + count - 1) : firstBlock;
    const Block& head = blocks_[firstBlock];
    const Block& tail = blocks_[lastBlock];
    const std::size_t headKept = first - firstLine_[firstBlock];
    const std::size_t tailFrom = first + count - firstLine_[lastBlock];
    const std::size_t total = headKept + lines.size() + (tail.lines() - tailFrom);

    // Their lines after the change, spread evenly over as few blocks as hold them.
    std::vector<Block> rebuilt;
    const std::size_t blockCount = (total + kBlockLines - 1) / kBlockLines;
    const std::size_t perBlock = blockCount == 0 ? 0 : (total + blockCount - 1) / blockCount;
    auto put = [&](std::string_view line) {
        line = Capped(line);
        if (rebuilt.empty() || rebuilt.back().lines() >= perBlock || rebuilt.back().full(line.size())) {
            if (!rebuilt.empty())
                rebuilt.back().text.shrink_to_fit();
            rebuilt.emplace_back();
        }
        rebuilt.back().push(line);
    };
    for (std::size_t k = 0; k < headKept; ++k)
        put(head.line(k));
    for (std::string_view line : lines)
        put(line);
    for (std::size_t k = tailFrom; k < tail.lines(); ++k)
        put(tail.line(k));
    if (!rebuilt.empty())
        rebuilt.back().text.shrink_to_fit();

    const auto from = blocks_.begin() + static_cast<std::ptrdiff_t>(firstBlock);
    const auto to = blocks_.begin() + static_cast<std::ptrdiff_t>(lastBlock) + 1;
    const auto at = blocks_.erase(from, to);
    blocks_.insert(at, std::make_move_iterator(rebuilt.begin()), std::make_move_iterator(rebuilt.end()));
    size_ = size_ - count + lines.size();
    renumberFrom(firstBlock);
}

void LogLines::renumberFrom(std::size_t block)
{
    firstLine_.resize(blocks_.size());
    std::size_t line = block == 0 ? 0 : firstLine_[block - 1] + blocks_[block - 1].lines();
    for (std::size_t b = block; b < blocks_.size(); ++b) {
        firstLine_[b] = line;
        line += blocks_[b].lines();
    }
    assert(line == size_);
}

void LogLines::clear() noexcept
{
    std::vector<Block>().swap(blocks_);
    std::vector<std::size_t>().swap(firstLine_);
    size_ = 0;
}

std::size_t LogLines::joinedSize(std::size_t first, std::size_t count) const noexcept
{
    assert(first <= size_ && count <= size_ - first);
    if (count == 0)
        return 0;
    std::size_t bytes = count - 1;
    std::size_t b = blockOf(first);
    std::size_t k = first - firstLine_[b];
    for (std::size_t left = count; left > 0; ++b, k = 0) {
        const Block& block = blocks_[b];
        const std::size_t n = std::min(left, block.lines() - k);
        bytes += block.ends[k + n - 1] - block.begin(k);
        left -= n;
    }
    return bytes;
}

void LogLines::appendJoined(std::size_t first, std::size_t count, std::string& out) const
{
    if (count == 0)
        return;
    out.reserve(out.size() + joinedSize(first, count));
    std::size_t b = blockOf(first);
    std::size_t k = first - firstLine_[b];
    bool separate = false;
    for (std::size_t left = count; left > 0; ++b, k = 0) {
        const Block& block = blocks_[b];
        const std::size_t n = std::min(left, block.lines() - k);
        for (std::size_t end = k + n; k < end; ++k) {
            if (separate)
                out.push_back('\n');
            separate = true;
            out.append(block.line(k));
        }
        left -= n;
    }
}

std::size_t LogLines::capacityBytes() const noexcept
{
    std::size_t bytes = blocks_.capacity() * sizeof(Block) + firstLine_.capacity() * sizeof(std::size_t);
    for (const Block& block : blocks_)
        bytes += block.text.capacity() + block.ends.capacity() * sizeof(std::uint32_t);
    return bytes;
}
