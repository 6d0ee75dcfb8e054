#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ShownLogView.h"
#include "Win32Clipboard.h"

namespace {

// A box with a few lines, caught up, the caret at the start.
class LogViewEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        shown_.View().AppendLine("alpha beta");
        shown_.View().AppendLine("gamma");
        shown_.View().Flush();
        shown_.Key(VK_HOME, true);
    }

    std::u16string Text() { return shown_.View().Text(); }

    ShownLogView shown_;
};

TEST_F(LogViewEditing, TypingAndDeletingEditWhileTheRunAppends)
{
    shown_.Type(u"new ");
    EXPECT_EQ(Text(), u"new alpha beta\ngamma");
    shown_.View().AppendLine("appended");
    shown_.Key(VK_BACK);
    shown_.Key(VK_BACK, true);  // a word
    EXPECT_EQ(Text(), u"alpha beta\ngamma\nappended");
    shown_.Key(VK_DELETE, true);
    EXPECT_EQ(Text(), u"beta\ngamma\nappended");
    shown_.Key(VK_END);
    shown_.Key(VK_RETURN);
    shown_.Type(u"\U0001F600\u00E9");  // a surrogate pair comes as two WM_CHARs
    EXPECT_EQ(Text(), u"beta\n\U0001F600\u00E9\ngamma\nappended");
    shown_.Type(u"\t\x01");  // Tab and Ctrl+A's character type nothing
    EXPECT_EQ(Text(), u"beta\n\U0001F600\u00E9\ngamma\nappended");

    // Undo takes the edits back and leaves the appended lines; redo puts them again.
    for (int i = 0; i < 10; ++i)
        shown_.Key('Z', true);
    EXPECT_EQ(Text(), u"alpha beta\ngamma\nappended");
    shown_.Key('Y', true);
    EXPECT_EQ(Text(), u"new alpha beta\ngamma\nappended");
}

TEST_F(LogViewEditing, ShiftSelectsAndCopyPutsCrlfOnTheClipboard)
{
    shown_.Key(VK_RIGHT, true, true);  // Ctrl+Shift+Right: a word and its space
    EXPECT_EQ(shown_.View().SelectedText(), u"alpha ");
    shown_.Key(VK_RIGHT, true, true);
    shown_.Key(VK_DOWN, false, true);
    EXPECT_EQ(shown_.View().SelectedText(), u"alpha beta\ngamma");
    shown_.Key('C', true);
    EXPECT_EQ(Win32Clipboard::Text(nullptr), std::optional<std::u16string>(u"alpha beta\r\ngamma"));

    shown_.Key('A', true);
    EXPECT_EQ(shown_.View().SelectedText(), Text());
    shown_.Key(VK_INSERT, true);  // Ctrl+Insert copies too
    EXPECT_EQ(Win32Clipboard::Text(nullptr), std::optional<std::u16string>(u"alpha beta\r\ngamma"));
}

TEST_F(LogViewEditing, PasteTakesAnyLineBreak)
{
    ASSERT_TRUE(Win32Clipboard::SetText(nullptr, u"one\r\ntwo\rthree\nfour"));
    shown_.Key('V', true);
    // SetText wrote each "\n" as CRLF: "one\r\r\ntwo\rthree\r\nfour", a lone
    // CR and a CRLF a break each.
    EXPECT_EQ(Text(), u"one\n\ntwo\nthree\nfouralpha beta\ngamma");
    shown_.Key('Z', true);
    EXPECT_EQ(Text(), u"alpha beta\ngamma");

    // Shift+Delete cuts, Shift+Insert pastes back.
    shown_.Key(VK_END, false, true);
    shown_.Key(VK_DELETE, false, true);
    EXPECT_EQ(Text(), u"\ngamma");
    EXPECT_EQ(Win32Clipboard::Text(nullptr), std::optional<std::u16string>(u"alpha beta"));
    shown_.Key(VK_INSERT, false, true);
    EXPECT_EQ(Text(), u"alpha beta\ngamma");
}

TEST_F(LogViewEditing, MouseDragSelectsAndDoubleClickSelectsAWord)
{
    // The first line's row starts a margin in; its characters go rightwards.
    shown_.Drag({5, 8}, {250, 8});
    EXPECT_EQ(shown_.View().SelectedText(), u"alpha beta");

    // Down to the second line: the selection takes the break.
    shown_.Drag({5, 8}, {5, 30});
    EXPECT_EQ(shown_.View().SelectedText().substr(0, 11), u"alpha beta\n");

    shown_.Mouse(WM_LBUTTONDBLCLK, 12, 8);
    EXPECT_EQ(shown_.View().SelectedText(), u"alpha");
}

TEST(LogViewKeys, HomeEndAndArrowsMoveOverRowsOfAWrappedLine)
{
    ShownLogView narrow(120, 200);
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "w" + std::to_string(i) + " ";
    narrow.View().AppendLine(words);
    narrow.View().Flush();
    ASSERT_GT(narrow.View().RowCount(0), 2);
    narrow.Key(VK_HOME, true);
    narrow.Key(VK_END, false, true);  // the first row only
    const std::u16string row = narrow.View().SelectedText();
    EXPECT_FALSE(row.empty());
    EXPECT_LT(row.size(), words.size() / 2);
    narrow.Key(VK_HOME, true);
    narrow.Key(VK_DOWN, false, true);
    EXPECT_GT(narrow.View().SelectedText().size(), row.size() / 2);
    narrow.Key(VK_END, true, true);
    EXPECT_EQ(narrow.View().SelectedText().size(), words.size());
}

}  // namespace
