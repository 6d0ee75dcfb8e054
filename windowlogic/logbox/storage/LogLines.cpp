#include "LogLines.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <new>
#include <utility>

#include <zlib.h>

namespace {

// Fast rather than small: a run's lines shrink about tenfold even so, and a
// block is sealed on the window's thread while it appends.
constexpr int kCompressionLevel = 1;

// A line longer than a block may hold is cut: nothing else could store it.
void Cap(std::string_view& line, std::size_t& units) noexcept
{
    if (line.size() <= LogLines::kMaxBlockBytes)
        return;
    line = line.substr(0, LogLines::kMaxBlockBytes);
    units = LogLines::Utf16Units(line);
}

}  // namespace

std::size_t LogLines::Utf16Units(std::string_view utf8) noexcept
{
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;  // a character's first byte
        units += byte >= 0xF0;           // one beyond the BMP: a surrogate pair
    }
    return units;
}

void LogLines::Block::push(std::string_view line, std::size_t lineUnits)
{
    if (!ends.empty()) {
        text.push_back('\n');
        ++units;
    }
    text.append(line);
    ends.push_back(static_cast<std::uint32_t>(text.size()));
    units += lineUnits;
}

class LogLines::Builder {
public:
    void line(std::string_view line, std::size_t units)
    {
        Cap(line, units);
        if (!open_.ends.empty() && open_.full(line.size()))
            close();
        open_.push(line, units);
    }

    // Lines [k, end) of a plain block.
    void lines(const Block& plain, std::size_t k, std::size_t end)
    {
        for (; k < end; ++k) {
            const std::string_view text = plain.line(k);
            line(text, plain.ascii() ? text.size() : Utf16Units(text));
        }
    }

    void block(Block block)
    {
        if (block.lines() < kBlockLines) {
            if (block.sealed())
                block = block.unpacked();
            lines(block, 0, block.lines());
            return;
        }
        close();
        done_.push_back(std::move(block));
    }

    std::vector<Block> finish()
    {
        close();
        return std::move(done_);
    }

private:
    void close()
    {
        if (open_.ends.empty())
            return;
        open_.text.shrink_to_fit();
        open_.ends.shrink_to_fit();
        done_.push_back(std::move(open_));
        open_ = Block();
    }

    Block open_;
    std::vector<Block> done_;
};

void LogLines::Block::seal()
{
    assert(!sealed());
    try {
        std::string buffer(compressBound(static_cast<uLong>(text.size())), '\0');
        uLongf packedSize = static_cast<uLongf>(buffer.size());
        if (compress2(reinterpret_cast<Bytef*>(buffer.data()), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), kCompressionLevel) != Z_OK) {
            text.shrink_to_fit();
            return;
        }
        // The buffer was sized for text that does not compress at all.
        buffer.resize(packedSize);
        buffer.shrink_to_fit();
        packed = std::make_shared<const std::string>(std::move(buffer));
    } catch (const std::bad_alloc&) {
        // Out of memory: the block stays as it is, only without its slack.
        text.shrink_to_fit();
        return;
    }
    sealedLines = ends.size();
    sealedBytes = text.size();  // units stays as it is
    std::string().swap(text);
    std::vector<std::uint32_t>().swap(ends);
}

std::string LogLines::Block::unpackedText() const
{
    assert(sealed());
    // Our own buffer unpacks unless memory runs out. Then the block reads as
    // empty lines, still as many as it had, so that every index stays valid.
    try {
        std::string all(sealedBytes, '\0');
        uLongf size = static_cast<uLongf>(all.size());
        if (uncompress(reinterpret_cast<Bytef*>(all.data()), &size, reinterpret_cast<const Bytef*>(packed->data()),
                       static_cast<uLong>(packed->size())) == Z_OK &&
            size == sealedBytes)
            return all;
    } catch (const std::bad_alloc&) {}
    return std::string(sealedLines - 1, '\n');
}

LogLines::Block LogLines::Block::unpacked() const
{
    Block block;
    block.units = units;
    block.text = unpackedText();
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
    append(line, Utf16Units(line));
}

void LogLines::append(std::string_view line, std::size_t units)
{
    Cap(line, units);
    if (blocks_.empty() || blocks_.back().full(line.size())) {
        // The full block will not grow again unless edited: it is sealed once
        // here rather than line by line, so appending stays a copy.
        if (!blocks_.empty() && !blocks_.back().sealed())
            blocks_.back().seal();
        firstUnit_.push_back(empty() ? 0 : this->units() + 1);
        blocks_.emplace_back().ends.reserve(kBlockLines);
        firstLine_.push_back(size_);
    }
    blocks_.back().push(line, units);
    ++size_;
}

LogLines LogLines::Of(std::span<const std::string_view> lines)
{
    Builder out;
    for (std::string_view line : lines)
        out.line(line, Utf16Units(line));
    LogLines built;
    built.adopt(out.finish(), lines.size());
    return built;
}

void LogLines::replace(std::size_t first, std::size_t count, std::span<const std::string_view> lines)
{
    splice(first, count, Of(lines));
}

LogLines LogLines::splice(std::size_t first, std::size_t count, LogLines&& other)
{
    assert(first <= size_ && count <= size_ - first);
    LogLines taken;
    if (blocks_.empty()) {
        *this = std::move(other);
        other.clear();
        dropCache();
        return taken;
    }

    // The blocks touched: the one holding the first line replaced (or the last
    // block, when inserting at the end) through the one holding the last,
    // and a small plain block on either side, whose lines join theirs.
    const auto small = [](const Block& block) { return !block.sealed() && block.lines() < kBlockLines; };
    std::size_t firstBlock = first < size_ ? blockOf(first) : blocks_.size() - 1;
    std::size_t lastBlock = count > 0 ? blockOf(first + count - 1) : firstBlock;
    if (firstBlock > 0 && small(blocks_[firstBlock - 1]))
        --firstBlock;
    if (lastBlock + 1 < blocks_.size() && small(blocks_[lastBlock + 1]))
        ++lastBlock;
    const std::size_t from = firstLine_[firstBlock];
    const std::size_t to = firstLine_[lastBlock] + blocks_[lastBlock].lines();

    // Their lines after the change: the ones kept before it, other's, the
    // ones kept after it. Only then are the lines replaced taken out, whole
    // blocks moved.
    Builder kept;
    feed(kept, from, first, false);
    for (Block& block : other.blocks_)
        kept.block(std::move(block));
    feed(kept, first + count, to, false);
    Builder out;
    take(out, first, first + count);

    // The cache names blocks by index, and those after the change move.
    dropCache();
    std::vector<Block> rebuilt = kept.finish();
    const std::size_t rebuiltCount = rebuilt.size();
    const auto at = blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(firstBlock),
                                  blocks_.begin() + static_cast<std::ptrdiff_t>(lastBlock) + 1);
    blocks_.insert(at, std::make_move_iterator(rebuilt.begin()), std::make_move_iterator(rebuilt.end()));
    size_ = size_ - count + other.size_;
    renumberFrom(firstBlock);
    sealFull(firstBlock, firstBlock + rebuiltCount);
    other.clear();

    taken.adopt(out.finish(), count);
    return taken;
}

LogLines LogLines::copy(std::size_t first, std::size_t count) const
{
    assert(first <= size_ && count <= size_ - first);
    Builder out;
    feed(out, first, first + count, true);
    LogLines copied;
    copied.adopt(out.finish(), count);
    return copied;
}

void LogLines::feed(Builder& out, std::size_t from, std::size_t to, bool share) const
{
    while (from < to) {
        const std::size_t b = blockOf(from);
        const std::size_t first = firstLine_[b];
        const std::size_t end = std::min(to, first + blocks_[b].lines());
        if (share && from == first && end == first + blocks_[b].lines() && blocks_[b].sealed())
            out.block(blocks_[b]);
        else
            out.lines(plain(b), from - first, end - first);
        from = end;
    }
}

void LogLines::take(Builder& out, std::size_t from, std::size_t to)
{
    while (from < to) {
        const std::size_t b = blockOf(from);
        const std::size_t first = firstLine_[b];
        const std::size_t end = std::min(to, first + blocks_[b].lines());
        if (from == first && end == first + blocks_[b].lines() && blocks_[b].lines() >= kBlockLines)
            out.block(std::move(blocks_[b]));
        else
            out.lines(plain(b), from - first, end - first);
        from = end;
    }
}

void LogLines::adopt(std::vector<Block> blocks, std::size_t lines)
{
    dropCache();
    blocks_ = std::move(blocks);
    size_ = lines;
    renumberFrom(0);
    sealFull(0, blocks_.size());
}

void LogLines::sealFull(std::size_t from, std::size_t to)
{
    // The last block is left plain: appending fills it.
    for (std::size_t b = from; b < to && b + 1 < blocks_.size(); ++b) {
        if (!blocks_[b].sealed() && blocks_[b].lines() >= kBlockLines)
            blocks_[b].seal();
    }
}

void LogLines::renumberFrom(std::size_t block)
{
    firstLine_.resize(blocks_.size());
    firstUnit_.resize(blocks_.size());
    std::size_t line = block == 0 ? 0 : firstLine_[block - 1] + blocks_[block - 1].lines();
    std::size_t unit = block == 0 ? 0 : firstUnit_[block - 1] + blocks_[block - 1].units + 1;
    for (std::size_t b = block; b < blocks_.size(); ++b) {
        firstLine_[b] = line;
        firstUnit_[b] = unit;
        line += blocks_[b].lines();
        unit += blocks_[b].units + 1;
    }
    assert(line == size_);
}

std::size_t LogLines::unitsBefore(std::size_t i) const
{
    assert(i < size_);
    const std::size_t b = blockOf(i);
    const std::size_t k = i - firstLine_[b];
    if (k == 0)
        return firstUnit_[b];
    const Block& block = plain(b);
    const std::size_t bytes = block.begin(k);
    return firstUnit_[b] + (block.ascii() ? bytes : Utf16Units(std::string_view(block.text).substr(0, bytes)));
}

std::size_t LogLines::lineAtUnit(std::size_t u) const
{
    assert(!empty());
    u = std::min(u, units());
    const std::size_t b =
        static_cast<std::size_t>(std::upper_bound(firstUnit_.begin(), firstUnit_.end(), u) - firstUnit_.begin()) - 1;
    const Block& block = plain(b);
    const std::size_t local = u - firstUnit_[b];
    std::size_t k = 0;
    if (block.ascii()) {
        // A unit is a byte: the line is the first that ends at or after it.
        k = static_cast<std::size_t>(std::lower_bound(block.ends.begin(), block.ends.end(), local) -
                                     block.ends.begin());
    } else {
        for (std::size_t start = 0; k + 1 < block.ends.size(); ++k) {
            const std::size_t end = start + Utf16Units(block.line(k));
            if (local <= end)
                break;
            start = end + 1;
        }
    }
    return firstLine_[b] + std::min(k, block.ends.size() - 1);
}

void LogLines::clear() noexcept
{
    std::vector<Block>().swap(blocks_);
    std::vector<std::size_t>().swap(firstLine_);
    std::vector<std::size_t>().swap(firstUnit_);
    size_ = 0;
    dropCache();
}

template <typename Piece> void LogLines::forEachPiece(std::size_t first, std::size_t count, Piece&& piece) const
{
    assert(first <= size_ && count <= size_ - first);
    if (count == 0)
        return;
    std::size_t b = blockOf(first);
    std::size_t k = first - firstLine_[b];
    for (std::size_t left = count; left > 0; ++b, k = 0) {
        const std::size_t n = std::min(left, blocks_[b].lines() - k);
        piece(b, k, n, left == count);
        left -= n;
    }
}

std::size_t LogLines::joinedSize(std::size_t first, std::size_t count) const
{
    std::size_t bytes = 0;
    forEachPiece(first, count, [&](std::size_t b, std::size_t k, std::size_t n, bool firstPiece) {
        const Block& block = blocks_[b];
        if (!firstPiece)
            ++bytes;  // the break before the block's first line
        // A whole sealed block's size is known without unpacking it.
        bytes += block.sealed() && n == block.lines() ? block.sealedBytes : plain(b).joined(k, n).size();
    });
    return bytes;
}

void LogLines::appendJoined(std::size_t first, std::size_t count, std::string& out) const
{
    out.reserve(out.size() + joinedSize(first, count));
    forEachPiece(first, count, [&](std::size_t b, std::size_t k, std::size_t n, bool firstPiece) {
        const Block& block = blocks_[b];
        if (!firstPiece)
            out.push_back('\n');
        if (block.sealed() && n == block.lines()) {
            // A whole sealed block is unpacked straight into out: copying all
            // the text unpacks each block once and leaves the cache to the
            // window.
            out.append(block.unpackedText());
        } else {
            out.append(plain(b).joined(k, n));
        }
    });
}

std::size_t LogLines::capacityBytes() const noexcept
{
    auto held = [](const Block& block) {
        return block.text.capacity() + block.ends.capacity() * sizeof(std::uint32_t) +
               (block.packed ? block.packed->capacity() : 0);
    };
    std::size_t bytes =
        blocks_.capacity() * sizeof(Block) + (firstLine_.capacity() + firstUnit_.capacity()) * sizeof(std::size_t);
    for (const Block& block : blocks_)
        bytes += held(block);
    for (const std::optional<Unpacked>& entry : cache_) {
        if (entry)
            bytes += held(entry->plain);
    }
    return bytes;
}
