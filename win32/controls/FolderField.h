#pragma once
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

#include "AccessibleAnnotation.h"
#include "GdiObject.h"
#include "WindowSubclass.h"

// The folder field: a one-line text field with a small button carrying a
// folder picture at its right end. Typing is offered the matching folders
// (the shell's auto-complete); a paste keeps only its first line; files or
// folders dropped on it from the shell set it to the first one's folder. The
// button, or Alt+Down in the field, opens the folder dialog. The button takes
// no focus, as a button inside a text field does not.
class FolderField {
public:
    FolderField(HWND parent, int controlId, int buttonId, const RECT& place);
    FolderField(const FolderField&) = delete;
    FolderField& operator=(const FolderField&) = delete;

    // The text field.
    HWND Handle() const noexcept { return edit_; }
    HWND BrowseButton() const noexcept { return button_; }

    std::wstring Text() const;
    // Shows text from its start, as the field shows a folder it is given.
    void SetText(const std::wstring& text);
    void Place(const RECT& place);

    // Opens the folder dialog at FolderDialogStart; OK puts the folder in.
    void Browse();
    // What a drop of shell items (WM_DROPFILES) sets the field to; it takes
    // the drop (DragFinish).
    void Drop(HDROP drop);

    // The dialog itself, replaceable so that the field's part of browsing can
    // be driven without one; the system's by default.
    std::function<std::optional<std::wstring>(HWND owner, const std::wstring& start)> askForFolder;

private:
    std::optional<LRESULT> EditMessage(UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> ButtonMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void PasteFirstLine();
    void PaintButton(HDC dc);

    std::shared_ptr<AccessibleAnnotation> accessible_;
    std::shared_ptr<AccessibleAnnotation> buttonAccessible_;
    std::wstring lastChosen_;
    HWND edit_;
    HWND button_;
    WindowSubclass editSubclass_;
    WindowSubclass buttonSubclass_;
    bool pressed_ = false;   // the mouse went down on the button and is over it
    bool tracking_ = false;  // the button has the mouse captured
};
