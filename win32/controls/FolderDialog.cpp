#include "FolderDialog.h"

#include <memory>

#include <shlobj.h>

namespace {

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct ItemListFree {
    void operator()(ITEMIDLIST* list) const noexcept { CoTaskMemFree(list); }
};

int CALLBACK OnDialogEvent(HWND dialog, UINT event, LPARAM, LPARAM start)
{
    if (event == BFFM_INITIALIZED)
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

}  // namespace

std::wstring FolderDialogStart(std::wstring_view fieldText, std::wstring_view lastChosen)
{
    const std::wstring named(fieldText.empty() ? lastChosen : fieldText);
    if (named.empty() || !IsFolder(named))
        return L"\\";
    return named;
}

std::optional<std::wstring> AskForFolder(HWND owner, const std::wstring& start)
{
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    info.lpfn = &OnDialogEvent;
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    const std::unique_ptr<ITEMIDLIST, ItemListFree> chosen(SHBrowseForFolderW(&info));
    if (!chosen)
        return std::nullopt;
    // A long path has more than MAX_PATH characters: asked for with room to spare.
    std::wstring path(32768, L'\0');
    if (!SHGetPathFromIDListEx(chosen.get(), path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT))
        return std::nullopt;
    path.resize(wcslen(path.c_str()));
    return path;
}
