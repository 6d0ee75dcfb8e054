#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// What the folder field (DirectoryEdit) decides, whatever toolkit shows it.
// Its text is free, and on one line: of text that gets in with line breaks
// (typed, pasted, dropped as text) only the first line stays. Files or
// folders dropped on it set it to the folder of the first one.

// The field's text and its cursor after an insertion, with only the
// insertion's first line kept. text is the field's text with the insertion
// in it, cursor right behind the insertion; the text around the insertion
// holds no line break, so the first break (LF, CR, U+2028 or U+2029) is the
// insertion's and what follows cursor is what followed it.
void KeepFirstLineOfInsertion(std::u16string& text, std::ptrdiff_t& cursor);

// What a dropped item stands for: a file's folder, or a folder itself,
// absolute, without "." or ".." and without a trailing separator, in the
// system's separators.
std::u16string FolderOfDroppedItem(std::u16string_view path);

// Whether a drop of items sets the field to a folder, rather than dropping
// text into it: when its first item is a local file or folder. items holds
// the local path of each dropped item, in order, or an empty one for an item
// that is not local.
bool IsFolderDrop(std::span<const std::u16string> items) noexcept;
// The folder such a drop sets the field to: the first item's.
std::optional<std::u16string> FolderOfDrop(std::span<const std::u16string> items);
