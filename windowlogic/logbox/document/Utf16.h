#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The log's text between its two forms: UTF-8, as the lines are kept and the
// run writes them, and UTF-16, as the document gives them out and counts its
// columns (the form of both shells' text: Qt's QString, Windows' wide
// strings).

// utf8 decoded; each byte of it that is not part of a valid sequence becomes
// U+FFFD, as Qt's decoder marks it.
std::u16string Utf16Of(std::string_view utf8);
// utf16 encoded; a lone surrogate becomes '?', as Qt encodes it.
std::string Utf8Of(std::u16string_view utf16);
// Whether the unit at column, in text, is the second half of a surrogate pair.
bool IsInsideSurrogatePair(std::u16string_view text, std::size_t column) noexcept;
