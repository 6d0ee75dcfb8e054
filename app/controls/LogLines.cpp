#include "LogLines.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace {

// Fast rather than small: a run's lines shrink about tenfold even so, and a
// block is sealed on the window's thread while it appends.
constexpr int kCompressionLevel = 1;

// A line longer than a block may hold is cut: nothing else could store it.
std::string_view Capped(std::string_view line) noexcept
{
    return line.substr(0, std::min(line.size(), LogLines::kMaxBlockBytes));
}

}  // namespace

void LogLines::Block::push(std::string_view line)
{
    if (!ends.empty())
        text.push_back('\n');
    text.append(line);
    ends.push_back(static_cast<std::uint32_t>(text.size()));
}

void LogLines::Block::seal()
{
    assert(!sealed());
    packed =
        qCompress(reinterpret_cast<const uchar*>(text.data()), static_cast<qsizetype>(text.size()), kCompressionLevel);
    if (packed.isEmpty()) {
        // Out of memory: the block stays as it is, only without its slack.
        text.shrink_to_fit();
        return;
    }
    // The buffer was sized for text that does not compress at all.
    packed.squeeze();
    sealedLines = ends.size();
    sealedBytes = text.size();
    std::string().swap(text);
    std::vector<std::uint32_t>().swap(ends);
}

QByteArray LogLines::Block::unpackedText() const
{
    assert(sealed());
    QByteArray all = qUncompress(packed);
    // Our own buffer unpacks unless memory runs out. Then the block reads as
    // empty lines, still as many as it had, so that every index stays valid.
    if (static_cast<std::size_t>(all.size()) != sealedBytes)
        all = QByteArray(static_cast<qsizetype>(sealedLines - 1), '\n');
    return all;
}

LogLines::Block LogLines::Block::unpacked() const
{
    Block block;
    const QByteArray all = unpackedText();
    block.text.assign(all.constData(), static_cast<std::size_t>(all.size()));
    // Lines hold no '\n', so the breaks are the ends of all lines but the
    // last. The scan stops there even so: the count is what every index
    // into this block relies on.
    block.ends.reserve(sealedLines);
    for (std::size_t end = block.text.find('\n'); end != std::string::npos && block.ends.size() + 1 < sealedLines;
         end = block.text.find('\n', end + 1))
        block.ends.push_back(static_cast<std::uint32_t>(end));
    block.ends.push_back(static_cast<std::uint32_t>(block.text.size()));
    assert(block.lines() == sealedLines);
    return block;
}

const LogLines::Block& LogLines::plain(std::size_t b) const
{
    const Block& block = blocks_[b];
    if (!block.sealed())
        return block;
    for (std::size_t e = 0; e < cache_.size(); ++e) {
        if (cache_[e] && cache_[e]->block == b) {
            cacheLatest_ = e;
            return cache_[e]->plain;
        }
    }
    // The other entry is refilled; it is let go first, so that no more than
    // two unpacked blocks are ever held.
    const std::size_t e = cache_.size() - 1 - cacheLatest_;
    cache_[e].reset();
    cache_[e] = Unpacked{b, block.unpacked()};
    cacheLatest_ = e;
    return cache_[e]->plain;
}

void LogLines::dropCache() const noexcept
{
    for (std::optional<Unpacked>& entry : cache_)
        entry.reset();
    cacheLatest_ = 0;
}

std::size_t LogLines::blockOf(std::size_t i) const noexcept
{
    const auto after = std::upper_bound(firstLine_.begin(), firstLine_.end(), i);
    return static_cast<std::size_t>(after - firstLine_.begin()) - 1;
}

std::string_view LogLines::line(std::size_t i) const
{
    assert(i < size_);
    const std::size_t b = blockOf(i);
    return plain(b).line(i - firstLine_[b]);
}

void LogLines::append(std::string_view line)
{
    line = Capped(line);
    if (blocks_.empty() || blocks_.back().full(line.size())) {
        // The full block will not grow again unless edited: it is sealed once
        // here rather than line by line, so appending stays a copy.
        if (!blocks_.empty() && !blocks_.back().sealed())
            blocks_.back().seal();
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
    const std::size_t headKept = first - firstLine_[firstBlock];
    const std::size_t tailFrom = first + count - firstLine_[lastBlock];
    const std::size_t tailLines = blocks_[lastBlock].lines();
    const std::size_t total = headKept + lines.size() + (tailLines - tailFrom);

    // Their lines after the change, spread evenly over as few blocks as hold
    // them. The kept lines are copied in before the tail block is read: a
    // sealed head and tail are read through the cache, one after the other.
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
    if (headKept > 0) {
        const Block& head = plain(firstBlock);
        for (std::size_t k = 0; k < headKept; ++k)
            put(head.line(k));
    }
    for (std::string_view line : lines)
        put(line);
    if (tailFrom < tailLines) {
        const Block& tail = plain(lastBlock);
        for (std::size_t k = tailFrom; k < tailLines; ++k)
            put(tail.line(k));
    }
    if (!rebuilt.empty())
        rebuilt.back().text.shrink_to_fit();
    // A rebuilt block that is full is sealed at once, unless it is the last
    // one, which appending still fills: an edit that keeps the count of lines
    // leaves the memory as it was. One that is not full stays plain; only
    // edits by hand that add or remove lines make those, a few blocks each.
    const bool atEnd = lastBlock + 1 == blocks_.size();
    for (std::size_t r = 0; r < rebuilt.size(); ++r) {
        if (rebuilt[r].lines() >= kBlockLines && !(atEnd && r + 1 == rebuilt.size()))
            rebuilt[r].seal();
    }

    // The cache names blocks by index, and those after the change move.
    dropCache();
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
    dropCache();
}

std::size_t LogLines::joinedSize(std::size_t first, std::size_t count) const
{
    assert(first <= size_ && count <= size_ - first);
    if (count == 0)
        return 0;
    std::size_t bytes = 0;
    std::size_t b = blockOf(first);
    std::size_t k = first - firstLine_[b];
    for (std::size_t left = count; left > 0; ++b, k = 0) {
        const Block& block = blocks_[b];
        const std::size_t n = std::min(left, block.lines() - k);
        if (left < count)
            ++bytes;  // the break before the block's first line
        // A whole sealed block's size is known without unpacking it.
        bytes += block.sealed() && n == block.lines() ? block.sealedBytes : plain(b).joined(k, n).size();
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
    for (std::size_t left = count; left > 0; ++b, k = 0) {
        const Block& block = blocks_[b];
        const std::size_t n = std::min(left, block.lines() - k);
        if (left < count)
            out.push_back('\n');
        if (block.sealed() && n == block.lines()) {
            // A whole sealed block is unpacked straight into out: copying all
            // the text unpacks each block once and leaves the cache to the
            // window.
            const QByteArray all = block.unpackedText();
            out.append(all.constData(), static_cast<std::size_t>(all.size()));
        } else {
            out.append(plain(b).joined(k, n));
        }
        left -= n;
    }
}

std::size_t LogLines::capacityBytes() const noexcept
{
    auto held = [](const Block& block) {
        return block.text.capacity() + block.ends.capacity() * sizeof(std::uint32_t) +
               static_cast<std::size_t>(block.packed.capacity());
    };
    std::size_t bytes = blocks_.capacity() * sizeof(Block) + firstLine_.capacity() * sizeof(std::size_t);
    for (const Block& block : blocks_)
        bytes += held(block);
    for (const std::optional<Unpacked>& entry : cache_) {
        if (entry)
            bytes += held(entry->plain);
    }
    return bytes;
}
