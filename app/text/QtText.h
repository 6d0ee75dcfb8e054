#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <QString>

// The shared document's text (UTF-16 in standard strings) as Qt's and back:
// the same units, so a copy and no recount.
inline QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// A view of text's units, valid while text lives unchanged.
inline std::u16string_view ToU16View(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}
