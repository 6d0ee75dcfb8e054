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
    text.append(line);
    ends.push_back(static_cast<std::uint32_t>(text.size()));
}

void LogLines::Block::seal()
{
    assert(!sealed());
    std::string all;
    all.reserve(text.size() + ends.size());
    for (std::size_t k = 0; k < ends.size(); ++k) {
        if (k > 0)
            all.push_back('\n');
        all.append(line(k));
    }
    packed =
        qCompress(reinterpret_cast<const uchar*>(all.data()), static_cast<qsizetype>(all.size()), kCompressionLevel);
    if (packed.isEmpty()) {
        // Out of memory: the block stays as it is, only without its slack.
        text.shrink_to_fit();
        return;
    }
    // The buffer was sized for text that does not compress at all.
    packed.squeeze();
    sealedLines = ends.size();
    sealedBytes = all.size();
    std::string().swap(text);
    std::vector<std::uint32_t>().swap(ends);
}

QByteArray LogLines::Block::joined() const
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
    const QByteArray all = joined();
    Block block;
    block.text.reserve(static_cast<std::size_t>(all.size()));
    block.ends.reserve(sealedLines);
    // The joined text has sealedLines - 1 breaks: one line before each, and
    // the last after the last.
    std::string_view rest(all.constData(), static_cast<std::size_t>(all.size()));
    while (block.ends.size() + 1 < sealedLines) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break;
        block.push(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    block.push(rest);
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
    // one, which appending still fills. One that is not full stays plain: it
    // holds at most a block of an edit's lines.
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
    std::size_t bytes = count - 1;
    std::size_t b = blockOf(first);
    std::size_t k = first - firstLine_[b];
    for (std::size_t left = count; left > 0; ++b, k = 0) {
        const Block& block = blocks_[b];
        const std::size_t n = std::min(left, block.lines() - k);
        if (block.sealed() && n == block.lines()) {
            // A whole sealed block: its size is known without unpacking.
            bytes += block.sealedBytes - (n - 1);
        } else {
            const Block& lines = plain(b);
            bytes += lines.ends[k + n - 1] - lines.begin(k);
        }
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
        if (separate)
            out.push_back('\n');
        separate = true;
        if (block.sealed() && n == block.lines()) {
            // A whole sealed block is already joined: copying all the text
            // unpacks each once, and leaves the cache to the window.
            const QByteArray all = block.joined();
            out.append(all.constData(), static_cast<std::size_t>(all.size()));
        } else {
            const Block& lines = plain(b);
            for (std::size_t j = k; j < k + n; ++j) {
                if (j > k)
                    out.push_back('\n');
                out.append(lines.line(j));
            }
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
