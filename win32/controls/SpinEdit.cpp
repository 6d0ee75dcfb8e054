#include "SpinEdit.h"

#include <algorithm>

#include <commctrl.h>

#include "ChildWindow.h"
#include "WideText.h"

namespace {

// The user's decimal separator, or 0 when it is not a single character.
char16_t DecimalSeparator()
{
    wchar_t separator[5] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 5) != 2)
        return 0;
    return static_cast<char16_t>(separator[0]);
}

// The arrows' width: the system's scroll-arrow width, as the up-down control
// takes it for UDS_ALIGNRIGHT.
int ArrowsWidth(const RECT& place)
{
    const int height = place.bottom - place.top;
    return std::max(GetSystemMetrics(SM_CXVSCROLL), height * 17 / 22);
}

}  // namespace

SpinEdit::SpinEdit(HWND parent, int controlId, int arrowsId, std::int32_t minimum, std::int32_t maximum,
                   std::int32_t value, std::wstring accessibleName, const RECT& place)
    : rules_(minimum, maximum),
      accessible_(std::make_shared<AccessibleAnnotation>()),
      edit_(MakeChildWindow(WS_EX_CLIENTEDGE, L"EDIT", WideOfU16(rules_.TextOf(value)),
                            WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, place, parent, controlId)),
      // Not UDS_SETBUDDYINT nor UDS_ARROWKEYS: the rules step the text, and
      // no buddy, so that the arrows do not take the field's wheel.
      arrows_(MakeChildWindow(0, UPDOWN_CLASSW, L"", UDS_NOTHOUSANDS, place, parent, arrowsId)),
      editSubclass_(edit_,
                    [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
                        return EditMessage(message, wParam, lParam);
                    }),
      arrowsSubclass_(arrows_, [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
          // The wheel over the arrows scrolls whatever is behind them.
          if (message == WM_MOUSEWHEEL)
              return SendMessageW(GetParent(window), message, wParam, lParam);
          return std::nullopt;
      })
{
    accessible_->name = std::move(accessibleName);
    SendMessageW(edit_, EM_LIMITTEXT, SpinEditRules::kMaxLength, 0);
    // A position in the middle of a range of three, never moved (see
    // OnArrowsNotify): neither arrow ever reaches an end and greys out.
    SendMessageW(arrows_, UDM_SETRANGE32, 0, 2);
    SendMessageW(arrows_, UDM_SETPOS32, 0, 1);
    Place(place);
}

std::int32_t SpinEdit::Value() const
{
    return rules_.ValueOf(U16Of(WindowText(edit_)));
}

void SpinEdit::Place(const RECT& place)
{
    const int arrows = ArrowsWidth(place);
    MoveChildWindow(edit_, RECT{place.left, place.top, place.right - arrows, place.bottom});
    MoveChildWindow(arrows_, RECT{place.right - arrows, place.top, place.right, place.bottom});
}

void SpinEdit::Step(int steps)
{
    const std::u16string text = rules_.TextOf(rules_.Stepped(U16Of(WindowText(edit_)), steps));
    SetWindowTextW(edit_, WideOfU16(text).c_str());
    SendMessageW(edit_, EM_SETSEL, 0, -1);
}

LRESULT SpinEdit::OnArrowsNotify(const NMHDR& header)
{
    if (header.code != UDN_DELTAPOS)
        return 0;
    const auto& delta = reinterpret_cast<const NMUPDOWN&>(header);
    // A press of an arrow steps the box it belongs to, which takes the focus
    // as a click into it would: leaving the other box pulls it into range.
    if (GetFocus() != edit_)
        SetFocus(edit_);
    Step(delta.iDelta > 0 ? 1 : -1);
    return 1;  // the arrows' own position stays
}

void SpinEdit::OnCommand(WORD code)
{
    // A character past the length, typed or pasted, is refused like Enter.
    if (code == EN_MAXTEXT)
        MessageBeep(MB_OK);
}

std::optional<LRESULT> SpinEdit::EditMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE: {
        // Enter is the box's to refuse, not the dialog manager's to press a
        // button with.
        const auto* keyMessage = reinterpret_cast<const MSG*>(lParam);
        if (keyMessage != nullptr && keyMessage->message == WM_KEYDOWN && keyMessage->wParam == VK_RETURN)
            return DefSubclassProc(edit_, message, wParam, lParam) | DLGC_WANTMESSAGE;
        return std::nullopt;
    }
    case WM_KEYDOWN: {
        SpinEditRules::Key key = SpinEditRules::Key::Other;
        if (wParam == VK_UP)
            key = SpinEditRules::Key::Up;
        else if (wParam == VK_DOWN)
            key = SpinEditRules::Key::Down;
        else if (wParam == VK_PRIOR)
            key = SpinEditRules::Key::PageUp;
        else if (wParam == VK_NEXT)
            key = SpinEditRules::Key::PageDown;
        else
            return std::nullopt;  // typing comes as WM_CHAR, Enter's refusal with it
        switch (SpinEditRules::ForKey(key, u"", DecimalSeparator())) {
        case SpinEditRules::KeyOutcome::StepUp: Step(1); return 0;
        case SpinEditRules::KeyOutcome::StepDown: Step(-1); return 0;
        case SpinEditRules::KeyOutcome::Refuse: MessageBeep(MB_OK); return 0;
        case SpinEditRules::KeyOutcome::LeaveToWindow: return 0;
        case SpinEditRules::KeyOutcome::Edit: return std::nullopt;
        }
        return std::nullopt;
    }
    case WM_CHAR: {
        const auto c = static_cast<char16_t>(wParam);
        const bool enter = c == u'\r' || c == u'\n';
        // Control characters (Backspace, Ctrl+C, Ctrl+V, ...) type nothing.
        const std::u16string typed = (c < 0x20 || c == 0x7f) ? std::u16string() : std::u16string(1, c);
        const SpinEditRules::Key key = enter ? SpinEditRules::Key::Enter : SpinEditRules::Key::Other;
        if (SpinEditRules::ForKey(key, typed, DecimalSeparator()) == SpinEditRules::KeyOutcome::Refuse) {
            MessageBeep(MB_OK);
            return 0;
        }
        return std::nullopt;
    }
    case WM_KILLFOCUS: {
        // Leaving for another control of this window: the moment an
        // out-of-range number is corrected, before that control (a button
        // being clicked) acts. Another window taking the focus is no leaving.
        const auto next = reinterpret_cast<HWND>(wParam);
        if (next != nullptr && GetAncestor(next, GA_ROOT) == GetAncestor(edit_, GA_ROOT)) {
            if (const auto pulled = rules_.OnLeaving(U16Of(WindowText(edit_))))
                SetWindowTextW(edit_, WideOfU16(*pulled).c_str());
        }
        return std::nullopt;
    }
    case WM_GETOBJECT: return AnswerGetObject(edit_, wParam, lParam, accessible_);
    default: return std::nullopt;
    }
}
