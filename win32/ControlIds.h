#pragma once

// The window's control ids, as WM_COMMAND and WM_NOTIFY name them. They start
// above the dialog manager's own (IDOK, IDCANCEL, ...): IsDialogMessage sends
// IDOK for an Enter that no button takes, and that must press nothing.
namespace ControlId {
inline constexpr int kStart = 100;  // btn1
inline constexpr int kLog = 101;    // JvMemo1
inline constexpr int kFrom = 102;   // se1
inline constexpr int kFromArrows = 103;
inline constexpr int kTo = 104;  // se2
inline constexpr int kToArrows = 105;
inline constexpr int kStop = 106;    // btn2
inline constexpr int kFolder = 107;  // JvDirectoryEdit1
inline constexpr int kFolderButton = 108;
inline constexpr int kPreview = 109;   // Image1
inline constexpr int kProgress = 110;  // JvProgressBar1
inline constexpr int kFromLabel = 111;  // lbl1
inline constexpr int kToLabel = 112;    // lbl2
}  // namespace ControlId
