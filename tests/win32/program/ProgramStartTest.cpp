// The program itself, as a user starts it: its window opens with its caption,
// its fixed frame and client size and the default folder beside the program;
// closing it ends the program, with nothing left running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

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

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.Get(), 10000), WAIT_OBJECT_0) << "the program did not end";
    DWORD status = 1;
    GetExitCodeProcess(process.Get(), &status);
    EXPECT_EQ(status, 0u);
}

}  // namespace
