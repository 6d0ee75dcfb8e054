#include "WindowTestKit.h"

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>
#include <ole2.h>

#include "WideText.h"

namespace {

// COM and the common controls, as the program sets them up.
class WindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS;
        ASSERT_TRUE(InitCommonControlsEx(&controls));
    }
    void TearDown() override { OleUninitialize(); }
};

// GoogleTest owns the environment.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

std::wstring TakeText(BSTR text)
{
    std::wstring taken = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return taken;
}

void Deliver(HWND form, MSG message)
{
    if (IsDialogMessageW(form, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

HWND dialogOwner = nullptr;

void CALLBACK PressOkInTheDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    const HWND dialog = FindWindowW(L"#32770", nullptr);
    if (dialog == nullptr || GetWindow(dialog, GW_OWNER) != dialogOwner)
        return;
    KillTimer(nullptr, timer);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

}  // namespace

FolderDialogOk::FolderDialogOk(HWND owner)
{
    dialogOwner = owner;
    timer_ = SetTimer(nullptr, 0, 50, &PressOkInTheDialog);
}

FolderDialogOk::~FolderDialogOk()
{
    KillTimer(nullptr, timer_);
}

void FormTest::SetUp()
{
    form = std::make_unique<TForm1>(GetModuleHandleW(nullptr));
    Form1 = form.get();
    ShowWindow(Window(), SW_SHOW);
    SetForegroundWindow(Window());
    UpdateWindow(Window());
    PumpMessages();
}

void FormTest::TearDown()
{
    Form1 = nullptr;
    form.reset();
    PumpMessages();
}

void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

RECT PlaceInWindow(HWND control)
{
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetAncestor(control, GA_ROOT), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::wstring TextOf(HWND control)
{
    return WindowText(control);
}

void PressKey(HWND form, UINT virtualKey, bool alt)
{
    const HWND focus = GetFocus();
    MSG down{focus,      static_cast<UINT>(alt ? WM_SYSKEYDOWN : WM_KEYDOWN),
             virtualKey, static_cast<LPARAM>(alt ? (1 | (1 << 29)) : 1),
             0,          {}};
    Deliver(form, down);
    PumpMessages();
    MSG up{GetFocus(), static_cast<UINT>(alt ? WM_SYSKEYUP : WM_KEYUP),
           virtualKey, static_cast<LPARAM>(1 | (1u << 30) | (1u << 31)),
           0,          {}};
    Deliver(form, up);
    PumpMessages();
}

void TypeCharacter(HWND form, wchar_t c)
{
    Deliver(form, MSG{GetFocus(), WM_CHAR, static_cast<WPARAM>(c), 1, 0, {}});
    PumpMessages();
}

AccessibleReading ReadAccessible(HWND control)
{
    AccessibleReading reading;
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&object))) ||
        object == nullptr)
        return reading;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (SUCCEEDED(object->get_accName(self, &text)))
        reading.name = TakeText(text);
    VARIANT role{};
    if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4)
        reading.role = role.lVal;
    text = nullptr;
    if (SUCCEEDED(object->get_accDescription(self, &text)))
        reading.description = TakeText(text);
    object->Release();
    return reading;
}
