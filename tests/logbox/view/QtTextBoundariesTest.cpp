// Qt's text boundaries, which the Qt shell gives the shared document: the
// caret's stops as QTextLayout moves it, words and sentences as
// QTextBoundaryFinder bounds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCursor.h"
#include "LogDocument.h"
#include "QtTextBoundaries.h"

namespace {

using Step = TextBoundaries::Step;
using Unit = TextBoundaries::Unit;

TEST(QtTextBoundaries, StepsOverCharactersAsShownAndOverWordsWithTheirSpaces)
{
    const QtTextBoundaries boundaries;
    // "x", U+1F600 (two units), "e" with a combining acute (two units), " z".
    const std::u16string line = u"x\U0001F600e\u0301 z";
    struct Case {
        std::ptrdiff_t from;
        Step step;
        std::ptrdiff_t next;
        std::ptrdiff_t previous;  // from next back
    };
    const std::vector<Case> cases = {
        {0, Step::Character, 1, 0},
        {1, Step::Character, 3, 1},  // the surrogate pair is one character
        {3, Step::Character, 5, 3},  // so is the letter with its mark
        {0, Step::Word, 6, 0},       // the word and the space after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(boundaries.NextCaretStop(line, c.from, c.step), c.next);
        EXPECT_EQ(boundaries.PreviousCaretStop(line, c.next, c.step), c.previous);
    }
}

TEST(QtTextBoundaries, BoundsWordsAndSentencesForTheDocument)
{
    const QtTextBoundaries boundaries;
    LogDocument document(boundaries);
    document.appendLine("No item with appid 4711. Then more!");
    EXPECT_EQ(document.unitAround({0, 5}, Unit::Word), std::pair(LogDocument::Index{3}, LogDocument::Index{7}));
    EXPECT_EQ(document.unitAround({0, 7}, Unit::Word), std::pair(LogDocument::Index{7}, LogDocument::Index{8}));
    EXPECT_EQ(document.unitAround({0, 30}, Unit::Sentence), std::pair(LogDocument::Index{25}, LogDocument::Index{35}));
    EXPECT_EQ(document.unitAround({0, 35}, Unit::Word), std::pair(LogDocument::Index{35}, LogDocument::Index{35}));

    LogCursor cursor(document);
    EXPECT_EQ(cursor.nextWord({0, 0}), (LogDocument::Position{0, 3}));
    EXPECT_EQ(cursor.previousWord({0, 8}), (LogDocument::Position{0, 3}));
    EXPECT_FALSE(boundaries.IsBoundary(u"item", 2, Unit::Word));
    EXPECT_EQ(boundaries.PreviousBoundary(u"item", 0, Unit::Word), -1);
    EXPECT_EQ(boundaries.NextBoundary(u"item", 4, Unit::Word), -1);
}

}  // namespace
