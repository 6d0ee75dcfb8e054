#pragma once
// A new content made beside a picture and given the picture's name only once
// complete: the picture writer's draft on POSIX systems.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>

#include "Bytes.h"
#include "FileDescriptor.h"
#include "PicturePlace.h"
#include "PictureTemporary.h"

namespace orrindale {

// How one step of a picture's write ended.
enum class WriteStep {
    Done,
    Failed,
    Changed,  // the name turned into something else meanwhile: look again
    Taken,    // the name is taken: look at what has it
    NotHere,  // no new content may take the file's place: write through the name
};

// The draft: a file without a name (O_TMPFILE) where the folder's file system
// has them and /proc can name one, else one under a fresh temporary name of
// the program's own beside the picture. A named one is removed unless it got
// the picture's name.
class Draft {
public:
    Draft(Place place, const PictureWriteOptions& options) : place_(std::move(place)), options_(options) {}
    ~Draft() { Discard(); }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    bool Made() const noexcept { return static_cast<bool>(file_); }
    bool Filled() const noexcept { return filled_; }
    // The draft made, open for reading and writing.
    int Get() const noexcept { return file_.Get(); }
    // The system calls the write goes through.
    const PictureSystemCalls& Calls() const noexcept { return options_.Calls(); }
    // Where the draft is made, and how: for another one beside it.
    const Place& Where() const noexcept { return place_; }
    const PictureWriteOptions& Options() const noexcept { return options_; }

    // Makes the empty draft, with mode less the umask; false when no file can
    // be made in the folder (which is not asked again).
    bool Make(mode_t mode);
    // The same, but only a draft without a name: false, with nothing made,
    // where there are none (a named one is made only once the picture's name
    // has been looked at) or no file can be made.
    bool MakeUnnamed(mode_t mode);

    // Writes the new content into the draft made.
    bool Fill(const Bytes& bytes);

    // Gives the draft the old file's owner and then its mode (a change of
    // owner clears the set-id bits, which the mode puts back). False when the
    // process may not, or the system would not keep them all.
    bool Adopt(const struct stat& old);

    // Gives the complete draft the name path, which it never takes from
    // anything there (a link leading nowhere included): Taken when the name is
    // not free.
    WriteStep Create(const std::string& path);

    // Puts the complete draft in the place of the file at path, in one step.
    // With durable, the draft's bytes are on the disk first, so that a power
    // cut leaves the file at path with its old bytes or the new ones, whole.
    WriteStep Replace(const std::string& path, bool durable);

    // Gives the draft and its blocks up.
    void Discard() noexcept;

private:
    bool MakeFile(mode_t mode, bool namedToo);

    Place place_;
    const PictureWriteOptions& options_;
    FileDescriptor file_;
    bool filled_ = false;
    bool refused_ = false;         // the folder would take no new file
    bool unnamedMissing_ = false;  // no unnamed file here, or no /proc to name one
    std::string named_;            // the draft's own name, made by this call
};

}  // namespace orrindale
