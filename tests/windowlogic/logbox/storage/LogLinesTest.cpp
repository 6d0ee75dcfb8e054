#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "LogLines.h"

namespace {

constexpr std::size_t kBlock = LogLines::kBlockLines;

std::vector<std::string> Numbered(std::size_t count, std::string_view prefix)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(std::string(prefix) + std::to_string(i));
    return lines;
}

// Every line, the joined text of any range and its size agree with reference.
void ExpectHolds(const LogLines& lines, const std::vector<std::string>& reference)
{
    ASSERT_EQ(lines.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(lines.line(i), reference[i]) << "line " << i;
    std::string joined;
    for (std::size_t i = 0; i < reference.size(); ++i)
        joined += (i ? "\n" : "") + reference[i];
    std::string all = "kept:";
    lines.appendJoined(0, lines.size(), all);
    EXPECT_EQ(all, "kept:" + joined);
    EXPECT_EQ(lines.joinedSize(0, lines.size()), joined.size());
}

// The lines [first, first + count) joined, as appendJoined and joinedSize see them.
void ExpectJoined(const LogLines& lines, const std::vector<std::string>& reference, std::size_t first,
                  std::size_t count)
{
    SCOPED_TRACE("lines " + std::to_string(first) + " + " + std::to_string(count));
    std::string expected = "kept:";
    for (std::size_t i = first; i < first + count; ++i)
        expected += (i == first ? "" : "\n") + reference[i];
    std::string joined = "kept:";
    lines.appendJoined(first, count, joined);
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(lines.joinedSize(first, count), expected.size() - 5);
}

// Valid UTF-8 as UTF-16, decoded here on its own, to count the units with.
std::u16string Utf16(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        if (c > 0xffff) {
            out.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

// Lines that tell blocks apart: numbered, some not ASCII, some empty, and one
// whole block of empty lines.
std::vector<std::string> Varied(std::size_t count)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 97 == 0 || (i >= 2 * kBlock && i < 3 * kBlock))
            lines.emplace_back();
        else if (i % 5 == 0)
            lines.push_back("\xc3\xa9t\xc3\xa9 " + std::to_string(i) + " \xe2\x9c\x93");
        else
            lines.push_back("Trying to download app " + std::to_string(i) + " ...");
    }
    return lines;
}

TEST(LogLines, AppendsAcrossBlocksAndReadsBackAnyRange)
{
    LogLines lines;
    EXPECT_TRUE(lines.empty());
    std::vector<std::string> reference = Numbered(3 * kBlock + 5, "No item with appid ");
    reference[kBlock - 1] = "";  // empty lines at a block's end
    reference[kBlock] = "Gr\xc3\xbc\xc3\x9f"
                        "e";  // and start
    for (const std::string& line : reference)
        lines.append(line);
    ExpectHolds(lines, reference);
    EXPECT_EQ(lines.back(), reference.back());

    // A range that starts and ends inside blocks, across two boundaries.
    std::string part;
    lines.appendJoined(kBlock - 2, kBlock + 4, part);
    std::string expected;
    for (std::size_t i = kBlock - 2; i < 2 * kBlock + 2; ++i)
        expected += (i == kBlock - 2 ? "" : "\n") + reference[i];
    EXPECT_EQ(part, expected);
    EXPECT_EQ(lines.joinedSize(kBlock - 2, kBlock + 4), expected.size());
    EXPECT_EQ(lines.joinedSize(5, 0), 0u);
}

TEST(LogLines, ReplacesRangesAndKeepsAppending)
{
    struct Case {
        const char* what;
        std::size_t first;
        std::size_t count;
        std::size_t inserted;
    };
    // Applied one after another to the same lines, starting from 3 blocks' worth.
    const std::vector<Case> cases = {
        {"one line inside a block", 10, 1, 1},
        {"join two lines over a block boundary", kBlock - 1, 2, 1},
        {"split a line into many, overflowing its block", 20, 1, kBlock + 7},
        {"remove whole blocks from the middle of one to the middle of another", 100, 2 * kBlock, 0},
        {"insert before the first line", 0, 0, 3},
        {"insert after the last line", 0, 0, 0},  // first is set to the size below
        {"replace the last line", 0, 1, 2},       // likewise
        {"remove everything", 0, 0, 0},
    };
    LogLines lines;
    std::vector<std::string> reference = Numbered(3 * kBlock, "line ");
    for (const std::string& line : reference)
        lines.append(line);

    int round = 0;
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        if (what == "insert after the last line") {
            c.first = reference.size();
            c.inserted = 2;
        } else if (what == "replace the last line") {
            c.first = reference.size() - 1;
        } else if (what == "remove everything") {
            c.count = reference.size();
        }
        const std::vector<std::string> fresh = Numbered(c.inserted, "new " + std::to_string(round++) + ".");
        const std::vector<std::string_view> views(fresh.begin(), fresh.end());
        lines.replace(c.first, c.count, views);
        reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(c.first),
                        reference.begin() + static_cast<std::ptrdiff_t>(c.first + c.count));
        reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(c.first), fresh.begin(), fresh.end());
        ExpectHolds(lines, reference);

        // Appends still land after the last line, whatever the blocks look like now.
        lines.append("appended");
        reference.push_back("appended");
        ExpectHolds(lines, reference);
    }
}

// Full blocks that are no longer the last are kept compressed; reading them
// back, in any order, gives every line as it was appended.
TEST(LogLines, ReadsSealedBlocksBackInAnyOrder)
{
    LogLines lines;
    std::vector<std::string> reference = Varied(3 * kBlock + 17);
    for (const std::string& line : reference)
        lines.append(line);
    ExpectHolds(lines, reference);

    // Jumping between blocks refills the cache; appending meanwhile fills
    // the last block and seals it, which must not disturb what the cache
    // holds.
    std::mt19937 random(7);
    for (std::size_t round = 0; round < kBlock + 500; ++round) {
        const std::size_t i = std::uniform_int_distribution<std::size_t>(0, reference.size() - 1)(random);
        ASSERT_EQ(lines.line(i), reference[i]) << "line " << i << " in round " << round;
        reference.push_back("No item with appid " + std::to_string(round));
        lines.append(reference.back());
    }
    ExpectHolds(lines, reference);
}

TEST(LogLines, JoinsRangesThatStartAndEndInsideSealedBlocks)
{
    LogLines lines;
    const std::vector<std::string> reference = Varied(4 * kBlock + 17);
    for (const std::string& line : reference)
        lines.append(line);
    const struct {
        std::size_t first;
        std::size_t count;
    } ranges[] = {
        {5, 10},                   // inside one sealed block
        {kBlock - 3, 6},           // across the boundary of two sealed blocks
        {kBlock, kBlock},          // exactly one sealed block
        {2 * kBlock, kBlock},      // a sealed block of empty lines
        {10, 3 * kBlock},          // from inside the first through two whole ones
        {kBlock + 1, 3 * kBlock},  // from inside a sealed block into the plain last one
        {4 * kBlock + 2, 10},      // inside the plain last block
        {0, 4 * kBlock + 17},      // everything
        {3 * kBlock + 9, 0},       // nothing
    };
    for (const auto& range : ranges)
        ExpectJoined(lines, reference, range.first, range.count);
}

// Edits reach into sealed blocks: they are unpacked, rebuilt and, when full
// again, sealed again, without changing any line outside the edit.
TEST(LogLines, ReplacesLinesOfSealedBlocks)
{
    struct Case {
        const char* what;
        std::ptrdiff_t first;  // from the end when negative
        std::size_t count;     // lines replaced; kToEnd for all from first on
        std::size_t inserted;
    };
    constexpr std::size_t kToEnd = static_cast<std::size_t>(-1);
    constexpr auto kAt = [](std::size_t line) { return static_cast<std::ptrdiff_t>(line); };
    // Applied one after another, each followed by a block's worth of appends,
    // to lines that start as four sealed blocks and a plain one.
    const std::vector<Case> cases = {
        {"one line in a sealed block", kAt(kBlock + 5), 1, 1},
        {"from a sealed block into the plain last one", -kAt(kBlock + 10), kBlock, 3},
        {"everything after a sealed block, which becomes the last", kAt(2 * kBlock), kToEnd, 0},
        {"from one sealed block to another, two blocks apart", 10, 2 * kBlock + 10, 2},
        {"many lines into a sealed block, filling three", kAt(kBlock + 100), 0, 2 * kBlock},
    };
    LogLines lines;
    std::vector<std::string> reference = Varied(4 * kBlock + 17);
    for (const std::string& line : reference)
        lines.append(line);

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t first =
            c.first < 0 ? reference.size() - static_cast<std::size_t>(-c.first) : static_cast<std::size_t>(c.first);
        const std::size_t count = c.count == kToEnd ? reference.size() - first : c.count;
        std::vector<std::string> fresh = Numbered(c.inserted, "\xc3\xa9"
                                                              "dit " +
                                                                  std::to_string(round++) + ".");
        const std::vector<std::string_view> views(fresh.begin(), fresh.end());
        lines.replace(first, count, views);
        reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(first),
                        reference.begin() + static_cast<std::ptrdiff_t>(first + count));
        reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
        ExpectHolds(lines, reference);
        ExpectJoined(lines, reference, first > 3 ? first - 3 : 0,
                     std::min<std::size_t>(kBlock, reference.size() - first));

        // Appending goes on after the last line, and a block filled by it is sealed in turn.
        for (std::size_t i = 0; i < kBlock + 1; ++i) {
            reference.push_back("Successful " + std::to_string(i));
            lines.append(reference.back());
        }
        ExpectHolds(lines, reference);
    }
}

// Lines taken out and put back move as whole blocks: a range of many blocks
// costs no unpacking and no more memory than it held, in the log or out of it.
TEST(LogLines, SplicesWholeBlocksOutAndBackIn)
{
    LogLines lines;
    std::vector<std::string> reference = Varied(20 * kBlock + 17);
    for (const std::string& line : reference)
        lines.append(line);
    const std::size_t before = lines.capacityBytes();
    const std::size_t plainBlock = 40 * kBlock;  // a generous plain block of these lines

    const std::size_t first = kBlock + 100;
    const std::size_t count = 15 * kBlock + 7;
    LogLines taken = lines.splice(first, count, LogLines());
    // Measured before reading, which fills each one's cache.
    EXPECT_LT(lines.capacityBytes() + taken.capacityBytes(), before + 4 * plainBlock);
    const std::vector<std::string> removed(reference.begin() + first, reference.begin() + first + count);
    reference.erase(reference.begin() + first, reference.begin() + first + count);
    ExpectHolds(taken, removed);
    ExpectHolds(lines, reference);

    // Appends go on meanwhile; the lines go back where they were.
    lines.append("appended");
    reference.push_back("appended");
    const std::string_view between[] = {"between"};
    LogLines none = lines.splice(first, 0, LogLines::Of(between));
    ExpectHolds(none, {});
    reference.insert(reference.begin() + first, "between");
    LogLines back = lines.splice(first, 1, std::move(taken));
    EXPECT_LT(lines.capacityBytes(), before + 4 * plainBlock);
    ExpectHolds(back, {"between"});
    EXPECT_TRUE(taken.empty());
    reference.erase(reference.begin() + first);
    reference.insert(reference.begin() + first, removed.begin(), removed.end());
    ExpectHolds(lines, reference);

    // A copy of a range reads the same and leaves the lines as they are.
    const LogLines copied = lines.copy(10, 5 * kBlock);
    ExpectHolds(copied, std::vector<std::string>(reference.begin() + 10, reference.begin() + 10 + 5 * kBlock));
    ExpectHolds(lines, reference);

    // Splicing into nothing, and everything out.
    LogLines empty;
    const std::string_view one[] = {"one"};
    EXPECT_TRUE(empty.splice(0, 0, LogLines::Of(one)).empty());
    ExpectHolds(empty, {"one"});
    LogLines all = lines.splice(0, lines.size(), LogLines());
    ExpectHolds(all, reference);
    EXPECT_TRUE(lines.empty());
    lines.append("first again");
    ExpectHolds(lines, {"first again"});
}

// The joined text measured in UTF-16 units, as the window counts it: where a
// line starts and which line holds a unit, in any block, after any edit.
TEST(LogLines, FindsLinesByUtf16Unit)
{
    LogLines lines;
    std::vector<std::string> reference = Varied(3 * kBlock + 17);
    reference[5] = "\xf0\x9f\x98\x80 two units, one character";
    for (const std::string& line : reference)
        lines.append(line);

    const auto check = [&] {
        std::vector<std::size_t> starts;
        std::u16string joined;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            if (i > 0)
                joined += u'\n';
            starts.push_back(static_cast<std::size_t>(joined.size()));
            joined += Utf16(reference[i]);
        }
        ASSERT_EQ(lines.units(), static_cast<std::size_t>(joined.size()));
        for (std::size_t i = 0; i < reference.size(); i += i < 10 ? 1 : 613) {
            SCOPED_TRACE("line " + std::to_string(i));
            const std::size_t length = Utf16(reference[i]).size();
            EXPECT_EQ(lines.unitsBefore(i), starts[i]);
            EXPECT_EQ(lines.lineAtUnit(starts[i]), i);
            EXPECT_EQ(lines.lineAtUnit(starts[i] + length / 2), i);
            EXPECT_EQ(lines.lineAtUnit(starts[i] + length), i);  // the break after it
        }
        EXPECT_EQ(lines.lineAtUnit(lines.units() + 10), reference.size() - 1);
    };
    check();
    const std::string_view edited[] = {"\xc3\xa9", "", "plain"};
    lines.replace(kBlock - 1, kBlock + 2, edited);
    reference.erase(reference.begin() + kBlock - 1, reference.begin() + 2 * kBlock + 1);
    reference.insert(reference.begin() + kBlock - 1, {"\xc3\xa9", "", "plain"});
    check();
    EXPECT_EQ(LogLines::Utf16Units("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 5u);
}

// A run's lines: the log of a million appids costs a fraction of their text.
TEST(LogLines, KeepsARunsLinesCompressed)
{
    LogLines lines;
    std::size_t textBytes = 0;
    std::string middle;  // line 500000
    auto add = [&](const std::string& line) {
        textBytes += line.size();
        if (lines.size() == 500'000)
            middle = line;
        lines.append(line);
    };
    for (std::size_t appid = 1; lines.size() < 1'000'000; ++appid) {
        if (appid % 5 == 0) {
            add("Trying to download app " + std::to_string(appid) + " ...");
            add("Successful");
        } else {
            add("No item with appid " + std::to_string(appid));
        }
    }
    // Plain, they would cost their text and 4 bytes a line; packed, the
    // measured figure is about a tenth of the text.
    const std::size_t packed = lines.capacityBytes();
    EXPECT_LT(packed, textBytes / 3);

    // Reading back the middle unpacks a block or two, not the log.
    const std::size_t plainBlock = (textBytes / lines.size() + 4) * kBlock;
    EXPECT_EQ(lines.line(500'000), middle);
    EXPECT_LT(lines.capacityBytes(), packed + 4 * plainBlock);

    // An edit of one line in a sealed block leaves it full, so it is sealed
    // again rather than kept plain.
    const std::string_view edited[] = {"No item with appid 42 (checked)"};
    lines.replace(1000, 1, edited);
    EXPECT_LT(lines.capacityBytes(), packed + kBlock);
    EXPECT_EQ(lines.line(1000), edited[0]);
}

TEST(LogLines, CostsLittleMoreThanTheTextItself)
{
    LogLines lines;
    const std::size_t count = 200'000;
    std::size_t textBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string line = "No item with appid " + std::to_string(100000 + i);
        textBytes += line.size();
        lines.append(line);
    }
    // 25 bytes of text each; an offset and the open block's slack on top.
    EXPECT_LT(lines.capacityBytes(), textBytes + 6 * count);
    lines.clear();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(lines.capacityBytes(), 0u);
}

}  // namespace
