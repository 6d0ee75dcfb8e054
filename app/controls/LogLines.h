#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>

// The log's lines as UTF-8, kept compactly: a run appends a million of them.
//
// Lines live in blocks of up to kBlockLines. The last block, the one appended
// to, is plain: its lines joined with '\n' in one text, and where each ends,
// so appending costs a copy and five bytes. A block that is full and no
// longer the last is sealed: its text is kept compressed, which for a run's
// repetitive lines is about a tenth of it. Reading
// a sealed block unpacks it into a small cache; the window reads only the
// lines it shows, which mostly sit in one block. Replacing lines rebuilds
// only the blocks it touches.
//
// A line holds no '\n'; the caller splits its text before it gets here.
// One thread uses an object at a time: even reading fills the cache.
class LogLines {
public:
    static constexpr std::size_t kBlockLines = 4096;
    // A block's text stays well below what its 32-bit offsets can count; a
    // single line longer than this is cut to it.
    static constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 30;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // The i-th line; i < size(). The view is valid until the next call on
    // this object, reading included: a line of a sealed block lives in the
    // cache, which the next read may refill.
    std::string_view line(std::size_t i) const;
    std::string_view back() const { return line(size_ - 1); }

    void append(std::string_view line);
    // Replaces count lines from first with lines (first + count <= size()).
    // lines must not view this object's own lines (see line()).
    void replace(std::size_t first, std::size_t count, std::span<const std::string_view> lines);
    void clear() noexcept;

    // Appends the lines [first, first + count) to out, each after the first
    // preceded by '\n'.
    void appendJoined(std::size_t first, std::size_t count, std::string& out) const;
    // The bytes of those lines once joined with '\n'.
    std::size_t joinedSize(std::size_t first, std::size_t count) const;

    // Bytes held, the cache included, for the measurements.
    std::size_t capacityBytes() const noexcept;

private:
    // A run of consecutive lines, plain or sealed.
    //
    // Plain: text is the lines joined with '\n', the form a copy wants and
    // the one compressed, and line k is text[begin(k), ends[k]); packed is
    // empty. Sealed: text and ends are let go; packed is text compressed,
    // and sealedLines and sealedBytes say how many lines and bytes it holds.
    // A compressed buffer is never empty, even for an empty text, so an empty
    // packed means plain.
    struct Block {
        std::string text;
        std::vector<std::uint32_t> ends;
        QByteArray packed;
        std::size_t sealedLines = 0;
        std::size_t sealedBytes = 0;

        bool sealed() const noexcept { return !packed.isEmpty(); }
        std::size_t lines() const noexcept { return sealed() ? sealedLines : ends.size(); }
        // Plain blocks only, from here on to push().
        std::size_t begin(std::size_t k) const noexcept { return k == 0 ? 0 : ends[k - 1] + 1; }
        std::string_view line(std::size_t k) const noexcept
        {
            const std::size_t from = begin(k);
            return std::string_view(text).substr(from, ends[k] - from);
        }
        // Lines [k, k + n) joined, n > 0.
        std::string_view joined(std::size_t k, std::size_t n) const noexcept
        {
            const std::size_t from = begin(k);
            return std::string_view(text).substr(from, ends[k + n - 1] - from);
        }
        bool full(std::size_t nextBytes) const noexcept
        {
            return sealed() || ends.size() >= kBlockLines || text.size() + 1 + nextBytes > kMaxBlockBytes;
        }
        void push(std::string_view line);

        // Compresses a plain block; it stays plain if that fails.
        void seal();
        // A sealed block's text.
        QByteArray unpackedText() const;
        // A sealed block's lines as a plain block.
        Block unpacked() const;
    };

    // Block b as a plain one: itself, or its unpacked copy in the cache. The
    // reference is valid until the next call that reads a block.
    const Block& plain(std::size_t b) const;

    // The block holding line i (i < size()).
    std::size_t blockOf(std::size_t i) const noexcept;
    void renumberFrom(std::size_t block);
    void dropCache() const noexcept;

    std::vector<Block> blocks_;           // never an empty one; the last one plain unless an edit
                                          // removed those after a sealed one
    std::vector<std::size_t> firstLine_;  // the index of each block's first line
    std::size_t size_ = 0;

    // Sealed blocks unpacked lately. Two, so that reading back and forth
    // across a block boundary (a view's lines and the caret's) does not
    // unpack at every call.
    struct Unpacked {
        std::size_t block;
        Block plain;
    };
    // An entry is emptied rather than assigned over: a string assigned a
    // short one keeps its old buffer.
    mutable std::array<std::optional<Unpacked>, 2> cache_;
    mutable std::size_t cacheLatest_ = 0;  // the entry read last, kept when the other is refilled
};
