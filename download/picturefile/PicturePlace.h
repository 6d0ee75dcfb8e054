#pragma once
// Where a picture's name stands: the folder part of its path and the name in
// it, split one way for the writer and for the removal of its leftovers. The
// picture writer's own.
#include <optional>
#include <string>
#include <string_view>

namespace orrindale {

// The most symbolic links the system follows at the end of one path
// (MAXSYMLINKS), and so the most rounds in which the writer finds a name
// turned into something else under it before it gives up.
inline constexpr int kMostLinksFollowed = 40;

// The folder to open for a folder part of a path ("." for none).
inline std::string FolderToOpen(std::string_view folder)
{
    return folder.empty() ? std::string(".") : std::string(folder);
}

// A name and the folder part of its path, its final '/' included ("" when
// there is none).
struct Place {
    std::string folder;
    std::string name;

    std::string Path() const { return folder + name; }
    std::string Folder() const { return FolderToOpen(folder); }
};

// What ends a path's folder part: '/', and on Windows '\' as well, both
// the system's separators there.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

inline Place PlaceOf(std::string_view path)
{
    const auto separator = path.find_last_of(kPathSeparators);
    const std::size_t folderLength = separator == std::string_view::npos ? 0 : separator + 1;
    return {std::string(path.substr(0, folderLength)), std::string(path.substr(folderLength))};
}

// Where the symbolic links at the end of path lead, followed one by one as
// the system follows them (each relative one from the folder it stands in):
// the first name that is no link, or that nothing has. Nothing for a loop or
// a name that cannot be read. Needs no /proc; what it finds may change
// meanwhile, so the caller checks that it is the file it looked at.
std::optional<Place> PlaceLinksLeadTo(const std::string& path);

}  // namespace orrindale
