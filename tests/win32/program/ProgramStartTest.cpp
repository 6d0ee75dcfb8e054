// The program itself, as a user starts it: its window opens with its caption,
// its fixed frame and client size and the default folder beside the program;
// a screen reader in another process reads each control's name and role;
// closing it ends the program, with nothing left running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>
#include <ole2.h>
#include <oleacc.h>

namespace {

// A handle closed at the end of its scope.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ != nullptr)
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

std::wstring Environment(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? value : L"";
}

std::wstring TextOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

struct Search {
    DWORD process;
    HWND found = nullptr;
};

BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.process || !IsWindowVisible(window))
        return TRUE;
    search.found = window;
    return FALSE;
}

// The top-level window of process with the caption given, or null.
HWND WindowOf(DWORD process, const std::wstring& caption)
{
    Search search{process};
    EnumWindows(&FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr && TextOf(search.found) == caption ? search.found : nullptr;
}

// A control's text as the control itself holds it: asked for, since
// GetWindowText gives another process's controls only their caption.
std::wstring AskedText(HWND control)
{
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    return std::wstring(text, static_cast<std::size_t>(copied));
}

BOOL CALLBACK CollectText(HWND child, LPARAM context)
{
    reinterpret_cast<std::vector<std::wstring>*>(context)->push_back(AskedText(child));
    return TRUE;
}

// The texts of window's children.
std::vector<std::wstring> ChildTexts(HWND window)
{
    std::vector<std::wstring> texts;
    EnumChildWindows(window, &CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM context)
{
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
    return TRUE;
}

// What a screen reader in another process reads of each of window's
// controls: its name and role, as "name/role".
std::vector<std::wstring> AccessibleControls(HWND window)
{
    std::vector<HWND> children;
    EnumChildWindows(window, &CollectChild, reinterpret_cast<LPARAM>(&children));
    std::vector<std::wstring> read;
    for (const HWND child : children) {
        IAccessible* object = nullptr;
        if (FAILED(AccessibleObjectFromWindow(child, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                              reinterpret_cast<void**>(&object))) ||
            object == nullptr)
            continue;
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        std::wstring said;
        if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr)
            said.assign(name, SysStringLen(name));
        SysFreeString(name);
        VARIANT role{};
        if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4)
            said += L"/" + std::to_wstring(role.lVal);
        object->Release();
        read.push_back(said);
    }
    return read;
}

TEST(ProgramStart, OpensItsWindowAndEndsWhenItCloses)
{
    const std::wstring program = Environment(L"ORRINDALE_PROGRAM");
    ASSERT_FALSE(program.empty()) << "ORRINDALE_PROGRAM names the program";
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started))
        << GetLastError();
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);

    HWND window = nullptr;
    for (int i = 0; i < 400 && window == nullptr; ++i) {
        window = WindowOf(started.dwProcessId, L"Orrindale by Wexley ");
        if (window == nullptr)
            Sleep(25);
    }
    ASSERT_NE(window, nullptr) << "no window captioned \"Orrindale by Wexley \"";

    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 864);
    EXPECT_EQ(client.bottom, 263);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    // The folder field names the folder Images beside the program.
    // The program's own name for its folder has backslashes whatever the path
    // it was started by.
    std::wstring images = program.substr(0, program.find_last_of(L"\\/") + 1) + L"Images";
    for (wchar_t& c : images)
        if (c == L'/')
            c = L'\\';
    bool named = false;
    for (const std::wstring& text : ChildTexts(window))
        named = named || CompareStringOrdinal(text.c_str(), -1, images.c_str(), -1, TRUE) == CSTR_EQUAL;
    EXPECT_TRUE(named) << "no control holds the folder beside the program";

    // A screen reader's names and roles, read from this process.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const std::vector<std::wstring> controls = AccessibleControls(window);
    CoUninitialize();
    for (const std::wstring& expected :
         {L"Start/" + std::to_wstring(ROLE_SYSTEM_PUSHBUTTON), L"Stop/" + std::to_wstring(ROLE_SYSTEM_PUSHBUTTON),
          L"Log/" + std::to_wstring(ROLE_SYSTEM_TEXT), L"Appid from/" + std::to_wstring(ROLE_SYSTEM_TEXT),
          L"Appid to/" + std::to_wstring(ROLE_SYSTEM_TEXT), L"Target folder/" + std::to_wstring(ROLE_SYSTEM_TEXT),
          L"Progress/" + std::to_wstring(ROLE_SYSTEM_PROGRESSBAR), L"Preview/" + std::to_wstring(ROLE_SYSTEM_GRAPHIC)}) {
        bool found = false;
        for (const std::wstring& control : controls)
            found = found || control == expected;
        std::string said;
        for (const std::wstring& control : controls)
            said += " [" + std::string(control.begin(), control.end()) + "]";
        EXPECT_TRUE(found) << std::string(expected.begin(), expected.end()) << " among" << said;
    }

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.Get(), 10000), WAIT_OBJECT_0) << "the program did not end";
    DWORD status = 1;
    GetExitCodeProcess(process.Get(), &status);
    EXPECT_EQ(status, 0u);
}

}  // namespace
