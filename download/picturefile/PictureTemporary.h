#pragma once
// What the picture writer keeps to itself: where it keeps a new content until
// it is complete, and the names of its temporary files. For the writer, the
// removal of its leftovers and their tests; the program writes through a
// PictureWriter of PictureFile.h.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "PictureSystemCalls.h"

namespace orrindale {

class PictureLeftovers;

// Where a new content waits until it is complete: a file without a name
// (O_TMPFILE) where the folder's file system has them and /proc can name one,
// else a name of the program's own beside the picture (always, on Windows).
enum class PictureTemporary { Unnamed, Named };

struct PictureWriteOptions {
    PictureTemporary temporary = PictureTemporary::Unnamed;
    // The random part of each temporary name; when empty, drawn from the
    // system's random source. Tests give their own to meet a name on purpose.
    std::function<std::string()> randomPart;
    // The system calls that change a file, its name or its blocks; when
    // null, the real ones. Tests give their own to fail one on cue.
    const PictureSystemCalls* calls = nullptr;
    // The record of the temporary files that crashes left, which a
    // PictureWriter keeps for its run: when given, the leftovers beside a
    // link's target go before the target is written.
    PictureLeftovers* leftovers = nullptr;

    const PictureSystemCalls& Calls() const { return calls ? *calls : PictureSystemCalls::Real(); }
};

// One write of PictureWriter::Write (PictureFile.h), with these choices, and
// without a run's record of leftovers unless options holds one.
bool WritePictureFile(const std::string& path, const Bytes& bytes, const PictureWriteOptions& options);

// True for a name that WritePictureFile gives its temporary files.
bool IsPictureTemporaryName(std::string_view name);

// Removes the file at path when it is surely a leftover of this user's (a
// crash between making a temporary file and renaming it): a regular file (a
// link is never followed) owned by the effective user, with no other name
// but that of the picture it was the draft of, and unchanged since a little
// before settledBy (file systems keep that time to the second or two), so
// that a draft another instance of the program is writing at that moment is
// never touched. True when it went. The writer meeting such a name and the
// removal of a run's leftovers ask this alike.
bool RemoveIfLeftOver(const std::string& path, std::time_t settledBy);

// The name of the picture that such a temporary name belongs to ("240.jpg"
// for ".240.jpg.orrindale-" and its random part); empty for any other name.
std::string_view PictureOfTemporaryName(std::string_view name);

}  // namespace orrindale
