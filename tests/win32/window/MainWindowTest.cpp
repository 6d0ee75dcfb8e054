// The window as it opens: caption, frame, size and place, every control's
// place, the font, the tab order, the state at start.
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "DownloadRange.h"
#include "WideText.h"
#include "WindowTestKit.h"

namespace {

using MainWindowTest = FormTest;

TEST_F(MainWindowTest, HasItsCaptionAFixedFrameAndItsClientSize)
{
    // The space at the end belongs to the caption, and the comparison includes it.
    EXPECT_EQ(TextOf(Window()), L"Orrindale by Wexley ");
    const LONG style = GetWindowLongW(Window(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    RECT client{};
    GetClientRect(Window(), &client);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    EXPECT_EQ(client.right, 864);
    EXPECT_EQ(client.bottom, 263);
    // At 321, 288 when the screen's free area holds it there; within that area otherwise.
    RECT outer{};
    GetWindowRect(Window(), &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(Window(), MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& area = monitor.rcWork;
    const LONG width = outer.right - outer.left, height = outer.bottom - outer.top;
    // The size tested here is the outer one, frame included. The client alone would reach 321 +
    // 864 = 1185 across and 288 + 263 = 551 down, so a smaller work area takes the other branch.
    if (321 + width <= area.right && 288 + height <= area.bottom) {
        EXPECT_EQ(outer.left, 321);
        EXPECT_EQ(outer.top, 288);
    } else {
        EXPECT_TRUE(outer.left >= area.left && outer.right <= area.right) << outer.left;
        EXPECT_TRUE(outer.top >= area.top && outer.bottom <= area.bottom) << outer.top;
    }
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), [this] {
        // The background the class paints with.
        const auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(Window(), GCLP_HBRBACKGROUND));
        // A class may hold a system colour as its index plus one in place of a real brush. Taking
        // one off gives the index that GetSysColor expects.
        return GetSysColor(static_cast<int>(reinterpret_cast<INT_PTR>(brush)) - 1);
    }());
    EXPECT_NE(GetClassLongPtrW(Window(), GCLP_HICON), 0);
}

TEST_F(MainWindowTest, EveryControlHasItsPlaceAndSize)
{
    struct Case {
        const char* name;
        HWND control;
        RECT place;  // left, top, right, bottom
    };
    // A range box is its field and its arrows together.
    const auto spinBox = [](const SpinEdit& box) {
        // Field and arrows have to meet without a gap and share top and bottom before they can
        // count as one box. The result runs from the field's left edge to the arrows' right edge,
        // 552 to 681 for se1.
        RECT field = PlaceInWindow(box.Handle());
        const RECT arrows = PlaceInWindow(box.Arrows());
        EXPECT_EQ(field.right, arrows.left);
        EXPECT_EQ(field.top, arrows.top);
        EXPECT_EQ(field.bottom, arrows.bottom);
        field.right = arrows.right;
        return field;
    };
    // Right and bottom are edges here, not sizes: btn1 runs from 704 to 779, a width of 75.
    const std::vector<Case> cases = {
        {"Image1", form->Image1.Handle(), {8, 8, 468, 223}},
        {"btn1", form->btn1.Handle(), {704, 8, 779, 33}},
        {"JvMemo1", form->JvMemo1.Handle(), {480, 72, 857, 225}},
        {"JvProgressBar1", form->JvProgressBar1.Handle(), {8, 232, 857, 257}},
        {"btn2", form->btn2.Handle(), {784, 8, 859, 33}},
        {"JvDirectoryEdit1", form->JvDirectoryEdit1.Handle(), {488, 8, 681, 29}},
    };
    for (const Case& c : cases) {
        const RECT place = PlaceInWindow(c.control);
        EXPECT_EQ(place.left, c.place.left) << c.name;
        EXPECT_EQ(place.top, c.place.top) << c.name;
        EXPECT_EQ(place.right, c.place.right) << c.name;
        EXPECT_EQ(place.bottom, c.place.bottom) << c.name;
    }
    const RECT from = spinBox(form->se1);
    const RECT to = spinBox(form->se2);
    // RECT has no comparison of its own, so the four edges are compared as vectors, which also
    // print when they differ.
    EXPECT_EQ((std::vector<LONG>{from.left, from.top, from.right, from.bottom}), (std::vector<LONG>{552, 40, 681, 62}));
    EXPECT_EQ((std::vector<LONG>{to.left, to.top, to.right, to.bottom}), (std::vector<LONG>{704, 40, 857, 62}));
    // The labels at their places, at least as wide as their text.
    const RECT lbl1 = PlaceInWindow(form->lbl1.Handle());
    const RECT lbl2 = PlaceInWindow(form->lbl2.Handle());
    // The right edge is left out because it depends on how wide the text turns out. Only a least
    // width is asked for below.
    EXPECT_EQ((std::vector<LONG>{lbl1.left, lbl1.top, lbl1.bottom}), (std::vector<LONG>{488, 48, 61}));
    EXPECT_EQ((std::vector<LONG>{lbl2.left, lbl2.top, lbl2.bottom}), (std::vector<LONG>{688, 48, 61}));
    EXPECT_GE(lbl1.right - lbl1.left, 52);
    EXPECT_GE(lbl2.right - lbl2.left, 10);
    // The folder button lies inside the field, at its right end.
    RECT field{};
    GetClientRect(form->JvDirectoryEdit1.Handle(), &field);
    RECT button{};
    GetWindowRect(form->JvDirectoryEdit1.BrowseButton(), &button);
    // GetWindowRect answers in screen coordinates. Mapping both corners into the field's client
    // area makes them comparable with its client rectangle.
    MapWindowPoints(nullptr, form->JvDirectoryEdit1.Handle(), reinterpret_cast<POINT*>(&button), 2);
    EXPECT_EQ(button.right, field.right);
    EXPECT_EQ(button.top, field.top);
    EXPECT_EQ(button.bottom, field.bottom);
    // The edge checks alone would also accept a button that covers the whole field.
    EXPECT_GT(button.left, field.right / 2);
}

TEST_F(MainWindowTest, AMoveToAMonitorOfAnotherDpiScalesEveryPlaceAndTheFont)
{
    // 120 dpi, 125 %: the window still fits the test's screen.
    RECT suggested{321, 288, 321 + 1080, 288 + 329};
    // Grows the client rectangle to the outer one that WM_DPICHANGED carries. 864 x 263 at 125 %
    // is 1080 x 328.75, hence 1080 x 329.
    AdjustWindowRectEx(&suggested, static_cast<DWORD>(GetWindowLongW(Window(), GWL_STYLE)), FALSE, 0);
    // Sending the message by hand stands for the move, so no second monitor is needed. The word
    // pair is the new dpi across and down, the pointer the suggested outer rectangle.
    SendMessageW(Window(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT client{};
    GetClientRect(Window(), &client);
    EXPECT_EQ(client.right, 1080);
    EXPECT_EQ(client.bottom, 329);
    struct Case {
        const char* name;
        HWND control;
        RECT at96;  // left, top, width, height
    };
    const std::vector<Case> cases = {
        {"Image1", form->Image1.Handle(), {8, 8, 460, 215}},
        {"btn1", form->btn1.Handle(), {704, 8, 75, 25}},
        {"btn2", form->btn2.Handle(), {784, 8, 75, 25}},
        {"JvMemo1", form->JvMemo1.Handle(), {480, 72, 377, 153}},
        {"JvProgressBar1", form->JvProgressBar1.Handle(), {8, 232, 849, 25}},
        {"JvDirectoryEdit1", form->JvDirectoryEdit1.Handle(), {488, 8, 193, 21}},
    };
    // A length at 125 %, rounded half up.
    const auto at120 = [](LONG length) { return (length * 5 + 2) / 4; };
    // Position and size are each scaled on their own. For btn1, 704 becomes 880, and the width 75
    // becomes (375 + 2) / 4 = 94, from 93.75.
    for (const Case& c : cases) {
        const RECT place = PlaceInWindow(c.control);
        EXPECT_EQ(place.left, at120(c.at96.left)) << c.name;
        EXPECT_EQ(place.top, at120(c.at96.top)) << c.name;
        EXPECT_EQ(place.right - place.left, at120(c.at96.right)) << c.name;
        EXPECT_EQ(place.bottom - place.top, at120(c.at96.bottom)) << c.name;
    }
    const RECT arrows = PlaceInWindow(form->se2.Arrows());
    // se2 starts at 704 and is 153 wide, so its arrows end at 880 + 191 = 1071.
    EXPECT_EQ(arrows.right, at120(704) + at120(153));
    EXPECT_EQ(arrows.top, at120(40));
    const auto font = reinterpret_cast<HFONT>(SendMessageW(form->btn1.Handle(), WM_GETFONT, 0, 0));
    LOGFONTW described{};
    ASSERT_NE(GetObjectW(font, sizeof described, &described), 0);
    // The font does not follow the rounding of the lengths: 11 pixels at 125 % are 13.75, which
    // at120 would make 14. The minus sign means the height of the characters, not of the whole
    // cell.
    EXPECT_EQ(described.lfHeight, -13);
}

TEST_F(MainWindowTest, ControlsUseTahomaOfElevenPixels)
{
    for (const HWND control : {form->btn1.Handle(), form->se1.Handle(), form->JvDirectoryEdit1.Handle(),
                               form->lbl1.Handle(), form->JvMemo1.Handle()}) {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        // A null font would mean the control still draws with the system font, and there would be
        // nothing to describe.
        ASSERT_NE(font, nullptr);
        LOGFONTW described{};
        ASSERT_NE(GetObjectW(font, sizeof described, &described), 0);
        EXPECT_STREQ(described.lfFaceName, L"Tahoma");
        EXPECT_EQ(described.lfHeight, -11);
    }
}

TEST_F(MainWindowTest, TabWalksStartLogFromToStopFolderWithStopOnlyWhileRunning)
{
    EXPECT_EQ(GetFocus(), form->btn1.Handle());
    const auto walk = [this] {
        // The list begins with the control that has the focus now, so seven Tabs give eight
        // entries. That is more than the five stops, so the wrap back to the first is covered too.
        std::vector<HWND> order{GetFocus()};
        for (int i = 0; i < 7; ++i) {
            PressKey(Window(), VK_TAB);
            order.push_back(GetFocus());
        }
        return order;
    };
    const HWND start = form->btn1.Handle(), log = form->JvMemo1.Handle(), from = form->se1.Handle(),
               to = form->se2.Handle(), stop = form->btn2.Handle(), folder = form->JvDirectoryEdit1.Handle();
    // The disabled Stop is passed over, and so is the folder button, which has no tab stop. The
    // walk ends on From, three stops into its second round.
    EXPECT_EQ(walk(), (std::vector<HWND>{start, log, from, to, folder, start, log, from}));
    form->SetRunning(true);
    // Sets the starting point explicitly, whatever SetRunning has done to the focus. Start is now
    // the one passed over, and Stop comes between To and the folder.
    SetFocus(from);
    EXPECT_EQ(walk(), (std::vector<HWND>{from, to, stop, folder, log, from, to, stop}));
}

TEST_F(MainWindowTest, StartsIdleWithItsDefaults)
{
    EXPECT_TRUE(IsWindowEnabled(form->btn1.Handle()));
    EXPECT_FALSE(IsWindowEnabled(form->btn2.Handle()));
    EXPECT_EQ(TextOf(form->btn1.Handle()), L"Start");
    EXPECT_EQ(TextOf(form->btn2.Handle()), L"Stop");
    EXPECT_EQ(TextOf(form->lbl1.Handle()), L"Appid from");
    EXPECT_EQ(TextOf(form->lbl2.Handle()), L"to");
    EXPECT_EQ(TextOf(form->se1.Handle()), L"1");
    EXPECT_EQ(TextOf(form->se2.Handle()), L"999999");
    EXPECT_EQ(form->ReadFrom(), 1);
    EXPECT_EQ(form->ReadTo(), 999999);
    EXPECT_EQ(SendMessageW(form->JvProgressBar1.Handle(), PBM_GETPOS, 0, 0), 0);
    // TRUE asks for the low limit of the range, FALSE for the high one.
    EXPECT_EQ(SendMessageW(form->JvProgressBar1.Handle(), PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(form->JvProgressBar1.Handle(), PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_TRUE(GetWindowLongW(form->JvProgressBar1.Handle(), GWL_STYLE) & PBS_SMOOTH);
    EXPECT_TRUE(form->Image1.Picture().Empty());
    EXPECT_EQ(form->JvMemo1.Text(), u"");
}

TEST_F(MainWindowTest, TheFolderIsImagesBesideTheProgram)
{
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring expected(program);
    // The + 1 keeps the backslash: "C:\app\test.exe" becomes "C:\app\" and then "C:\app\Images".
    expected = expected.substr(0, expected.find_last_of(L'\\') + 1) + L"Images";
    EXPECT_EQ(form->JvDirectoryEdit1.Text(), expected);
    EXPECT_EQ(form->ReadFolder(), Utf8Of(expected));
    // Shown from its start.
    DWORD start = 1, end = 1;
    // Both variables start at 1, so the zeros below have to come from the field. With the caret at
    // 0 a long path shows its beginning and not its end.
    SendMessageW(form->JvDirectoryEdit1.Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
}

TEST_F(MainWindowTest, EnterAndSpacePressTheFocusedButton)
{
    // From above To: the run ends in its first step, and Stop reports.
    SetWindowTextW(form->se1.Handle(), L"10");
    // From 10 to 5 holds no number, so the run has nothing to fetch.
    SetWindowTextW(form->se2.Handle(), L"5");
    SetFocus(form->btn1.Handle());
    EXPECT_TRUE(GetWindowLongW(form->btn1.Handle(), GWL_STYLE) & BS_DEFPUSHBUTTON);
    PressKey(Window(), VK_RETURN);
    EXPECT_FALSE(IsWindowEnabled(form->btn1.Handle()));
    // Space goes to whatever has the focus, so the rest makes sense only if pressing Start has
    // moved it to Stop.
    ASSERT_EQ(GetFocus(), form->btn2.Handle());
    EXPECT_TRUE(GetWindowLongW(form->btn2.Handle(), GWL_STYLE) & BS_DEFPUSHBUTTON);
    // The default style moves along with the focus and is not left behind on Start, so Enter has
    // one target.
    EXPECT_FALSE(GetWindowLongW(form->btn1.Handle(), GWL_STYLE) & BS_DEFPUSHBUTTON);
    PressKey(Window(), VK_SPACE);
    EXPECT_TRUE(IsWindowEnabled(form->btn1.Handle()));
    EXPECT_FALSE(IsWindowEnabled(form->btn2.Handle()));
    // Only the fixed words are looked for, not the whole text of the log.
    EXPECT_NE(form->JvMemo1.Text().find(u"Downloading stopped with"), std::u16string::npos);
}

}  // namespace
