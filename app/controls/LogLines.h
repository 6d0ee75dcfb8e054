#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The log's lines as UTF-8, kept compactly: a run appends a million of them.
//
// Lines live in blocks of up to kBlockLines: each block is one contiguous text
// and the end offset of each of its lines, so a line costs its bytes and four
// more. Appending adds to the last block; replacing lines rebuilds only the
// blocks it touches.
//
// A line holds no '\n'; the caller splits its text before it gets here.
class LogLines {
public:
    static constexpr std::size_t kBlockLines = 4096;
    // A block's text stays well below what its 32-bit offsets can count; a
    // single line longer than this is cut to it.
    static constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 30;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // The i-th line; valid until the next change. i < size().
    std::string_view line(std::size_t i) const noexcept;
    std::string_view back() const noexcept { return line(size_ - 1); }

    void append(std::string_view line);
    // Replaces count lines from first with lines (first + count <= size()).
    void replace(std::size_t first, std::size_t count, std::span<const std::string_view> lines);
    void clear() noexcept;

    // Appends the lines [first, first + count) to out, each after the first
    // preceded by '\n'.
    void appendJoined(std::size_t first, std::size_t count, std::string& out) const;
    // The bytes of those lines once joined with '\n'.
    std::size_t joinedSize(std::size_t first, std::size_t count) const noexcept;

    // Bytes held, for the measurements.
    std::size_t capacityBytes() const noexcept;

private:
    // A run of consecutive lines: line k is text[begin(k), ends[k]).
    struct Block {
        std::string text;
        std::vector<std::uint32_t> ends;

        std::size_t lines() const noexcept { return ends.size(); }
        std::size_t begin(std::size_t k) const noexcept { return k == 0 ? 0 : ends[k - 1]; }
        std::string_view line(std::size_t k) const noexcept
        {
            const std::size_t from = begin(k);
            return std::string_view(text).substr(from, ends[k] - from);
        }
        bool full(std::size_t nextBytes) const noexcept
        {
            return ends.size() >= kBlockLines || text.size() + nextBytes > kMaxBlockBytes;
        }
        void push(std::string_view line);
    };

    // The block holding line i (i < size()).
    std::size_t blockOf(std::size_t i) const noexcept;
    void renumberFrom(std::size_t block);

    std::vector<Block> blocks_;           // never an empty one
    std::vector<std::size_t> firstLine_;  // the index of each block's first line
    std::size_t size_ = 0;
};
