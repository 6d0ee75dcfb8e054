#include "LogEditing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Documents.h"
#include "FakeLayout.h"

namespace {

using Kind = LogHistory::Kind;
using Removal = LogEditing::Removal;

// The box, laid out by FakeBox, writing down what the editing tells it.
class RecordingView final : public LogEditing::View {
public:
    RecordingView(const LogDocument& document, LogDocument::Index columns, int pageRows = 1)
        : layout_(document, columns, 0, pageRows)
    {}

    std::unique_ptr<LaidOutLine> LayOutLine(LogDocument::Index line) const override { return layout_.LayOutLine(line); }
    int PageRows() const override { return layout_.PageRows(); }
    void TextChanging() override { heard.push_back("changing"); }
    void TextChanged(const LogDocument::Change&) override { heard.push_back("changed"); }
    void CaretMoved() override { heard.push_back("moved"); }
    void EnsureCaretVisible() override { heard.push_back("visible"); }
    void ScrollRows(int rows) override { heard.push_back("scroll " + std::to_string(rows)); }

    std::vector<std::string> heard;

private:
    FakeBox layout_;
};

struct Editing {
    explicit Editing(const std::vector<std::string>& lines, LogDocument::Index columns = 8, int pageRows = 1)
        : document(Document(lines)), view(document, columns, pageRows), editing(document, view)
    {}

    Text Plain() const { return document.toPlainText(); }

    LogDocument document;
    RecordingView view;
    LogEditing editing;
};

// Each edit is told around: before it, and after it with the caret brought
// into view; an edit that finds nothing to do changes nothing and tells no more.
TEST(LogEditing, TellsTheBoxAroundEachEdit)
{
    Editing e({"alpha"});
    e.editing.PlaceCaret({0, 5}, false);
    e.view.heard.clear();
    e.editing.Insert(u"!", Kind::Typing);
    EXPECT_EQ(e.Plain(), Text("alpha!"));
    EXPECT_EQ(e.view.heard, (std::vector<std::string>{"changing", "changed", "visible", "moved"}));

    e.view.heard.clear();
    e.editing.Remove(Removal::NextChar);
    EXPECT_EQ(e.Plain(), Text("alpha!"));
    EXPECT_EQ(e.view.heard, (std::vector<std::string>{"changing"}));
    EXPECT_TRUE(e.editing.CanUndo());
}

// Typing, and deleting the same way, is one step to undo until the caret
// moves; then the next edit is a step of its own.
TEST(LogEditing, UndoTakesBackARunOfTypingUpToAMove)
{
    Editing e({"alpha beta"});
    e.editing.PlaceCaret({0, 5}, false);
    e.editing.Insert(u"x", Kind::Typing);
    e.editing.Insert(u"y", Kind::Typing);
    e.editing.Move(LogCaretMove::NextChar, false);
    e.editing.Insert(u"z", Kind::Typing);
    EXPECT_EQ(e.Plain(), Text("alphaxy zbeta"));
    e.editing.Undo();
    EXPECT_EQ(e.Plain(), Text("alphaxy beta"));
    e.editing.Undo();
    EXPECT_EQ(e.Plain(), Text("alpha beta"));
    e.editing.Redo();
    EXPECT_EQ(e.Plain(), Text("alphaxy beta"));

    e.editing.PlaceCaret({0, 12}, false);
    e.editing.Remove(Removal::PreviousChar);
    e.editing.Remove(Removal::PreviousWord);
    EXPECT_EQ(e.Plain(), Text("alphaxy "));
    e.editing.Undo();
    EXPECT_EQ(e.Plain(), Text("alphaxy beta"));
}

// An edit ends the goal x of the moves by rows, as a click does.
TEST(LogEditing, AnEditOrAClickEndsTheGoalOfUpAndDown)
{
    Editing e({"abcdefgh", "xy", "abcdefgh"});
    e.editing.PlaceCaret({0, 6}, false);
    e.editing.Move(LogCaretMove::NextRow, false);
    EXPECT_EQ(e.editing.Cursor().caret(), (Position{1, 2}));
    e.editing.Insert(u"z", Kind::Typing);
    e.editing.Move(LogCaretMove::NextRow, false);
    EXPECT_EQ(e.editing.Cursor().caret(), (Position{2, 3}));

    e.editing.Move(LogCaretMove::PreviousRow, false);
    e.editing.PlaceCaret({1, 1}, false);
    e.editing.Move(LogCaretMove::NextRow, false);
    EXPECT_EQ(e.editing.Cursor().caret(), (Position{2, 1}));
}

TEST(LogEditing, APageScrollsBeforeTheCaretMoves)
{
    Editing e({"a", "b", "c", "d"}, 8, 2);
    e.view.heard.clear();
    e.editing.Move(LogCaretMove::NextPage, true);
    EXPECT_EQ(e.editing.Cursor().caret(), (Position{2, 0}));
    EXPECT_EQ(e.editing.Cursor().anchor(), (Position{0, 0}));
    EXPECT_EQ(e.view.heard, (std::vector<std::string>{"scroll 2", "moved", "visible"}));
}

// A press puts the caret down (Shift keeps the anchor), a drag selects to
// where it is until the button is released; a double click takes a word.
TEST(LogEditing, SelectsByPressDragAndDoubleClick)
{
    Editing e({"alpha beta", "gamma"});
    e.editing.Press({0, 1}, false);
    EXPECT_TRUE(e.editing.Selecting());
    e.editing.DragTo({1, 2});
    EXPECT_EQ(Text(e.editing.Cursor().selectedText()), Text("lpha beta\nga"));
    e.editing.Release();
    e.editing.DragTo({1, 4});
    EXPECT_EQ(e.editing.Cursor().caret(), (Position{1, 2}));

    e.editing.Press({0, 3}, true);
    EXPECT_EQ(e.editing.Cursor().anchor(), (Position{0, 1}));
    EXPECT_EQ(e.editing.Cursor().caret(), (Position{0, 3}));
    e.editing.Release();

    e.editing.SelectWordAt({0, 7});
    EXPECT_EQ(Text(e.editing.Cursor().selectedText()), Text("beta"));
    e.editing.SelectWordAt({9, 9});  // past the text: pulled into it, at its end
    EXPECT_EQ(e.editing.Cursor().caret(), (Position{1, 5}));
}

TEST(LogEditing, SelectAllSaysWhetherThereWasText)
{
    Editing empty({});
    EXPECT_FALSE(empty.editing.SelectAll());
    EXPECT_FALSE(empty.editing.Cursor().hasSelection());

    Editing full({"alpha", "beta"});
    EXPECT_TRUE(full.editing.SelectAll());
    EXPECT_EQ(Text(full.editing.Cursor().selectedText()), Text("alpha\nbeta"));
}

TEST(LogEditing, ReplaceIsOneStepToUndo)
{
    Editing e({"alpha beta"});
    e.editing.Replace({0, 0}, {0, 5}, u"omega");
    EXPECT_EQ(e.Plain(), Text("omega beta"));
    e.editing.Undo();
    EXPECT_EQ(e.Plain(), Text("alpha beta"));
    EXPECT_FALSE(e.editing.CanUndo());
}

}  // namespace
