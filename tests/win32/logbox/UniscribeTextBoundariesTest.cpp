/*
 * Checks where UniscribeTextBoundaries puts caret stops and the edges of words and sentences in
 * one line of text. Positions are offsets in UTF-16 units, from 0 to the line's size, and -1 says
 * that no boundary lies further that way. Caret steps are table cases, walked forward and then
 * back; boundaries are asked for directly.
 */
#include <string>

#include <gtest/gtest.h>

#include "UniscribeTextBoundaries.h"

namespace {

using Step = TextBoundaries::Step;
using Unit = TextBoundaries::Unit;

// The name becomes part of the test's name, so it must be unique and hold letters, digits or
// underscores. The way back need not end at from: WordFromInside goes from 2 to 6, then back to 0.
struct StopCase {
    const char* name;
    std::u16string line;
    std::ptrdiff_t from;
    Step step;
    std::ptrdiff_t next;
    std::ptrdiff_t previous;  // from next back
};

class CaretStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(CaretStops, StepOverWholeCharactersAndWords)
{
    const StopCase& c = GetParam();
    const UniscribeTextBoundaries boundaries;
    EXPECT_EQ(boundaries.NextCaretStop(c.line, c.from, c.step), c.next);
    // Starts from the expected stop, not the one just returned, so a wrong step forward does not
    // upset this check.
    EXPECT_EQ(boundaries.PreviousCaretStop(c.line, c.next, c.step), c.previous);
}

INSTANTIATE_TEST_SUITE_P(Lines, CaretStops,
                         ::testing::Values(StopCase{"Letter", u"abc", 0, Step::Character, 1, 0},
                                           // e and a combining acute accent are one character.
                                           StopCase{"CombiningMark", u"e\u0301x", 0, Step::Character, 2, 0},
                                           StopCase{"SurrogatePair", u"a\U0001F600b", 1, Step::Character, 3, 1},
                                           StopCase{"WordAndItsSpaces", u"saved  123 ok", 0, Step::Word, 7, 0},
                                           StopCase{"WordFromInside", u"saved 123", 2, Step::Word, 6, 0},
                                           StopCase{"LastWord", u"saved 123", 6, Step::Word, 9, 6}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(UniscribeTextBoundaries, WordsAndTheSpacesBetweenThemAreUnits)
{
    const UniscribeTextBoundaries boundaries;
    const std::u16string line = u"appid 10 saved";
    // The words cover 0 to 5, 6 to 8 and 9 to 14. Both ends of each space count, unlike a caret's
    // word step, which passes over the spaces to the next word.
    for (const std::ptrdiff_t at : {0, 5, 6, 8, 9, 14})
        EXPECT_TRUE(boundaries.IsBoundary(line, at, Unit::Word)) << at;
    for (const std::ptrdiff_t at : {1, 4, 7, 10})
        EXPECT_FALSE(boundaries.IsBoundary(line, at, Unit::Word)) << at;
    EXPECT_EQ(boundaries.NextBoundary(line, 1, Unit::Word), 5);
    EXPECT_EQ(boundaries.PreviousBoundary(line, 4, Unit::Word), 0);
    EXPECT_EQ(boundaries.NextBoundary(line, 14, Unit::Word), -1);
    EXPECT_EQ(boundaries.PreviousBoundary(line, 0, Unit::Word), -1);
    // Never inside a surrogate pair.
    EXPECT_FALSE(boundaries.IsBoundary(u"x\U0001F600", 2, Unit::Word));
}

TEST(UniscribeTextBoundaries, SentencesStartAfterTheirEndAndSpaces)
{
    const UniscribeTextBoundaries boundaries;
    const std::u16string line = u"Saved. Next one!  Done? x.y";
    // A sentence takes the spaces after it: "Saved. " ends at 7, and "Next one!" with its two
    // spaces at 18. The full stop in "x.y" has no space after it, so the last sentence runs from
    // 24 to the line's end.
    EXPECT_EQ(boundaries.NextBoundary(line, 0, Unit::Sentence), 7);
    EXPECT_EQ(boundaries.NextBoundary(line, 7, Unit::Sentence), 18);
    EXPECT_EQ(boundaries.NextBoundary(line, 18, Unit::Sentence), 24);
    EXPECT_EQ(boundaries.NextBoundary(line, 24, Unit::Sentence), static_cast<std::ptrdiff_t>(line.size()));
    EXPECT_EQ(boundaries.PreviousBoundary(line, 10, Unit::Sentence), 7);
}

}  // namespace
