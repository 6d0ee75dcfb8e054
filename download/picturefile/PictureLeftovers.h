#pragma once
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orrindale {

// The temporary files that an earlier run of the program left beside its
// pictures, as a crash between naming a new content and renaming it over the
// picture does. Each folder a run writes into is listed once, at its first
// picture, and only the program's temporary names are kept from it, by the
// picture they belong to; a picture's leftovers are then removed right before
// that picture is written (through a link, also those beside its target,
// where its drafts are made). A picture without leftovers costs a look-up.
//
// Only what can be nothing but such a leftover of this user goes: a regular
// file (a link is never followed) owned by the effective user, with no other
// name but that of its own picture (a process killed as a new picture got
// its name by a hard link leaves that), and unchanged since a little before its folder was listed (file
// systems keep that time to the second or two), so that a draft another
// instance of the program is writing at that moment is never touched.
// One object serves a run, which keeps it in its picture writer.
class PictureLeftovers {
public:
    // Removes the leftovers of the picture at path ("<folder>/<name>"; on
    // Windows a backslash may stand for the slash), after listing its folder
    // when the run has not written there yet.
    void RemoveFor(const std::string& path);

private:
    // Hashes std::string and std::string_view alike, so that a look-up
    // needs no copy of the text.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    template <typename Value> using ByText = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

    struct Folder {
        std::time_t listed = 0;                      // when the listing began
        ByText<std::vector<std::string>> byPicture;  // temporary names by the picture's name
    };

    Folder& Listed(std::string_view folder);
    // Each system's: gives visit every name in folder ("" for the current
    // one), and none when the folder cannot be listed.
    static void ForEachName(std::string_view folder, const std::function<void(std::string_view name)>& visit);

    ByText<Folder> folders_;  // by the folder part of the picture's path, its final '/' included
};

}  // namespace orrindale
