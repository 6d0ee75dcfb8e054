#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

#include "AccessibleAnnotation.h"
#include "SpinEditRules.h"
#include "WindowSubclass.h"

// A range box: a one-line text field and two small arrows at its right end,
// under SpinEditRules: typing takes digits, signs and the decimal separator,
// at most six characters; Up, Down and the arrows step by one, pulled into
// range; leaving the box for another control pulls an out-of-range number to
// its bound; the mouse wheel never changes it. Its value is what its text
// reads as.
class SpinEdit {
public:
    SpinEdit(HWND parent, int controlId, int arrowsId, std::int32_t minimum, std::int32_t maximum,
             std::int32_t value, std::wstring accessibleName, const RECT& place);
    SpinEdit(const SpinEdit&) = delete;
    SpinEdit& operator=(const SpinEdit&) = delete;

    // The text field, which has the focus and the text.
    HWND Handle() const noexcept { return edit_; }
    // The arrows beside it.
    HWND Arrows() const noexcept { return arrows_; }

    std::int32_t Value() const;
    const SpinEditRules& Rules() const noexcept { return rules_; }
    // Moves it to place: the field and its arrows together.
    void Place(const RECT& place);
    // Steps the value by steps, pulled into range, and selects it, as the
    // arrow keys and arrow buttons do.
    void Step(int steps);

    // The window's WM_NOTIFY from the arrows (UDN_DELTAPOS): stepped here,
    // the arrows' own position kept.
    LRESULT OnArrowsNotify(const NMHDR& header);
    // The window's WM_COMMAND from the field: a refusal at the length limit.
    void OnCommand(WORD code);

private:
    std::optional<LRESULT> EditMessage(UINT message, WPARAM wParam, LPARAM lParam);

    SpinEditRules rules_;
    std::shared_ptr<AccessibleAnnotation> accessible_;
    HWND edit_;
    HWND arrows_;
    WindowSubclass editSubclass_;
    WindowSubclass arrowsSubclass_;
};
