// The leftovers of the picture writer on POSIX systems (opendir, lstat). The
// Windows build has its own file with the same functions, as it has for the
// writer (PictureLeftoversWindows.cpp).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PictureLeftovers.h"
#include "PicturePlace.h"
#include "PictureTemporary.h"

namespace orrindale {

namespace {

// How long before the listing (or the writer's meeting it) a leftover must
// have been changed last: file systems keep this time as coarsely as whole
// seconds (ext4's small inodes) or two of them (FAT), and a draft being
// written changes it all the time.
constexpr std::time_t kSettledSeconds = 2;

struct ClosesFolder {
    void operator()(DIR* folder) const noexcept { ::closedir(folder); }
};

}  // namespace

namespace {

// Whether the temporary file at path, found so, is the picture it was the
// draft of, under a second name: what a process killed between linking a
// new picture and removing its draft's name left (where no rename could
// take the name without a second link). That name holds nothing of its own.
bool IsItsPicturesSecondName(const std::string& path, const struct stat& found)
{
    const Place place = PlaceOf(path);
    const std::string_view picture = PictureOfTemporaryName(place.name);
    struct stat named;
    return !picture.empty() && ::lstat((place.folder + std::string(picture)).c_str(), &named) == 0 &&
           S_ISREG(named.st_mode) && named.st_dev == found.st_dev && named.st_ino == found.st_ino;
}

}  // namespace

bool RemoveIfLeftOver(const std::string& path, std::time_t settledBy)
{
    struct stat found;
    return ::lstat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode) && found.st_uid == ::geteuid() &&
           found.st_ctime + kSettledSeconds <= settledBy &&
           (found.st_nlink == 1 || IsItsPicturesSecondName(path, found)) && ::unlink(path.c_str()) == 0;
}

PictureLeftovers::Folder& PictureLeftovers::Listed(std::string_view folder)
{
    const auto known = folders_.find(folder);
    if (known != folders_.end())
        return known->second;
    // A folder that cannot be listed (not there yet, not readable) counts as
    // listed all the same: each folder costs a run one listing at most.
    const auto added = folders_.emplace(std::string(folder), Folder{}).first;
    Folder& listed = added->second;
    listed.listed = std::time(nullptr);  // before the first name is read
    const std::unique_ptr<DIR, ClosesFolder> entries(::opendir(FolderToOpen(folder).c_str()));
    if (!entries)
        return listed;
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string_view name = entry->d_name;
        const std::string_view picture = PictureOfTemporaryName(name);
        if (picture.empty())
            continue;
        const auto group = listed.byPicture.find(picture);
        if (group != listed.byPicture.end())
            group->second.emplace_back(name);
        else
            listed.byPicture.emplace(std::string(picture), std::vector<std::string>{std::string(name)});
    }
    return listed;
}

}  // namespace orrindale
