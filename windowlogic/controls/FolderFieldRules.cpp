/*
 * Cuts text put into the field to its first line, and turns a drop into a folder path. The cut
 * works on the string alone; the folder also depends on what the file system says about the
 * dropped item.
 */
#include "FolderFieldRules.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

void KeepFirstLineOfInsertion(std::u16string& text, std::ptrdiff_t& cursor)
{
    const std::size_t lineBreak = text.find_first_of(u"\n\r\u2028\u2029");
    if (lineBreak == std::u16string::npos)
        return;
    const auto at = static_cast<std::ptrdiff_t>(lineBreak);
    // Copied before the resize cuts it off: "ab1\n2cd" with cursor 5 becomes "ab1" plus "cd", with
    // cursor 3.
    const std::u16string following = cursor > at ? text.substr(static_cast<std::size_t>(cursor)) : std::u16string();
    text.resize(lineBreak);
    text += following;
    cursor = at;
}

std::u16string FolderOfDroppedItem(std::u16string_view path)
{
    std::error_code failed;
    fs::path item = fs::absolute(fs::path(std::u16string(path)), failed);
    if (failed)
        item = fs::path(std::u16string(path));
    // A name that leads nowhere, or to a file, stands for the folder it is in.
    fs::path folder = fs::is_directory(item, failed) ? item : item.parent_path();
    // Works on the path's text alone: "/a/b/.." becomes "/a/", whose trailing separator is dropped
    // next.
    folder = folder.lexically_normal();
    if (folder.has_relative_path() && !folder.has_filename())
        folder = folder.parent_path();  // "/a/b/" as "/a/b"
    return folder.make_preferred().u16string();
}

bool IsFolderDrop(std::span<const std::u16string> items) noexcept
{
    return !items.empty() && !items.front().empty();
}

std::optional<std::u16string> FolderOfDrop(std::span<const std::u16string> items)
{
    if (!IsFolderDrop(items))
        return std::nullopt;
    return FolderOfDroppedItem(items.front());
}
