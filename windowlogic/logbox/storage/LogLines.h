#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The log's lines as UTF-8, kept compactly: a run appends a million of them.
//
// Lines live in blocks of up to kBlockLines. The last block, the one appended
// to, is plain: its lines joined with '\n' in one text, and where each ends,
// so appending costs a copy and five bytes. A block that is full and no
// longer the last is sealed: its text is kept compressed, which for a run's
// repetitive lines is about a tenth of it. Reading
// a sealed block unpacks it into a small cache; the window reads only the
// lines it shows, which mostly sit in one block. Replacing lines rebuilds
// only the blocks at the two ends of the change: whole blocks between them
// move as they are, so an edit costs the same for ten lines as for a million.
//
// Each block knows its length in UTF-16 units, the measure of the window's
// text, so that a place in the whole text (as a screen reader names it) is
// found without reading the blocks before it.
//
// A line holds no '\n'; the caller splits its text before it gets here.
// One thread uses an object at a time: even reading fills the cache.
class LogLines {
public:
    static constexpr std::size_t kBlockLines = 4096;
    // A block's text stays well below what its 32-bit offsets can count; a
    // single line longer than this is cut to it.
    static constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 30;

    // The lines given, laid out compactly: no room kept for appending.
    static LogLines Of(std::span<const std::string_view> lines);

    // The UTF-16 units of valid UTF-8 text.
    static std::size_t Utf16Units(std::string_view utf8) noexcept;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // The i-th line; i < size(). The view is valid until the next call on
    // this object, reading included: a line of a sealed block lives in the
    // cache, which the next read may refill.
    std::string_view line(std::size_t i) const;
    std::string_view back() const { return line(size_ - 1); }

    // units, when given, is the line's length in UTF-16 units, which the
    // caller may know already: the run's lines are checked for ASCII anyway.
    void append(std::string_view line);
    void append(std::string_view line, std::size_t units);
    // Replaces count lines from first with lines (first + count <= size()).
    // lines must not view this object's own lines (see line()).
    void replace(std::size_t first, std::size_t count, std::span<const std::string_view> lines);
    // Replaces count lines from first with the lines of other, which is left
    // empty, and returns the lines replaced.
    LogLines splice(std::size_t first, std::size_t count, LogLines&& other);
    // The lines [first, first + count); whole sealed blocks are shared, not unpacked.
    LogLines copy(std::size_t first, std::size_t count) const;
    void clear() noexcept;

    // Appends the lines [first, first + count) to out, each after the first
    // preceded by '\n'.
    void appendJoined(std::size_t first, std::size_t count, std::string& out) const;
    // The bytes of those lines once joined with '\n'.
    std::size_t joinedSize(std::size_t first, std::size_t count) const;

    // The UTF-16 units of all lines joined with '\n'.
    std::size_t units() const noexcept { return empty() ? 0 : firstUnit_.back() + blocks_.back().units; }
    // Where line i starts in those units (i < size()).
    std::size_t unitsBefore(std::size_t i) const;
    // The line that holds unit u of the joined text, the break after it
    // counting as its own; past the end, the last line. Not when empty().
    std::size_t lineAtUnit(std::size_t u) const;

    // Bytes held, the cache included, for the measurements.
    std::size_t capacityBytes() const noexcept;

private:
    // A run of consecutive lines, plain or sealed.
    //
    // Plain: text is the lines joined with '\n', the form a copy wants and
    // the one compressed, and line k is text[begin(k), ends[k]); packed is
    // empty. Sealed: text and ends are let go; packed is text compressed,
    // and sealedLines and sealedBytes say how many lines and bytes it holds.
    // A null packed means plain. Copies of a sealed block share its packed
    // text, which nobody changes. units is the text's length in UTF-16 either way;
    // it equals the bytes exactly when the text is ASCII.
    struct Block {
        std::string text;
        std::vector<std::uint32_t> ends;
        std::shared_ptr<const std::string> packed;
        std::size_t sealedLines = 0;
        std::size_t sealedBytes = 0;
        std::size_t units = 0;

        bool sealed() const noexcept { return packed != nullptr; }
        std::size_t lines() const noexcept { return sealed() ? sealedLines : ends.size(); }
        std::size_t bytes() const noexcept { return sealed() ? sealedBytes : text.size(); }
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
        bool ascii() const noexcept { return units == bytes(); }
        void push(std::string_view line, std::size_t lineUnits);

        // Compresses a plain block; it stays plain if that fails.
        void seal();
        // A sealed block's text.
        std::string unpackedText() const;
        // A sealed block's lines as a plain block.
        Block unpacked() const;
    };

    // Lays lines and whole blocks end to end into new blocks: lines fill a
    // plain block; a full block is taken as it is, a partial one joins the
    // lines around it, so that edits leave no trail of small blocks.
    class Builder;

    // Block b as a plain one: itself, or its unpacked copy in the cache. The
    // reference is valid until the next call that reads a block.
    const Block& plain(std::size_t b) const;

    // The block holding line i (i < size()).
    std::size_t blockOf(std::size_t i) const noexcept;
    // Calls piece(b, k, n, firstPiece) for each block b holding lines of
    // [first, first + count), in order: its lines [k, k + n) are among them.
    template <typename Piece> void forEachPiece(std::size_t first, std::size_t count, Piece&& piece) const;
    // Gives out the lines [from, to) in order, line by line, but for sealed
    // blocks wholly inside when share says so: those are given whole, their
    // packed text shared.
    void feed(Builder& out, std::size_t from, std::size_t to, bool share) const;
    // Gives out the lines [from, to) likewise, moving full blocks wholly
    // inside out of this object, which is left to drop them.
    void take(Builder& out, std::size_t from, std::size_t to);
    // Takes built blocks holding lines lines as this object's.
    void adopt(std::vector<Block> blocks, std::size_t lines);
    // Seals the full plain blocks among [from, to) but the last block.
    void sealFull(std::size_t from, std::size_t to);
    void renumberFrom(std::size_t block);
    void dropCache() const noexcept;

    std::vector<Block> blocks_;           // never an empty one; the last one plain unless an edit
                                          // removed those after a sealed one
    std::vector<std::size_t> firstLine_;  // the index of each block's first line
    std::vector<std::size_t> firstUnit_;  // where each block's first line starts, in UTF-16 units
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
