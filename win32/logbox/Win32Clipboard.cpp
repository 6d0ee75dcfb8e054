#include "Win32Clipboard.h"

#include <cstring>
#include <utility>

namespace {

// The clipboard open for the while of a scope.
class OpenClipboardScope {
public:
    explicit OpenClipboardScope(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
    ~OpenClipboardScope()
    {
        if (open_)
            CloseClipboard();
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_;
};

// Global memory that is freed unless the clipboard took it.
class GlobalBlock {
public:
    explicit GlobalBlock(std::size_t bytes) : memory_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
    ~GlobalBlock()
    {
        if (memory_)
            GlobalFree(memory_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    HGLOBAL get() const { return memory_; }
    HGLOBAL release() { return std::exchange(memory_, nullptr); }

private:
    HGLOBAL memory_;
};

}  // namespace

namespace Win32Clipboard {

bool SetText(HWND owner, std::u16string_view text)
{
    std::u16string crlf;
    crlf.reserve(text.size() + text.size() / 16 + 1);
    for (const char16_t c : text) {
        if (c == u'\n')
            crlf += u'\r';
        crlf += c;
    }
    GlobalBlock block((crlf.size() + 1) * sizeof(char16_t));
    if (!block.get())
        return false;
    void* bytes = GlobalLock(block.get());
    if (!bytes)
        return false;
    std::memcpy(bytes, crlf.c_str(), (crlf.size() + 1) * sizeof(char16_t));
    GlobalUnlock(block.get());
    const OpenClipboardScope clipboard(owner);
    if (!clipboard || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, block.get()))
        return false;
    block.release();  // the clipboard's now
    return true;
}

std::optional<std::u16string> Text(HWND owner)
{
    const OpenClipboardScope clipboard(owner);
    if (!clipboard)
        return std::nullopt;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data)
        return std::nullopt;
    const auto* text = static_cast<const char16_t*>(GlobalLock(data));
    if (!text)
        return std::nullopt;
    // Up to the first NUL, and never past the block, whatever another program put there.
    const std::size_t units = GlobalSize(data) / sizeof(char16_t);
    std::size_t length = 0;
    while (length < units && text[length] != u'\0')
        ++length;
    std::u16string result(text, length);
    GlobalUnlock(data);
    return result;
}

bool HasText()
{
    return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
}

}  // namespace Win32Clipboard
