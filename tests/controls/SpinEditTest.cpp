#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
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

// The From and To boxes of the window, with a button to take the focus away.
class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        from = new SpinEdit(1, 999998, 1);
        to = new SpinEdit(2, 999999, 999999);
        other = new QPushButton("elsewhere");
        layout->addWidget(from);
        layout->addWidget(to);
        layout->addWidget(other);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Puts text into box as if typed, the cursor at its end and the focus in the box.
    static void Enter(SpinEdit* box, const QString& text)
    {
        box->setFocus();
        SetText(box, text);
    }

    // Puts text into box without moving the focus.
    static void SetText(SpinEdit* box, const QString& text) { box->findChild<QLineEdit*>()->setText(text); }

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
}

TEST_F(SpinEditTest, EnterIsRefusedAndCorrectsNothing)
{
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
    const std::vector<Case> cases = {
        {"1", "23", "123"}, {"", "-42", "-42"},
        {"1", "2a3", "1"},                               // a paste holding other characters is refused whole
        {"1", "2 3", "1"},  {"", "12345678", "123456"},  // cut at the box's length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + paste " + c.clipboard);
        Enter(from, c.start);
        clipboard->setText(c.clipboard);
        QTest::keyClick(from, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(from->text(), c.expected);
    }

    Enter(from, "1234");
    QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(from, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(from->text(), "");
    EXPECT_EQ(clipboard->text(), "1234");
}

TEST_F(SpinEditTest, ArrowKeysStepByOneIntoRange)
{
    struct Case {
        bool toBox;
        const char* start;
        Qt::Key key;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {false, "1", Qt::Key_Up, "2"},       {false, "1", Qt::Key_Down, "1"}, {false, "999998", Qt::Key_Up, "999998"},
        {false, "500", Qt::Key_Down, "499"}, {false, "0", Qt::Key_Up, "1"},   {false, "-5", Qt::Key_Down, "1"},
        {false, "", Qt::Key_Up, "2"},  // an empty box counts as its minimum
        {false, "1.5", Qt::Key_Up, "2"},     {false, "+7", Qt::Key_Up, "8"},  {true, "999999", Qt::Key_Up, "999999"},
        {true, "2", Qt::Key_Down, "2"},      {true, "", Qt::Key_Down, "2"},
    };
    for (const Case& c : cases) {
        SpinEdit* box = c.toBox ? to : from;
        SCOPED_TRACE(std::string(c.toBox ? "To " : "From ") + c.start + (c.key == Qt::Key_Up ? " Up" : " Down"));
        Enter(box, c.start);
        QTest::keyClick(box, c.key);
        EXPECT_EQ(box->text(), c.expected);
    }
}

TEST_F(SpinEditTest, ArrowKeysStepByOneWhateverTheModifiers)
{
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
        SCOPED_TRACE(static_cast<int>(modifiers));
        Enter(from, "50");
        QTest::keyClick(from, Qt::Key_Up, modifiers);
        EXPECT_EQ(from->text(), "51");
        QTest::keyClick(from, Qt::Key_Down, modifiers);
        QTest::keyClick(from, Qt::Key_Down, modifiers);
        EXPECT_EQ(from->text(), "49");
    }
}

TEST_F(SpinEditTest, PageKeysDoNothing)
{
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
        Enter(from, "500");
        if (!c.focused)
            other->setFocus();
        ASSERT_EQ(from->hasFocus(), c.focused);
        QWidget* target = c.overText ? static_cast<QWidget*>(from->findChild<QLineEdit*>()) : from;
        const QPointF at(target->rect().center());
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
        closer.start(2000);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &request);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList items;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                items << action->text().section(u'\t', 0, 0).remove(u'&');
        }
        for (const char* item : {"Undo", "Cut", "Copy", "Paste", "Delete", "Select All"})
            EXPECT_TRUE(items.contains(item)) << item << " in " << items.join(", ").toStdString();
        for (const QString& item : items)
            EXPECT_FALSE(item.contains("Step", Qt::CaseInsensitive)) << item.toStdString();
        menu->close();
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
    const std::vector<Case> cases = {
        {"a letter", "1", [](SpinEdit* box) { QTest::keyClicks(box, "a"); }, 1},
        {"a space and a comma", "1", [](SpinEdit* box) { QTest::keyClicks(box, " ,"); }, 2},
        {"a 7th character", "123456", [](SpinEdit* box) { QTest::keyClicks(box, "7"); }, 1},
        {"Return", "1", [](SpinEdit* box) { QTest::keyClick(box, Qt::Key_Return); }, 1},
        {"Enter", "1", [](SpinEdit* box) { QTest::keyClick(box, Qt::Key_Enter); }, 1},
        {"a paste with a letter", "1",
         [](SpinEdit* box) {
             QGuiApplication::clipboard()->setText("2a");
             QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
         },
         1},
        {"digits, signs, separator", "", [](SpinEdit* box) { QTest::keyClicks(box, "-1+2."); }, 0},
        {"Backspace, Delete, arrows", "12",
         [](SpinEdit* box) {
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
        QSignalSpy refused(from, &SpinEdit::refused);
        c.act(from);
        EXPECT_EQ(refused.count(), c.beeps);
    }
}

// The small arrow buttons beside the text step the same way.
class ExposedSpinEdit : public SpinEdit {
public:
    using SpinEdit::initStyleOption;
    using SpinEdit::SpinEdit;
};

TEST(SpinEditButtons, ArrowButtonsStepByOneIntoRange)
{
    ExposedSpinEdit box(1, 999998, 1);
    box.resize(129, 22);
    box.show();
    QStyleOptionSpinBox option;
    box.initStyleOption(&option);
    const QRect up = box.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &box);
    const QRect down = box.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, &box);
    ASSERT_TRUE(up.isValid());
    ASSERT_TRUE(down.isValid());

    QTest::mouseClick(&box, Qt::LeftButton, {}, up.center());
    EXPECT_EQ(box.text(), "2");
    QTest::mouseClick(&box, Qt::LeftButton, {}, down.center());
    QTest::mouseClick(&box, Qt::LeftButton, {}, down.center());
    EXPECT_EQ(box.text(), "1");
}

TEST_F(SpinEditTest, LeavingTheBoxPullsAnOutOfRangeIntegerToTheNearestBound)
{
    struct Case {
        bool toBox;
        const char* start;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {false, "0", "1"}, {false, "-7", "1"}, {false, "999999", "999998"}, {false, "+5", "+5"},  // in range: the text
                                                                                                  // stays as typed
        {false, "-", "-"},  // not integers: unchanged
        {false, "+", "+"}, {false, ".", "."},  {false, "1.5", "1.5"},       {false, "", ""},     {true, "1", "2"},
        {true, "", ""},
    };
    for (const Case& c : cases) {
        SpinEdit* box = c.toBox ? to : from;
        SCOPED_TRACE(std::string(c.toBox ? "To " : "From ") + c.start);
        Enter(box, c.start);
        other->setFocus();
        ASSERT_FALSE(box->hasFocus());
        EXPECT_EQ(box->text(), c.expected);
    }
}

TEST_F(SpinEditTest, ValueIsTheTextAsAnIntegerOrTheMinimumAndIsNotClamped)
{
    struct Case {
        const char* text;
        std::int32_t fromValue;
        std::int32_t toValue;
    };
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
        SetText(from, c.text);
        SetText(to, c.text);
        EXPECT_EQ(from->value(), c.fromValue);
        EXPECT_EQ(to->value(), c.toValue);
    }
}

TEST_F(SpinEditTest, TheBoxesAreIndependent)
{
    Enter(from, "900");
    Enter(to, "10");
    other->setFocus();
    EXPECT_EQ(from->value(), 900);
    EXPECT_EQ(to->value(), 10);
}

}  // namespace
