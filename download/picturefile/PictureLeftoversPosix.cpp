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

void PictureLeftovers::ForEachName(std::string_view folder, const std::function<void(std::string_view name)>& visit)
{
    const std::unique_ptr<DIR, ClosesFolder> entries(::opendir(FolderToOpen(folder).c_str()));
    if (!entries)
        return;
    while (const dirent* entry = ::readdir(entries.get()))
        visit(entry->d_name);
}

}  // namespace orrindale
