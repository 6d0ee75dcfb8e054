#include "LogScrolling.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Documents.h"
#include "FakeLayout.h"

namespace {

using Scrolling = LogScrolling<FakeLine>;

// Rows are 10 high and a line wraps every 4 units; the view is 50 high with
// a margin of 5, so 4 rows fit.
constexpr double kMargin = 5;

std::vector<std::string> Lines(int count, const std::string& text = "a")
{
    return std::vector<std::string>(static_cast<std::size_t>(count), text);
}

// The lines shown, each as (line, top).
std::vector<std::pair<LogDocument::Index, double>> Shown(const Scrolling& scrolling)
{
    std::vector<std::pair<LogDocument::Index, double>> shown;
    for (const Scrolling::Shown& s : scrolling.ShownLines())
        shown.emplace_back(s.line, s.top);
    return shown;
}

using ShownLines = std::vector<std::pair<LogDocument::Index, double>>;

TEST(LogScrolling, FollowsTheEndOnlyWhenItWasShowingTheEnd)
{
    LogDocument document = Document(Lines(10));
    const FakeBox box(document, 4, 50);
    Scrolling scrolling(document, box, kMargin);
    scrolling.Update();
    // The last four lines fit: the first of them is the maximum.
    EXPECT_EQ(scrolling.Maximum(), 6);
    EXPECT_EQ(scrolling.Value(), 6);

    scrolling.SetValue(2);
    EXPECT_EQ(Shown(scrolling), (ShownLines{{2, 5}, {3, 15}, {4, 25}, {5, 35}, {6, 45}}));
    document.appendLine("a");
    document.appendLine("a");
    scrolling.Update();
    EXPECT_EQ(scrolling.Maximum(), 8);
    EXPECT_EQ(scrolling.Value(), 2);
    EXPECT_FALSE(scrolling.ShowsEnd());

    scrolling.SetValue(100);
    EXPECT_EQ(scrolling.Value(), 8);
    document.appendLine("a");
    scrolling.Update();
    EXPECT_EQ(scrolling.Value(), 9);
    EXPECT_TRUE(scrolling.ShowsEnd());
}

// At its maximum the view is held to the bottom: the last line ends a margin
// above the bottom edge, even where the lines that fit leave room above them
// or the last line alone is taller than the view.
TEST(LogScrolling, AtTheEndTheLastLineEndsAMarginAboveTheBottom)
{
    struct Case {
        std::vector<std::string> lines;
        double height;
        LogDocument::Index maximum;
        ShownLines shown;
    };
    std::vector<std::string> wrappedLast = Lines(8);
    wrappedLast.push_back("abcdefgh");
    const Case cases[] = {
        {wrappedLast, 55, 6, {{5, 0}, {6, 10}, {7, 20}, {8, 30}}},
        {{"abcdefghijklmnopqrstuvwx"}, 50, 0, {{0, -15}}},
        {{"a", "b"}, 50, 0, {{0, 5}, {1, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        LogDocument document = Document(c.lines);
        const FakeBox box(document, 4, c.height);
        Scrolling scrolling(document, box, kMargin);
        scrolling.Update();
        EXPECT_EQ(scrolling.Maximum(), c.maximum);
        EXPECT_EQ(Shown(scrolling), c.shown);
    }
}

TEST(LogScrolling, TheEmptyBoxShowsOneEmptyLine)
{
    LogDocument document = Document({});
    const FakeBox box(document, 4, 50);
    Scrolling scrolling(document, box, kMargin);
    scrolling.Update();
    EXPECT_EQ(scrolling.Maximum(), 0);
    EXPECT_EQ(Shown(scrolling), (ShownLines{{0, 5}}));
    EXPECT_EQ(scrolling.Hit(30, 30), (Position{0, 0}));
}

TEST(LogScrolling, HitIsTheNearestPlaceInTheText)
{
    LogDocument document = Document({"abcdefghij", "xy"});
    const FakeBox box(document, 4, 100);
    Scrolling scrolling(document, box, kMargin);
    scrolling.Update();
    struct Case {
        double x, y;
        Position expected;
    };
    const Case cases[] = {
        {25, 17, {0, 6}},                      // the second row of the wrapped line
        {500, 7, {0, 3}},                      // beside a wrapped row: before its break
        {500, 27, {0, 10}},                    // beside the last row: the line's end
        {0, -20, {0, 0}},                      // above the text
        {20, 36, {1, 2}},   {15, 90, {1, 1}},  // below the text: the last line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(scrolling.Hit(c.x, c.y), c.expected);
    }
}

TEST(LogScrolling, EnsureVisibleScrollsJustFarEnough)
{
    // Line 10 wraps to three rows.
    std::vector<std::string> lines = Lines(10);
    lines.push_back("abcdefghijkl");
    for (const std::string& line : Lines(9))
        lines.push_back(line);
    LogDocument document = Document(lines);
    const FakeBox box(document, 4, 50);
    Scrolling scrolling(document, box, kMargin);
    scrolling.Update();
    EXPECT_EQ(scrolling.Maximum(), 16);
    scrolling.SetValue(0);

    // Below the view: its row becomes the last in view.
    scrolling.EnsureVisible({10, 9});
    EXPECT_EQ(scrolling.Value(), 9);
    scrolling.EnsureVisible({10, 1});  // in view already
    EXPECT_EQ(scrolling.Value(), 9);
    scrolling.EnsureVisible({3, 0});  // above: its line comes first
    EXPECT_EQ(scrolling.Value(), 3);
    scrolling.EnsureVisible({10, 5});
    EXPECT_EQ(scrolling.Value(), 8);
    scrolling.EnsureVisible({50, 0});  // past the end: the end
    EXPECT_EQ(scrolling.Value(), 16);
}

TEST(LogScrolling, APageIsTheRowsThatFitAtLeastOne)
{
    LogDocument document = Document(Lines(3));
    FakeBox box(document, 4, 50);
    const Scrolling scrolling(document, box, kMargin);
    EXPECT_EQ(scrolling.PageRows(10), 4);
    EXPECT_EQ(scrolling.PageRows(15), 2);
    box.SetHeight(12);
    EXPECT_EQ(scrolling.PageRows(10), 1);
}

}  // namespace
