// The program keeps nothing between starts: its life in short (the window
// opens, a folder is typed, chosen in the system's dialog and dropped, a run
// starts and stops, the window closes) leaves the user's registry and folders
// as they were.
#include <map>
#include <string>
#include <vector>

#include <windows.h>
#include <shlobj.h>

#include "WideText.h"
#include "WindowTestKit.h"

namespace {

// Every key and value under key, as "path\name=type:bytes", wine's own keys
// left out (the system's settings are wine's to change whenever it likes),
// and the classes, which the registry shows merged with the machine's.
void ReadKey(HKEY key, const std::wstring& path, std::map<std::wstring, std::wstring>& into)
{
    if (path == L"Software\\Wine" || path == L"Software\\Classes")
        return;
    into[path + L"\\"] = L"key";
    wchar_t name[16384];
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(std::size(name));
        DWORD dataLength = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &dataLength) != ERROR_SUCCESS)
            break;
        into[path + L"\\" + std::wstring(name, nameLength)] =
            std::to_wstring(type) + L":" + std::wstring(data.begin(), data.begin() + dataLength);
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(std::size(name));
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::wstring sub(name, nameLength);
        // The 32-bit view of the same keys, which would lead back here.
        if (sub == L"Wow6432Node")
            continue;
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS)
            continue;
        ReadKey(child, path.empty() ? sub : path + L"\\" + sub, into);
        RegCloseKey(child);
    }
}

std::wstring TemporaryFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    std::wstring folder(path, length);
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Every file and folder in folder, with its size and last write; and below it
// when deep.
void ReadFolder(const std::wstring& folder, std::map<std::wstring, std::wstring>& into, bool deep = true)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        into[path] = std::to_wstring(found.nFileSizeLow) + L"@" + std::to_wstring(found.ftLastWriteTime.dwLowDateTime);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            into[path] = L"folder";
            // A link (wine links the user's templates, documents and desktop
            // to the home folder, which holds anything) is not followed.
            // Nor the temporary files' folder, which the other tests running
            // beside this one use.
            if (deep && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !SameFolder(path, TemporaryFolder()))
                ReadFolder(path, into);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::wstring KnownFolder(int which)
{
    wchar_t path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, which, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// What the program could have kept: the user's registry, the roaming and the
// local application data, the user's own folder (its entries only) and the
// program's own folder.
std::map<std::wstring, std::wstring> WhatIsKept()
{
    std::map<std::wstring, std::wstring> kept;
    ReadKey(HKEY_CURRENT_USER, L"", kept);
    for (const int folder : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA})
        ReadFolder(KnownFolder(folder), kept);
    ReadFolder(KnownFolder(CSIDL_PROFILE), kept, false);
    ReadFolder(ProgramFolder(), kept);
    return kept;
}

TEST(NothingKept, AProgramsLifeLeavesTheRegistryAndTheFoldersAsTheyWere)
{
    const std::map<std::wstring, std::wstring> before = WhatIsKept();
    {
        TForm1 form(GetModuleHandleW(nullptr));
        Form1 = &form;
        const HWND window = form.Handle();
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        PumpMessages();
        // Typed, with the system's completion offering folders.
        SetFocus(form.JvDirectoryEdit1.Handle());
        for (const wchar_t c : std::wstring(L"C:\\win"))
            TypeCharacter(window, c);
        PumpMessages();
        // Chosen in the system's dialog.
        {
            const FolderDialogOk ok(window);
            form.JvDirectoryEdit1.Browse();
        }
        // A run that logs nothing (From above To), then Stop.
        SetWindowTextW(form.se1.Handle(), L"10");
        SetWindowTextW(form.se2.Handle(), L"5");
        SendMessageW(form.btn1.Handle(), BM_CLICK, 0, 0);
        PumpMessages();
        SendMessageW(form.btn2.Handle(), BM_CLICK, 0, 0);
        PumpMessages();
        const std::u16string log = form.JvMemo1.Text();
        EXPECT_EQ(log.rfind(u"Downloading stopped with ", 0), 0u);
        SendMessageW(window, WM_CLOSE, 0, 0);
        PumpMessages();
        EXPECT_FALSE(IsWindow(window));
        Form1 = nullptr;
    }
    const std::map<std::wstring, std::wstring> after = WhatIsKept();
    std::vector<std::wstring> changed;
    for (const auto& [place, what] : after)
        if (const auto it = before.find(place); it == before.end() || it->second != what)
            changed.push_back(place);
    for (const auto& [place, what] : before)
        if (after.find(place) == after.end())
            changed.push_back(place + L" (gone)");
    std::string said;
    for (const std::wstring& place : changed)
        said += Utf8Of(place) + "\n";
    EXPECT_TRUE(changed.empty()) << "changed by the program's life:\n" << said;
}

}  // namespace
