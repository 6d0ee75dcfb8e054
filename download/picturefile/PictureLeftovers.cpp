#include "PictureLeftovers.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "PicturePlace.h"
#include "PictureTemporary.h"

namespace orrindale {

// The same on every system: each system's file gives the names in a folder
// (ForEachName) and removes a leftover found there (RemoveIfLeftOver).
PictureLeftovers::Folder& PictureLeftovers::Listed(std::string_view folder)
{
    const auto known = folders_.find(folder);
    if (known != folders_.end())
        return known->second;
    // A folder that cannot be listed (not there yet, not readable) counts as
    // listed all the same: each folder costs a run one listing at most.
    Folder& listed = folders_.emplace(std::string(folder), Folder{}).first->second;
    listed.listed = std::time(nullptr);  // before the first name is read
    ForEachName(folder, [&](std::string_view name) {
        const std::string_view picture = PictureOfTemporaryName(name);
        if (picture.empty())
            return;
        const auto group = listed.byPicture.find(picture);
        if (group != listed.byPicture.end())
            group->second.emplace_back(name);
        else
            listed.byPicture.emplace(std::string(picture), std::vector<std::string>{std::string(name)});
    });
    return listed;
}

void PictureLeftovers::RemoveFor(const std::string& path)
{
    const auto [folder, picture] = PlaceOf(path);
    Folder& known = Listed(folder);
    if (known.byPicture.empty())
        return;  // the common case: a folder without leftovers
    const auto group = known.byPicture.find(picture);
    if (group == known.byPicture.end())
        return;
    // Each picture's leftovers are looked at once in a run.
    const std::vector<std::string> names = std::move(group->second);
    known.byPicture.erase(group);
    for (const std::string& name : names)
        RemoveIfLeftOver(folder + name, known.listed);
}

}  // namespace orrindale
