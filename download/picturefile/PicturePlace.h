#pragma once
// Where a picture's name stands: the folder part of its path and the name in
// it, split one way for the writer and for the removal of its leftovers.
#include <optional>
#include <string>
#include <string_view>

namespace orrindale {

// The folder part of path, its final '/' included ("" when there is none),
// and the name after it.
struct PathParts {
    std::string_view folder;
    std::string_view name;
};

inline PathParts SplitPath(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::size_t folderLength = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, folderLength), path.substr(folderLength)};
}

// The folder to open for a folder part of SplitPath.
inline std::string FolderToOpen(std::string_view folder)
{
    return folder.empty() ? std::string(".") : std::string(folder);
}

// A name and the folder it stands in, as SplitPath gives them.
struct Place {
    std::string folder;
    std::string name;

    std::string Path() const { return folder + name; }
    std::string Folder() const { return FolderToOpen(folder); }
};

inline Place PlaceOf(std::string_view path)
{
    const PathParts parts = SplitPath(path);
    return {std::string(parts.folder), std::string(parts.name)};
}

// Where the symbolic links at the end of path lead, followed one by one as
// the system follows them (each relative one from the folder it stands in):
// the first name that is no link, or that nothing has. Nothing for a loop or
// a name that cannot be read. Needs no /proc; what it finds may change
// meanwhile, so the caller checks that it is the file it looked at.
std::optional<Place> PlaceLinksLeadTo(const std::string& path);

}  // namespace orrindale
