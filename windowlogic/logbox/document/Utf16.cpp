#include "Utf16.h"

namespace {

constexpr char32_t kReplacement = 0xfffd;

bool IsHighSurrogate(char32_t c) noexcept
{
    return c >= 0xd800 && c < 0xdc00;
}
bool IsLowSurrogate(char32_t c) noexcept
{
    return c >= 0xdc00 && c < 0xe000;
}

// The code point that starts utf8[i], and how many bytes it takes. A byte
// that does not start a whole, shortest, valid sequence reads as U+FFFD on
// its own, and so does each byte after it that the sequence would have taken
// (as Qt decodes), so a stray byte is marked where it stands.
char32_t Next(std::string_view utf8, std::size_t i, std::size_t& length) noexcept
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
    const unsigned char lead = byte(0);
    length = 1;
    if (lead < 0x80)
        return lead;
    std::size_t needed = 0;
    char32_t c = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        needed = 1;
        c = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        needed = 2;
        c = lead & 0x0f;
        if (lead == 0xe0)
            low = 0xa0;  // no overlong forms
        if (lead == 0xed)
            high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        needed = 3;
        c = lead & 0x07;
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f;  // nothing above U+10FFFF
    } else {
        return kReplacement;
    }
    for (std::size_t k = 1; k <= needed; ++k) {
        if (i + k >= utf8.size())
            return kReplacement;
        const unsigned char b = byte(k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf))
            return kReplacement;
        c = (c << 6) | (b & 0x3f);
    }
    length = needed + 1;
    return c;
}

}  // namespace

std::u16string Utf16Of(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 0;
        const char32_t c = Next(utf8, i, length);
        if (c > 0xffff) {
            out.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

std::string Utf8Of(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (IsHighSurrogate(c) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            c = 0x10000 + ((c - 0xd800) << 10) + (utf16[i + 1] - 0xdc00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = u'?';  // as Qt encodes it: the text stays readable as it was
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

bool IsInsideSurrogatePair(std::u16string_view text, std::size_t column) noexcept
{
    return column > 0 && column < text.size() && IsLowSurrogate(text[column]) && IsHighSurrogate(text[column - 1]);
}
