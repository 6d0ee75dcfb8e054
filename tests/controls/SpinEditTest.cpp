/*
 * Drives two SpinEdit boxes in a real, active window with synthesized key, mouse, wheel, input
 * method, clipboard and accessibility events, then checks the text, value() and the refused
 * signal. The fixture builds the window; a test puts its starting text straight into the inner
 * line edit, without key events, and only then sends the input it is about. Tables of cases run in
 * order on the same boxes, so each case sets its own text first. Keyboard and correction tests
 * depend on focus, which is why the window must be active before anything else happens.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "QtPrinters.h"
#include "SpinEdit.h"

namespace {

// A box whose arrow buttons a test can find.
class ExposedSpinEdit : public SpinEdit {
public:
    using SpinEdit::initStyleOption;
    using SpinEdit::SpinEdit;
};

// The From and To boxes of the window, with a button to take the focus away.
class SpinEditTest : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so text, undo history and focus never carry
    // over from one test to the next. A fatal failure in here keeps the test body from running.
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // The arguments are minimum, maximum and starting value. The two ranges differ at both
        // ends, 1 to 999998 and 2 to 999999, so a test can tell which box's bound was applied.
        from = new ExposedSpinEdit(1, 999998, 1);
        to = new ExposedSpinEdit(2, 999999, 999999);
        other = new QPushButton("elsewhere");
        // Adding a widget to the layout makes it a child of the window, which then deletes it.
        // That is why the three are created with plain new and never deleted here.
        layout->addWidget(from);
        layout->addWidget(to);
        layout->addWidget(other);
        // The order matters: a widget in an inactive window only remembers that it should get the
        // focus, so hasFocus() would be false and no focus events would come until the window is
        // active.
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Puts text into box as if typed, the cursor at its end and the focus in the box.
    static void Enter(SpinEdit* box, const QString& text)
    {
        // The focus comes first because the text set afterwards clears any selection and puts the
        // cursor at the end; keys typed next are then appended instead of replacing the text.
        // setText also empties the undo history, so a later undo cannot reach back past the
        // starting text.
        box->setFocus();
        SetText(box, text);
    }

    // Puts text into box without moving the focus.
    static void SetText(SpinEdit* box, const QString& text) { box->findChild<QLineEdit*>()->setText(text); }

    // The middle of box's small up or down arrow button.
    static QPoint ArrowButton(SpinEdit* box, bool up)
    {
        // initStyleOption is protected in Qt's class, so it is called through the subclass that
        // exposes it. The cast holds only for boxes made as ExposedSpinEdit, as SetUp does; a
        // plain SpinEdit must not be passed in.
        QStyleOptionSpinBox option;
        static_cast<ExposedSpinEdit*>(box)->initStyleOption(&option);
        // The arrows are not child widgets but areas that the style lays out in the box. The
        // rectangle is in the box's own coordinates, so the click goes to the box itself.
        const QRect button = box->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                          up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, box);
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // function that returns a point.
        EXPECT_TRUE(button.isValid());
        return button.center();
    }

    // Owns the three widgets below through Qt's parent and child relation, so those pointers are
    // valid exactly as long as the window is.
    std::unique_ptr<QWidget> window;
    SpinEdit* from = nullptr;
    SpinEdit* to = nullptr;
    QPushButton* other = nullptr;
};

TEST_F(SpinEditTest, StartsAtItsValue)
{
    EXPECT_EQ(from->text(), "1");
    EXPECT_EQ(to->text(), "999999");
    EXPECT_EQ(from->value(), 1);
    EXPECT_EQ(to->value(), 999999);
}

TEST_F(SpinEditTest, TypingTakesOnlyDigitsSignsAndTheDecimalSeparator)
{
    struct Case {
        const char* start;
        const char* typed;
        const char* expected;
    };
    // The box holds six characters: of "1234567" typed into an empty box the 7 is dropped. Only
    // single characters are judged, not the whole text, so "1+-." can be typed although it is no
    // number.
    const std::vector<Case> cases = {
        {"1", "23", "123"},        {"1", "+-.", "1+-."}, {"1", "a", "1"},
        {"1", " ", "1"},           {"1", ",", "1"},    // not the C locale's decimal separator
        {"1", "e5x", "15"},                            // refused characters are dropped one by one
        {"", "1234567", "123456"}, {"12", "\b", "1"},  // Backspace is a control key, so it works
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.typed);
        Enter(from, c.start);
        QTest::keyClicks(from, c.typed);
        EXPECT_EQ(from->text(), c.expected);
    }

    // An input method's text is typed, too.
    Enter(from, "1");
    // The text arrives as one commit and not as key presses, so a filter on key events alone would
    // miss it. From "2x 3" the x and the space are dropped, and 2 and 3 are appended to the 1.
    QInputMethodEvent commit;
    commit.setCommitString("2x 3");
    QApplication::sendEvent(QGuiApplication::focusObject(), &commit);
    EXPECT_EQ(from->text(), "123");
}

TEST_F(SpinEditTest, EnterIsRefusedAndCorrectsNothing)
{
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys.
    // The text "0" lies below the minimum of 1, so a correction would show up as "1".
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        Enter(from, "0");
        QTest::keyClick(from, key);
        EXPECT_EQ(from->text(), "0");
        EXPECT_TRUE(from->hasFocus());
    }
}

TEST_F(SpinEditTest, PasteAndCutWork)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        const char* start;
        const char* clipboard;
        const char* expected;
    };
    // A paste goes in as a text field takes it, not sorted like typed keys:
    // only cut at the box's length. What is not an integer reads as the minimum.
    struct Pasted {
        const char* start;
        const char* clipboard;
        const char* expected;
        std::int32_t value;
    };
    // The third column is the text and the last one value(). Pasting "abcdefgh" after "99" leaves
    // room for four of the six characters, giving "99abcd", which is no integer and reads as 1.
    // "-42" is an integer and is read as -42, even though it is below the minimum. The space in
    // "250 " is enough to make it no integer.
    const std::vector<Pasted> pasted = {
        {"1", "23", "123", 123},         {"", "-42", "-42", -42}, {"", "250 ", "250 ", 1},
        {"1", "2a3", "12a3", 1},         {"", " 7", " 7", 1},     {"", "12345678", "123456", 123456},
        {"99", "abcdefgh", "99abcd", 1}, {"", "0", "0", 0},  // read as it stands, not clamped
    };
    for (const Pasted& c : pasted) {
        SCOPED_TRACE(std::string(c.start) + " + paste " + c.clipboard);
        Enter(from, c.start);
        clipboard->setText(c.clipboard);
        QTest::keyClick(from, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(from->text(), c.expected);
        EXPECT_EQ(from->value(), c.value);
    }

    // Cutting must both empty the box and fill the clipboard, which still holds the last pasted
    // text at this point.
    Enter(from, "1234");
    QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(from, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(from->text(), "");
    EXPECT_EQ(clipboard->text(), "1234");
}

// The up and down arrow keys, with any modifiers, and the two small arrow
// buttons beside the text: each step moves the value by one, into range.
TEST_F(SpinEditTest, ArrowsStepByOneIntoRange)
{
    enum class Arrow { KeyUp, KeyDown, ButtonUp, ButtonDown };
    struct Step {
        Arrow arrow;
        const char* expected;
    };
    // The steps of a case run one after the other without resetting the text, so each expected
    // text is the starting point of the next step. toBox chooses the box and with it the range.
    struct Case {
        bool toBox;
        const char* start;
        Qt::KeyboardModifiers modifiers;
        std::vector<Step> steps;
    };
    using enum Arrow;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // A step starts from the value the text reads as, and the result is pulled into range. "-5"
    // and down gives -6, hence 1; "1.5" is no integer, reads as the minimum 1, and up gives "2";
    // "+7" and up gives "8", without the sign. At a bound the text stays: 999998 and up is still
    // 999998 in the From box.
    const std::vector<Case> cases = {
        {false, "1", none, {{KeyUp, "2"}}},
        {false, "1", none, {{KeyDown, "1"}}},
        {false, "999998", none, {{KeyUp, "999998"}}},
        {false, "500", none, {{KeyDown, "499"}}},
        {false, "0", none, {{KeyUp, "1"}}},
        {false, "-5", none, {{KeyDown, "1"}}},
        {false, "", none, {{KeyUp, "2"}}},  // an empty box counts as its minimum
        {false, "1.5", none, {{KeyUp, "2"}}},
        {false, "+7", none, {{KeyUp, "8"}}},
        {true, "999999", none, {{KeyUp, "999999"}}},
        {true, "2", none, {{KeyDown, "2"}}},
        {true, "", none, {{KeyDown, "2"}}},
        // One step whatever the modifiers (QAbstractSpinBox takes ten with Ctrl).
        {false, "50", Qt::ControlModifier, {{KeyUp, "51"}, {KeyDown, "50"}, {KeyDown, "49"}}},
        {false, "50", Qt::ShiftModifier, {{KeyUp, "51"}, {KeyDown, "50"}, {KeyDown, "49"}}},
        {false, "50", Qt::KeypadModifier, {{KeyUp, "51"}, {KeyDown, "50"}, {KeyDown, "49"}}},
        {false, "1", none, {{ButtonUp, "2"}, {ButtonDown, "1"}, {ButtonDown, "1"}}},
        {false, "0", none, {{ButtonUp, "1"}}},
        {true, "999999", none, {{ButtonUp, "999999"}, {ButtonDown, "999998"}}},
    };
    for (const Case& c : cases) {
        SpinEdit* box = c.toBox ? to : from;
        SCOPED_TRACE(std::string(c.toBox ? "To " : "From ") + c.start + " modifiers " +
                     std::to_string(static_cast<int>(c.modifiers)));
        Enter(box, c.start);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            switch (step.arrow) {
            case KeyUp: QTest::keyClick(box, Qt::Key_Up, c.modifiers); break;
            case KeyDown: QTest::keyClick(box, Qt::Key_Down, c.modifiers); break;
            // The button's place is asked for anew at each click, with the style option as it is
            // at that moment.
            case ButtonUp: QTest::mouseClick(box, Qt::LeftButton, c.modifiers, ArrowButton(box, true)); break;
            case ButtonDown: QTest::mouseClick(box, Qt::LeftButton, c.modifiers, ArrowButton(box, false)); break;
            }
            EXPECT_EQ(box->text(), step.expected);
        }
    }
}

TEST_F(SpinEditTest, PageKeysDoNothing)
{
    // One spy watches the whole test: two keys, two starting texts, each with and without Ctrl, so
    // eight key presses and no refusal. The empty text is there because a step from it would write
    // a number into the box.
    QSignalSpy refused(from, &SpinEdit::refused);
    for (const Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown}) {
        for (const char* start : {"500", ""}) {
            SCOPED_TRACE(std::string(start) + (key == Qt::Key_PageUp ? " PageUp" : " PageDown"));
            Enter(from, start);
            QTest::keyClick(from, key);
            EXPECT_EQ(from->text(), start);
            QTest::keyClick(from, key, Qt::ControlModifier);
            EXPECT_EQ(from->text(), start);
        }
    }
    EXPECT_EQ(refused.count(), 0);
}

// Wheel turns over a box, focused or not, with or without Ctrl, over its text
// or its arrows, change nothing. The box leaves the event unaccepted: Qt then
// hands a wheel turn from the platform on to the widget behind, which may scroll.
TEST_F(SpinEditTest, WheelLeavesTheValueAndReachesTheWidgetBehind)
{
    struct Case {
        const char* what;
        bool focused;
        bool overText;
        Qt::KeyboardModifiers modifiers;
        int delta;
    };
    // Qt counts wheel turns in eighths of a degree, so 120 is one 15-degree notch of a usual mouse
    // and -240 two notches the other way.
    const std::vector<Case> cases = {
        {"unfocused, up", false, true, Qt::NoModifier, 120},
        {"unfocused, down, over the arrows", false, false, Qt::NoModifier, -120},
        {"focused, up", true, true, Qt::NoModifier, 120},
        {"focused, down", true, false, Qt::NoModifier, -120},
        {"focused, Ctrl+up", true, true, Qt::ControlModifier, 120},
        {"unfocused, Ctrl+down", false, false, Qt::ControlModifier, -240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Enter always gives the box the focus, so the unfocused cases have to hand it on to the
        // button. Leaving the box does not disturb the text, since 500 is in range.
        Enter(from, "500");
        if (!c.focused)
            other->setFocus();
        ASSERT_EQ(from->hasFocus(), c.focused);
        // Either the line edit or the box around it is the first to get the event, and both must
        // leave it alone.
        QWidget* target = c.overText ? static_cast<QWidget*>(from->findChild<QLineEdit*>()) : from;
        const QPointF at(target->rect().center());
        // A QWheelEvent is accepted when it is created, so the check further down passes only if a
        // handler has explicitly ignored it.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, c.delta), Qt::NoButton, c.modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        EXPECT_EQ(from->text(), "500");
        EXPECT_FALSE(wheel.isAccepted());
    }
}

// The text field's own menu, with nothing that steps.
TEST_F(SpinEditTest, ContextMenuHasTheEditingItemsAndNoStepping)
{
    // The inner line edit and the box are separate receivers of a context menu request, and both
    // have to lead to the same kind of menu.
    for (QWidget* target : {static_cast<QWidget*>(from->findChild<QLineEdit*>()), static_cast<QWidget*>(from)}) {
        SCOPED_TRACE(target == from ? "over the box" : "over the text");
        Enter(from, "500");
        const QPoint at = target->rect().center();
        // A menu that would wait for the user (QMenu::exec) is closed after a
        // while, so the test fails instead of hanging.
        QTimer closer;
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        // Started before the request is sent, because sendEvent would not return while a menu runs
        // its own event loop. Only that loop could fire the timer; when the menu opens without
        // waiting, the timer is destroyed unfired at the end of the pass.
        closer.start(2000);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &request);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList items;
        // An action's text can carry a shortcut after a tab and an ampersand before its access
        // key: "&Undo\tCtrl+Z" becomes "Undo". Separators have no name to compare.
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                items << action->text().section(u'\t', 0, 0).remove(u'&');
        }
        for (const char* item : {"Undo", "Cut", "Copy", "Paste", "Delete", "Select All"})
            EXPECT_TRUE(items.contains(item)) << item << " in " << items.join(", ").toStdString();
        for (const QString& item : items)
            EXPECT_FALSE(item.contains("Step", Qt::CaseInsensitive)) << item.toStdString();
        menu->close();
        // A menu that deletes itself on closing only posts that deletion. Deferred deletes have to
        // be asked for by type here, as no event loop runs between the passes to carry them out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(from->text(), "500");
    }
}

// The beep answers exactly what the box refuses.
TEST_F(SpinEditTest, RefusedInputBeeps)
{
    struct Case {
        const char* what;
        const char* start;
        std::function<void(SpinEdit*)> act;
        int beeps;
    };
    // Typed keys are counted one by one, so " ," beeps twice, while a paste or an input method's
    // commit beeps at most once. "567" after "1234" makes seven characters for six places and
    // beeps; "2a " after "1" fits and does not, although its letter makes the text no integer.
    const std::vector<Case> cases = {
        {"a letter", "1", [](SpinEdit* box) { QTest::keyClicks(box, "a"); }, 1},
        {"a space and a comma", "1", [](SpinEdit* box) { QTest::keyClicks(box, " ,"); }, 2},
        {"a 7th character", "123456", [](SpinEdit* box) { QTest::keyClicks(box, "7"); }, 1},
        {"Return", "1", [](SpinEdit* box) { QTest::keyClick(box, Qt::Key_Return); }, 1},
        {"Enter", "1", [](SpinEdit* box) { QTest::keyClick(box, Qt::Key_Enter); }, 1},
        {"a paste with a letter and a space", "1",
         [](SpinEdit* box) {
             QGuiApplication::clipboard()->setText("2a ");
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         },
         0},
        {"a paste past the length", "1234",
         [](SpinEdit* box) {
             QGuiApplication::clipboard()->setText("567");
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         },
         1},
        {"a letter with Alt", "1", [](SpinEdit* box) { QTest::keyClick(box, Qt::Key_A, Qt::AltModifier); }, 1},
        {"an input method's letters", "1",
         [](SpinEdit*) {
             // Goes to whatever has the focus, so the box passed in is not needed; Enter has
             // already focused it.
             QInputMethodEvent commit;
             commit.setCommitString("2x3");
             QApplication::sendEvent(QGuiApplication::focusObject(), &commit);
         },
         1},
        {"digits, signs, separator", "", [](SpinEdit* box) { QTest::keyClicks(box, "-1+2."); }, 0},
        {"Backspace, Delete, arrows", "12",
         [](SpinEdit* box) {
             // The keys empty the box and fill it again: "12", Backspace gives "1", Left moves
             // before it, Delete leaves nothing, Up steps from the minimum to "2" and Down goes
             // back to "1".
             for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Delete, Qt::Key_Up, Qt::Key_Down})
                 QTest::keyClick(box, key);
         },
         0},
        {"a paste of digits", "1",
         [](SpinEdit* box) {
             QGuiApplication::clipboard()->setText("23");
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(from, c.start);
        // Created after the starting text is in, so that nothing emitted while preparing is
        // counted, and anew for each case, so that the count starts at zero.
        QSignalSpy refused(from, &SpinEdit::refused);
        c.act(from);
        EXPECT_EQ(refused.count(), c.beeps);
    }
}

TEST_F(SpinEditTest, LeavingTheBoxPullsAnOutOfRangeIntegerToTheNearestBound)
{
    struct Case {
        bool toBox;
        const char* start;
        const char* expected;
    };
    // An integer is moved to the bound it has passed: 999999 is one too many for the From box and
    // becomes 999998, and 1 is too small for the To box and becomes 2. An empty box stays empty,
    // although value() reads it as the minimum.
    const std::vector<Case> cases = {
        {false, "0", "1"},
        {false, "-7", "1"},
        {false, "999999", "999998"},
        {false, "+5", "+5"},  // in range: the text
                              // stays as typed
        {false, "-", "-"},    // not integers: unchanged
        {false, "+", "+"},
        {false, ".", "."},
        {false, "1.5", "1.5"},
        {false, "", ""},
        {true, "1", "2"},
        {true, "", ""},
    };
    for (const Case& c : cases) {
        SpinEdit* box = c.toBox ? to : from;
        SCOPED_TRACE(std::string(c.toBox ? "To " : "From ") + c.start);
        Enter(box, c.start);
        // The focus change is delivered within this call, so the corrected text can be checked
        // right after it without waiting for events.
        other->setFocus();
        ASSERT_FALSE(box->hasFocus());
        EXPECT_EQ(box->text(), c.expected);
    }
}

// Only leaving the box for another control of the window corrects it: a menu
// opening over the box, or another window taking the focus, leaves the text
// as it is until the box is left.
TEST_F(SpinEditTest, OnlyLeavingForAnotherControlCorrects)
{
    QWidget otherWindow;
    otherWindow.resize(100, 40);
    // act takes the focus away or covers the box, expected is the text straight after that, and
    // undo brings the window back to where the next case can start.
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* expected;
        std::function<void()> undo;
    };
    const auto noUndo = [] {};
    // Every case starts from "0", one below the minimum, so "1" means corrected and "0" left
    // alone. Tab and Shift+Tab are sent to the widget that has the focus, and both lead out of the
    // box.
    const std::vector<Case> cases = {
        {"Tab", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }, "1", noUndo},
        {"Shift+Tab", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier); }, "1",
         noUndo},
        {"a click on another control", [&] { QTest::mouseClick(other, Qt::LeftButton); }, "1", noUndo},
        {"a shortcut", [&] { other->setFocus(Qt::ShortcutFocusReason); }, "1", noUndo},
        {"the program moving the focus", [&] { other->setFocus(); }, "1", noUndo},
        {"the box's context menu",
         [&] {
             QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), from->mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(from, &request);
             // Inside a lambda a failed ASSERT leaves only the lambda. The loop goes on, so undo
             // still runs and cleans up.
             ASSERT_NE(QApplication::activePopupWidget(), nullptr);
         },
         "0",
         [] {
             if (QWidget* popup = QApplication::activePopupWidget())
                 popup->close();
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         }},
        {"another window",
         [&] {
             otherWindow.show();
             QApplication::setActiveWindow(&otherWindow);
             ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
         },
         "0",
         [&] {
             // The test window has to be active again, or the next case would fail at its check
             // that the box has the focus.
             otherWindow.hide();
             QApplication::setActiveWindow(window.get());
             ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(from, "0");
        ASSERT_TRUE(from->hasFocus());
        c.act();
        EXPECT_EQ(from->text(), c.expected);
        c.undo();
        // Leaving it afterwards still corrects it.
        Enter(from, from->text());
        // In the two cases that kept "0" the box was just refocused with that same text, so this
        // move is the one that corrects it. In the others the text is already "1" and must stay
        // so.
        other->setFocus();
        EXPECT_EQ(from->text(), "1");
    }
}

TEST_F(SpinEditTest, ValueIsTheTextAsAnIntegerOrTheMinimumAndIsNotClamped)
{
    struct Case {
        const char* text;
        std::int32_t fromValue;
        std::int32_t toValue;
    };
    // Text that is no integer gives each box its own minimum, 1 or 2, while an integer is the same
    // in both, even out of range: 999999 is read as such in the From box, whose maximum is 999998.
    // Pulling into range belongs to leaving the box, not to reading it. "007" is decimal 7.
    const std::vector<Case> cases = {
        {"", 1, 2},
        {"-", 1, 2},
        {"+", 1, 2},
        {".", 1, 2},
        {"1.5", 1, 2},
        {"1-", 1, 2},
        {"--1", 1, 2},
        {"+-1", 1, 2},
        {"0", 0, 0},
        {"-3", -3, -3},
        {"+7", 7, 7},
        {"007", 7, 7},
        {"999999", 999999, 999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set without touching the focus, so no correction on leaving can change the text before
        // it is read.
        SetText(from, c.text);
        SetText(to, c.text);
        EXPECT_EQ(from->value(), c.fromValue);
        EXPECT_EQ(to->value(), c.toValue);
    }
}

TEST_F(SpinEditTest, TheBoxesAreIndependent)
{
    // From ends up larger than To, 900 against 10, and neither is adjusted: a box knows its own
    // fixed range and nothing of the other's value.
    Enter(from, "900");
    Enter(to, "10");
    other->setFocus();
    EXPECT_EQ(from->value(), 900);
    EXPECT_EQ(to->value(), 10);
}

// What a screen reader reads is the value the box reads; what it sets is
// entered as the user would enter it: pulled into range, and undone by undo.
TEST_F(SpinEditTest, ScreenReadersReadTheValueAndEnterWhatTheySet)
{
    // Qt keeps the interface and deletes it with the widget, so the test must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(from);
    ASSERT_NE(accessible, nullptr);
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 1);
    EXPECT_EQ(value->maximumValue().toInt(), 999998);
    for (const auto& [text, read] : std::vector<std::pair<QString, int>>{{"", 1}, {"0", 0}, {"42", 42}}) {
        SetText(from, text);
        EXPECT_EQ(value->currentValue().toInt(), read) << text.toStdString();
    }

    struct Case {
        QVariant set;  // the bus hands over a double
        const char* shown;
    };
    // 0 is set and shown as "1", and two million as "999998", unlike text put straight into the
    // box, which is read unclamped. A double such as 12.0 is shown without decimals.
    const std::vector<Case> cases = {{10, "10"}, {12.0, "12"}, {0, "1"}, {2'000'000.0, "999998"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.toString().toStdString());
        Enter(from, "77");
        value->setCurrentValue(c.set);
        EXPECT_EQ(from->text(), c.shown);
        EXPECT_EQ(value->currentValue().toInt(), QString(c.shown).toInt());
        // A single undo must bring back "77". A setter that replaced the text with setText would
        // clear the history and leave nothing to undo.
        QTest::keyClick(from, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(from->text(), "77");
    }
}

}  // namespace
