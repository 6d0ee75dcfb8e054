/*
 * Checks the main window from outside: layout, captions, keyboard use, accessible names, and the
 * methods through which its boxes are read and its log, progress bar, picture and buttons are
 * changed. Each test gets a fresh TForm1 from the fixture, so what one test types or enables does
 * not reach the next. Tests that depend on focus or visibility call ShowActive first; the others
 * work on a window that is never shown. Input is sent through QTest to the real controls, and the
 * results are read back from the controls' public state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Button.h"
#include "DirectoryEdit.h"
#include "HttpClient.h"
#include "JpegFixtures.h"
#include "LogBox.h"
#include "Main.h"
#include "PreviewImage.h"
#include "ProgressBar.h"
#include "QtPrinters.h"
#include "SpinEdit.h"

namespace {

// The window, with an HTTP client aimed at a port nothing listens on.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() : form(std::make_shared<orrindale::HttpClient>(orrindale::HttpClient::Endpoint{"127.0.0.1", 9})) {}

    // Keyboard focus needs an active window, so the wait must succeed before a test looks at the
    // focus or sends keys to the focused widget. A failed ASSERT here leaves only this helper, but
    // still marks the test as failed.
    void ShowActive()
    {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // The control that holds the focus (a spin box's text field counts as the box).
    std::string FocusedControl() const
    {
        const std::map<const QWidget*, std::string> names = {
            {form.btn1, "btn1"},
            {form.btn2, "btn2"},
            {form.JvMemo1, "JvMemo1"},
            {form.JvProgressBar1, "JvProgressBar1"},
            {form.se1, "se1"},
            {form.se2, "se2"},
            {form.JvDirectoryEdit1, "JvDirectoryEdit1"},
        };
        // The focus may lie in a child of a listed control, so the search climbs the parents: from
        // the line edit inside se1 it reaches se1 and gives "se1".
        for (const QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget())
            if (const auto found = names.find(w); found != names.end())
                return found->second;
        // A widget that is not listed gives its class name, so that a failed comparison shows
        // where the focus went.
        return QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing";
    }

    TForm1 form;
};

TEST_F(MainWindowTest, ControlsSitWhereTheLayoutPutsThem)
{
    struct Place {
        const char* name;
        const QWidget* control;
        QRect geometry;
    };
    // Rectangles are x, y, width, height in the window's coordinates. The log, the progress bar
    // and se2 share a right edge: 480 + 377, 8 + 849 and 704 + 153 all make 857.
    const std::vector<Place> places = {
        {"Image1", form.Image1, {8, 8, 460, 215}},      {"btn1", form.btn1, {704, 8, 75, 25}},
        {"JvMemo1", form.JvMemo1, {480, 72, 377, 153}}, {"JvProgressBar1", form.JvProgressBar1, {8, 232, 849, 25}},
        {"se1", form.se1, {552, 40, 129, 22}},          {"se2", form.se2, {704, 40, 153, 22}},
        {"btn2", form.btn2, {784, 8, 75, 25}},          {"JvDirectoryEdit1", form.JvDirectoryEdit1, {488, 8, 193, 21}},
    };
    ShowActive();
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        ASSERT_NE(place.control, nullptr);
        // geometry() is relative to the parent, so the numbers only mean places in the window when
        // the form itself is the parent.
        EXPECT_EQ(place.control->parentWidget(), &form);
        EXPECT_EQ(place.control->geometry(), place.geometry);
        EXPECT_TRUE(place.control->isVisible());
    }
    EXPECT_NE(form.IdHTTP1, nullptr);

    // The labels are as wide as Tahoma makes them, or wider when another font
    // needs more room for the text.
    const std::vector<Place> labels = {
        {"lbl1", form.lbl1, {488, 48, 52, 13}},
        {"lbl2", form.lbl2, {688, 48, 10, 13}},
    };
    for (const Place& place : labels) {
        SCOPED_TRACE(place.name);
        const auto* label = static_cast<const QLabel*>(place.control);
        // The text is measured in the font really in use. If "Appid from" needs 60 pixels, lbl1
        // must be 60 wide instead of 52, with its corner and its height of 13 unchanged.
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_EQ(label->geometry(),
                  QRect(place.geometry.topLeft(), QSize(std::max(place.geometry.width(), textWidth), 13)));
    }
    // A wider label must still end before its box. right() is left + width - 1, so lbl1 may grow
    // to 64 pixels (488 + 64 - 1 = 551, below 552) and lbl2 to 16 (703, below 704).
    EXPECT_LT(form.lbl1->geometry().right(), form.se1->geometry().left());
    EXPECT_LT(form.lbl2->geometry().right(), form.se2->geometry().left());
}

TEST_F(MainWindowTest, WindowHasItsCaptionSizePlaceAndLook)
{
    // The space at the end of the caption is part of what is compared.
    EXPECT_EQ(form.windowTitle(), "Orrindale by Wexley ");
    EXPECT_EQ(form.size(), QSize(864, 263));
    // Minimum and maximum both equal to the size are what keep the user from resizing the window.
    EXPECT_EQ(form.minimumSize(), QSize(864, 263));
    EXPECT_EQ(form.maximumSize(), QSize(864, 263));
    // Its place depends on the screen: WindowPlacementTest.

    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::Window);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    EXPECT_EQ(form.font().pointSize(), 8);
    // The family can only be checked where Tahoma is installed; elsewhere the system puts another
    // font in its place.
    if (QFontDatabase::hasFamily("Tahoma")) {
        EXPECT_EQ(form.font().family(), "Tahoma");
    }
    EXPECT_EQ(form.lbl1->font(), form.font());
    EXPECT_FALSE(form.windowIcon().isNull());
}

TEST_F(MainWindowTest, ControlsStartWithTheirCaptionsAndDefaults)
{
    EXPECT_EQ(form.lbl1->text(), "Appid from");
    EXPECT_EQ(form.lbl2->text(), "to");
    EXPECT_EQ(form.btn1->text(), "Start");
    EXPECT_EQ(form.btn2->text(), "Stop");
    EXPECT_TRUE(form.btn1->isEnabled());
    EXPECT_FALSE(form.btn2->isEnabled());
    EXPECT_TRUE(form.JvMemo1->toPlainText().isEmpty());
    EXPECT_EQ(form.JvProgressBar1->minimum(), 0);
    EXPECT_EQ(form.JvProgressBar1->maximum(), 100);
    EXPECT_EQ(form.JvProgressBar1->value(), 0);
    EXPECT_EQ(form.JvProgressBar1->step(), 1);

    // The two ranges are shifted by one, 1 to 999998 and 2 to 999999, so there is a larger "to"
    // for every "from" in range.
    EXPECT_EQ(form.se1->minimum(), 1);
    EXPECT_EQ(form.se1->maximum(), 999998);
    EXPECT_EQ(form.se1->text(), "1");
    EXPECT_EQ(form.se2->minimum(), 2);
    EXPECT_EQ(form.se2->maximum(), 999999);
    EXPECT_EQ(form.se2->text(), "999999");
    for (const SpinEdit* box : {form.se1, form.se2})
        EXPECT_EQ(box->findChild<QLineEdit*>()->maxLength(), 6);

    // FormCreate: "Images" beside the executable, taken as it is.
    EXPECT_EQ(form.JvDirectoryEdit1->text(),
              QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/Images"));
    EXPECT_EQ(form.JvDirectoryEdit1->cursorPosition(), 0);  // shown from its start
    EXPECT_EQ(form.ReadFolder(), (QCoreApplication::applicationDirPath() + "/Images").toStdString());
}

TEST_F(MainWindowTest, TabWalksTheControlsInTheirOrder)
{
    ShowActive();
    EXPECT_EQ(FocusedControl(), "btn1");  // the first in tab order has the focus at start
    form.btn2->setEnabled(true);          // a disabled Stop is skipped
    std::vector<std::string> walk;
    // Six Tabs from btn1 visit the five other controls and come back to btn1, which shows that the
    // order closes into a ring.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walk.push_back(FocusedControl());
    }
    // The progress bar shows no focus, so Tab passes it by.
    const std::vector<std::string> expected = {"JvMemo1", "se1", "se2", "btn2", "JvDirectoryEdit1", "btn1"};
    EXPECT_EQ(walk, expected);
    EXPECT_TRUE(form.JvMemo1->toPlainText().isEmpty());  // Tab in the log moved on, typed nothing

    // With Stop disabled again, as in an idle window, Tab from se2 must go straight to the folder
    // box.
    form.btn2->setEnabled(false);
    form.se2->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusedControl(), "JvDirectoryEdit1");
}

// Enter and Space press the focused button; Start has the focus from the start.
TEST_F(MainWindowTest, EnterOrSpacePressesTheFocusedButton)
{
    // Only the clicks count here: the handlers would start and stop real runs.
    for (QPushButton* button : {form.btn1, form.btn2})
        QObject::disconnect(button, &QAbstractButton::clicked, &form, nullptr);
    // The disconnect above named the form as receiver, so it does not touch the spies, which
    // record every click.
    QSignalSpy startClicks(form.btn1, &QAbstractButton::clicked);
    QSignalSpy stopClicks(form.btn2, &QAbstractButton::clicked);
    ShowActive();
    // No setFocus comes before this key: the click shows that Start has the focus when the window
    // opens.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(startClicks.count(), 1) << "Enter as the window opens";

    // A disabled button cannot take the focus, and the Stop cases below would end at the hasFocus
    // check.
    form.btn2->setEnabled(true);
    struct Case {
        const char* what;
        QPushButton* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    };
    // The last two cases expect no click at all: Enter counts only without Ctrl, and a letter does
    // not press the button, not even the first letter of its caption.
    const std::vector<Case> cases = {
        {"Start, Return", form.btn1, Qt::Key_Return, Qt::NoModifier, 1},
        {"Start, keypad Enter", form.btn1, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Start, Space", form.btn1, Qt::Key_Space, Qt::NoModifier, 1},
        {"Stop, Return", form.btn2, Qt::Key_Return, Qt::NoModifier, 1},
        {"Stop, Enter", form.btn2, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Stop, Space", form.btn2, Qt::Key_Space, Qt::NoModifier, 1},
        {"Start, Ctrl+Return", form.btn1, Qt::Key_Return, Qt::ControlModifier, 0},
        {"Start, a letter", form.btn1, Qt::Key_S, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.button->setFocus();
        ASSERT_TRUE(c.button->hasFocus());
        // Both spies are emptied for each case, so the counts below belong to this one key. For
        // "Stop, Space" that means one click on Stop and none on Start.
        startClicks.clear();
        stopClicks.clear();
        QTest::keyClick(c.button, c.key, c.modifiers);
        EXPECT_EQ((c.button == form.btn1 ? startClicks : stopClicks).count(), c.clicks);
        EXPECT_EQ((c.button == form.btn1 ? stopClicks : startClicks).count(), 0);
    }

    // A held Enter presses once.
    form.btn1->setFocus();
    startClicks.clear();
    QTest::keyPress(form.btn1, Qt::Key_Return);
    // The last argument marks the event as an auto-repeat, as the keyboard sends while a key is
    // held down. It arrives between press and release, and the count must stay at 1.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
    QApplication::sendEvent(form.btn1, &repeated);
    QTest::keyRelease(form.btn1, Qt::Key_Return);
    EXPECT_EQ(startClicks.count(), 1);
}

TEST_F(MainWindowTest, ScreenReadersNameEveryControl)
{
    // Names are compared in full. The name of se2 is "Appid to", though its visible label says
    // only "to".
    const std::vector<std::pair<QWidget*, QString>> controls = {
        {form.se1, "Appid from"}, {form.se2, "Appid to"},   {form.JvDirectoryEdit1, "Target folder"},
        {form.JvMemo1, "Log"},    {form.Image1, "Preview"}, {form.JvProgressBar1, "Progress"},
        {form.btn1, "Start"},     {form.btn2, "Stop"},
    };
    for (const auto& [control, name] : controls) {
        SCOPED_TRACE(name.toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), name);
    }
    // The labels lead to their boxes (Alt+letter, and screen readers' "labelled by").
    EXPECT_EQ(form.lbl1->buddy(), form.se1);
    EXPECT_EQ(form.lbl2->buddy(), form.se2);
}

TEST_F(MainWindowTest, ReadsTheBoxesAndTheFolder)
{
    struct Case {
        const char* from;
        const char* to;
        std::int32_t fromValue;
        std::int32_t toValue;
    };
    // The columns show both rules. "0" stays 0 though se1 starts at 1, and 999999 passes though
    // se1 ends at 999998; text that is no whole number gives the box's own minimum, so "-" is 1 in
    // se1 and "1.5" is 2 in se2.
    const std::vector<Case> cases = {
        {"10", "20", 10, 20},
        {"0", "", 0, 2},  // read as they stand: not clamped, empty is the minimum
        {"-", "1.5", 1, 2},
        {"999999", "999999", 999999, 999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ".." + c.to);
        // Setting the inner line edit changes the text without moving the focus, so no correction
        // on leaving the box comes into play.
        form.se1->findChild<QLineEdit*>()->setText(c.from);
        form.se2->findChild<QLineEdit*>()->setText(c.to);
        EXPECT_EQ(form.ReadFrom(), c.fromValue);
        EXPECT_EQ(form.ReadTo(), c.toValue);
    }

    form.JvDirectoryEdit1->setText(QString::fromUtf8("/tmp/Bilder für \xe2\x82\xac/ "));
    // The expected text is spelled as UTF-8 bytes, the encoding in which ReadFolder returns the
    // path.
    EXPECT_EQ(form.ReadFolder(), "/tmp/Bilder f\xc3\xbcr \xe2\x82\xac/ ");  // verbatim, trailing space kept
}

TEST_F(MainWindowTest, LeavingFromWithZeroForStartMakesItOneBeforeTheClickIsHandled)
{
    ShowActive();
    form.se1->setFocus();
    // Selecting everything makes the typed 0 replace the 1 that is there, not join it.
    form.se1->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(form.se1, "0");
    // The box still shows 0 while it is being edited, so the correction must come from leaving it.
    ASSERT_EQ(form.se1->text(), "0");

    QString fromAtClick;
    QObject::connect(form.btn1, &QPushButton::clicked, [&] { fromAtClick = form.se1->text(); });
    // The mouse press moves the focus to Start and the click follows on release. Leaving the box
    // in between turns 0 into 1, which the handler above then finds.
    QTest::mouseClick(form.btn1, Qt::LeftButton);
    EXPECT_EQ(fromAtClick, "1");
    EXPECT_EQ(form.ReadFrom(), 1);
}

TEST_F(MainWindowTest, CarriesOutTheProgressOperations)
{
    form.SetProgressRange(1, 999999);
    form.SetProgressPosition(1);
    form.SetProgressStep(1);
    form.StepProgress();
    EXPECT_EQ(form.JvProgressBar1->value(), 2);

    // A maximum below the minimum is refused with an exception, and the range set before, 1 to
    // 999999, must survive it.
    EXPECT_THROW(form.SetProgressRange(10, 9), orrindale::EInvalidOperation);
    EXPECT_EQ(form.JvProgressBar1->minimum(), 1);
    EXPECT_EQ(form.JvProgressBar1->maximum(), 999999);

    form.SetProgressRange(4, 5);
    form.SetProgressPosition(5);
    // A step beyond the maximum starts again at the minimum: the step is still 1, 5 + 1 passes 5,
    // and the bar shows 4.
    form.StepProgress();
    EXPECT_EQ(form.JvProgressBar1->value(), 4);
}

TEST_F(MainWindowTest, AppendsLinesAndCounts)
{
    std::atomic<std::int32_t> count{7};
    form.AppendLine("Trying to download app 10 ...");
    form.AppendLineAndCount("Successful", count);
    // The literal is split because a hex escape takes in every hex digit after it: written
    // together, the final e would become part of the escape.
    form.AppendLine("Gr\xc3\xbc\xc3\x9f"
                    "e");
    // Only AppendLineAndCount raises the count, by one from 7 to 8. It is read before events are
    // processed, so the increase may not wait for the event loop.
    EXPECT_EQ(count.load(), 8);
    // Pending events are carried out before the log is read, so lines that reach it through the
    // event loop are there too.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.JvMemo1->toPlainText(),
              QString::fromUtf8("Trying to download app 10 ...\nSuccessful\nGr\xc3\xbc\xc3\x9f"
                                "e"));
    EXPECT_FALSE(form.StopRequested());
}

TEST_F(MainWindowTest, ShowsAndClearsThePicture)
{
    orrindale::HeaderPicture picture;
    picture.Load(orrindale::test::MakeJpeg(40, 30));
    const QRgb background = form.palette().color(QPalette::Window).rgb();

    form.ShowPicture(picture);
    // grab() draws the control although the window was never shown. The pixel also tells where the
    // picture lies: 40 by 30 centred in the 460 by 215 area would start at x = 210 and leave (5,
    // 5) as background.
    EXPECT_NE(form.Image1->grab().toImage().pixel(5, 5), background);
    form.ClearPicture();
    EXPECT_EQ(form.Image1->grab().toImage().pixel(5, 5), background);
}

TEST_F(MainWindowTest, ButtonsSwitchBetweenIdleAndRunning)
{
    // Called directly, with no run behind it: just the switch is tested. In either state exactly
    // one of the two buttons is enabled.
    form.SetRunning(true);
    EXPECT_FALSE(form.btn1->isEnabled());
    EXPECT_TRUE(form.btn2->isEnabled());
    form.SetRunning(false);
    EXPECT_TRUE(form.btn1->isEnabled());
    EXPECT_FALSE(form.btn2->isEnabled());
}

}  // namespace
