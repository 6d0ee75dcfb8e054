#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

// Where the folder dialog opens: at the folder the field names, or, when the
// field is empty, the one last chosen in it; at the root ("\") when that is
// empty or no folder.
std::wstring FolderDialogStart(std::wstring_view fieldText, std::wstring_view lastChosen);

// The system's browse-for-folder dialog, its newer style (resizable, with a
// button that makes a folder), file-system folders only, opened at start.
// The chosen folder's path, nothing on Cancel. COM must be set up on the
// thread (OleInitialize).
std::optional<std::wstring> AskForFolder(HWND owner, const std::wstring& start);
