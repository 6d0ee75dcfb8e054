#include "LogView.h"

#include <vector>

#include "LogDocument.h"

// A first stand-in: the text without a view of it.
struct LogView::State {
    HWND handle = nullptr;
    std::vector<std::string> lines;
};

LogView::LogView(HWND parent, int controlId, const RECT& place) : state_(std::make_unique<State>())
{
    state_->handle = CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, place.left,
                                     place.top, place.right - place.left, place.bottom - place.top, parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)),
                                     GetModuleHandleW(nullptr), nullptr);
}

LogView::~LogView() = default;

HWND LogView::Handle() const noexcept
{
    return state_->handle;
}

void LogView::AppendLine(std::string_view utf8)
{
    state_->lines.emplace_back(utf8);
}

std::u16string LogView::Text() const
{
    std::u16string text;
    for (const std::string& line : state_->lines) {
        if (!text.empty())
            text += u'\n';
        for (const char c : line)
            text += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return text;
}
