#include "PictureLeftovers.h"

#include <string>
#include <vector>

#include "PicturePlace.h"
#include "PictureTemporary.h"

namespace orrindale {

// The same on every system: each system's file lists a folder (Listed) and
// removes a leftover it finds there (RemoveIfLeftOver).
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
