/*
 * Checks LogLines, a store of text lines kept in blocks, by making the same edits to a plain
 * vector of strings and comparing the two after each change. The tests append lines, replace
 * ranges and measure memory, choosing positions from the block size so that edits land on, before
 * and across block edges. ExpectHolds does the comparison for both content tests.
 */
#include <gtest/gtest.h>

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
    // The sizes must match first, because the loops below index both containers by the reference's
    // size. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(lines.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(lines.line(i), reference[i]) << "line " << i;
    std::string joined;
    for (std::size_t i = 0; i < reference.size(); ++i)
        joined += (i ? "\n" : "") + reference[i];
    // The string starts non-empty to show that appendJoined adds to its target and does not
    // overwrite it.
    std::string all = "kept:";
    lines.appendJoined(0, lines.size(), all);
    EXPECT_EQ(all, "kept:" + joined);
    EXPECT_EQ(lines.joinedSize(0, lines.size()), joined.size());
}

TEST(LogLines, AppendsAcrossBlocksAndReadsBackAnyRange)
{
    LogLines lines;
    EXPECT_TRUE(lines.empty());
    std::vector<std::string> reference = Numbered(3 * kBlock + 5, "No item with appid ");
    reference[kBlock - 1] = "";  // empty lines at a block's end
    // The literal is split because a hex escape takes every hex digit that follows: an "e"
    // straight after \x9f would become part of the escape.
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
    // The second argument is a count, not an end: kBlock + 4 lines from kBlock - 2 stop just
    // before 2 * kBlock + 2.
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
    // Each round leaves its result to the next, plus one appended line. With B for kBlock, the
    // size goes from 3B to 3B + 1, stays there after the join, grows to 4B + 8 with the split and
    // drops to 2B + 9 after the block removal.
    LogLines lines;
    std::vector<std::string> reference = Numbered(3 * kBlock, "line ");
    for (const std::string& line : reference)
        lines.append(line);

    int round = 0;
    // Each case is copied so that the late ones can take their position or count from the current
    // size, which the table can't know.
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
        // The round number keeps texts distinct between rounds ("new 0.0", then "new 1.0"), so a
        // line left over from an earlier round can't pass for a fresh one.
        const std::vector<std::string> fresh = Numbered(c.inserted, "new " + std::to_string(round++) + ".");
        // The views point into fresh, which must stay alive and unchanged until replace returns.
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

TEST(LogLines, CostsLittleMoreThanTheTextItself)
{
    LogLines lines;
    const std::size_t count = 200'000;
    std::size_t textBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // 19 characters of prefix and six digits, as the numbers run from 100000 to 299999. That
        // makes 5,000,000 bytes of text and a limit of 6,200,000 below.
        const std::string line = "No item with appid " + std::to_string(100000 + i);
        textBytes += line.size();
        lines.append(line);
    }
    // 25 bytes of text each; an offset and the open block's slack on top.
    EXPECT_LT(lines.capacityBytes(), textBytes + 6 * count);
    lines.clear();
    EXPECT_TRUE(lines.empty());
    // Clearing has to give the memory back, not just reset the line count.
    EXPECT_EQ(lines.capacityBytes(), 0u);
}

}  // namespace
