// The range boxes as the user types, steps and leaves them.
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "WindowTestKit.h"

namespace {

class SpinEditTest : public FormTest {
protected:
    void Enter(SpinEdit& box, const std::wstring& text)
    {
        SetFocus(box.Handle());
        SetWindowTextW(box.Handle(), text.c_str());
        SendMessageW(box.Handle(), EM_SETSEL, text.size(), text.size());
    }
};

TEST_F(SpinEditTest, TypingTakesDigitsSignsAndTheSeparatorOnly)
{
    wchar_t separator[5] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 5);
    struct Case {
        wchar_t typed;
        bool taken;
    };
    const std::vector<Case> cases = {
        {L'7', true},  {L'0', true},  {L'+', true},  {L'-', true},       {separator[0], true}, {L'a', false},
        {L' ', false}, {L'e', false}, {L'/', false}, {L'\x00e9', false}, {L'\r', false},
    };
    for (const Case& c : cases) {
        Enter(form->se1, L"12");
        TypeCharacter(Window(), c.typed);
        EXPECT_EQ(TextOf(form->se1.Handle()), c.taken ? std::wstring(L"12") + c.typed : L"12")
            << "character " << static_cast<int>(c.typed);
    }
    // Backspace and the clipboard's keys are the field's own.
    Enter(form->se1, L"123");
    TypeCharacter(Window(), L'\b');
    EXPECT_EQ(TextOf(form->se1.Handle()), L"12");
}

TEST_F(SpinEditTest, EnterInABoxIsRefusedAndPressesNoButton)
{
    SetWindowTextW(form->se2.Handle(), L"5");
    Enter(form->se1, L"10");
    PressKey(Window(), VK_RETURN);
    TypeCharacter(Window(), L'\r');
    EXPECT_TRUE(IsWindowEnabled(form->btn1.Handle()));
    EXPECT_EQ(TextOf(form->se1.Handle()), L"10");
    EXPECT_EQ(GetFocus(), form->se1.Handle());
}

TEST_F(SpinEditTest, HoldsSixCharactersTypedOrPasted)
{
    Enter(form->se1, L"12345");
    TypeCharacter(Window(), L'6');
    TypeCharacter(Window(), L'7');
    EXPECT_EQ(TextOf(form->se1.Handle()), L"123456");
    Enter(form->se2, L"");
    SendMessageW(form->se2.Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"98765432"));
    EXPECT_EQ(TextOf(form->se2.Handle()), L"987654");
}

TEST_F(SpinEditTest, UpDownAndTheArrowsStepByOnePulledIntoRange)
{
    struct Case {
        const wchar_t* text;
        int steps;  // +1 up, -1 down
        const wchar_t* after;
    };
    // From: 1..999998.
    const std::vector<Case> cases = {
        {L"5", 1, L"6"},    {L"5", -1, L"4"},           {L"1", -1, L"1"}, {L"999998", 1, L"999998"}, {L"0", 1, L"1"},
        {L"-40", -1, L"1"}, {L"999999", -1, L"999998"}, {L"", 1, L"2"},   {L"abc", -1, L"1"},
    };
    for (const Case& c : cases) {
        Enter(form->se1, c.text);
        PressKey(Window(), c.steps > 0 ? VK_UP : VK_DOWN);
        EXPECT_EQ(TextOf(form->se1.Handle()), c.after) << "key on " << std::string(c.text, c.text + wcslen(c.text));
        // The arrow buttons: the up-down control's notification, as a click sends it.
        Enter(form->se1, c.text);
        SetFocus(form->btn1.Handle());
        SetWindowTextW(form->se1.Handle(), c.text);
        NMUPDOWN click{};
        click.hdr.hwndFrom = form->se1.Arrows();
        click.hdr.idFrom = GetDlgCtrlID(form->se1.Arrows());
        click.hdr.code = UDN_DELTAPOS;
        click.iPos = 1;
        click.iDelta = c.steps;
        EXPECT_NE(SendMessageW(Window(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click)), 0);
        EXPECT_EQ(TextOf(form->se1.Handle()), c.after) << "arrow on " << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(GetFocus(), form->se1.Handle());
    }
    // The arrows' own position never moves, so neither end greys one out.
    EXPECT_EQ(SendMessageW(form->se1.Arrows(), UDM_GETPOS32, 0, 0), 1);
}

TEST_F(SpinEditTest, TheMouseWheelNeverChangesABox)
{
    Enter(form->se2, L"500");
    for (const HWND over : {form->se2.Handle(), form->se2.Arrows()}) {
        SendMessageW(over, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
        SendMessageW(over, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
        SendMessageW(over, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
        PumpMessages();
        EXPECT_EQ(TextOf(form->se2.Handle()), L"500");
    }
}

TEST_F(SpinEditTest, LeavingForAnotherControlPullsAnOutOfRangeNumberToItsBound)
{
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> from = {
        {L"0", L"1"}, {L"-5", L"1"}, {L"999999", L"999998"}, {L"42", L"42"}, {L"", L""}, {L"-", L"-"}, {L"+7", L"+7"},
    };
    for (const auto& [text, after] : from) {
        Enter(form->se1, text);
        SetFocus(form->se2.Handle());
        EXPECT_EQ(TextOf(form->se1.Handle()), after);
    }
    Enter(form->se2, L"1");
    SetFocus(form->btn1.Handle());
    EXPECT_EQ(TextOf(form->se2.Handle()), L"2");
}

TEST_F(SpinEditTest, TypingZeroThenClickingStartReadsOne)
{
    SetWindowTextW(form->se2.Handle(), L"0");  // the run ends at once: From above To
    Enter(form->se1, L"0");
    // A click focuses the button before it is pressed.
    SetFocus(form->btn1.Handle());
    SendMessageW(form->btn1.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(TextOf(form->se1.Handle()), L"1");
    EXPECT_EQ(form->ReadFrom(), 1);
}

TEST_F(SpinEditTest, AValueIsWhatTheTextReadsAsOrTheMinimum)
{
    struct Case {
        const wchar_t* text;
        std::int32_t from;
        std::int32_t to;
    };
    const std::vector<Case> cases = {
        {L"123", 123, 123}, {L"", 1, 2}, {L"-", 1, 2}, {L"+", 1, 2}, {L"0", 0, 0}, {L"-12", -12, -12}, {L"1,5", 1, 2},
    };
    for (const Case& c : cases) {
        SetWindowTextW(form->se1.Handle(), c.text);
        SetWindowTextW(form->se2.Handle(), c.text);
        EXPECT_EQ(form->ReadFrom(), c.from);
        EXPECT_EQ(form->ReadTo(), c.to);
    }
}

}  // namespace
