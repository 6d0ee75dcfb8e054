#pragma once
// A new content made beside a picture and given the picture's name only once
// complete: the picture writer's draft on Windows.
#include <string>
#include <utility>

#include "Bytes.h"
#include "PictureTemporary.h"
#include "WindowsHandle.h"

namespace orrindale {

// How giving the draft the picture's name ended.
enum class WriteStep {
    Done,
    Failed,
    Changed,  // the name turned into something else meanwhile: look again
};

// The draft: a file under a fresh temporary name of the program's own
// (".<name>.orrindale-<random>") in the picture's folder, open to this
// process alone while it is written. It is removed unless it got the
// picture's name.
class Draft {
public:
    // folder: the picture's folder part, its final separator included;
    // name: the picture's name in it. Both UTF-8.
    Draft(std::string folder, std::string name, const PictureWriteOptions& options)
        : folder_(std::move(folder)), name_(std::move(name)), options_(options)
    {}
    ~Draft() { Discard(); }
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    // Makes the draft and writes bytes into it; false when no file can be
    // made in the folder or the bytes do not all go in.
    bool Make(const Bytes& bytes);

    // Gives the complete draft the name path, which must be free: a plain
    // move, which never replaces anything (Changed when the name was taken
    // meanwhile).
    WriteStep Create(const std::wstring& path);

    // Puts the complete draft in the place of the file at path in one step
    // (ReplaceFileW), the file keeping its attributes and its security; with
    // durable, the draft's bytes are on the disk first, so that a power cut
    // leaves the file with its old bytes or the new ones, whole. Changed when
    // the file went meanwhile; on any other failure the file is as it was.
    WriteStep Replace(const std::wstring& path, bool durable);

    // Closes the draft and removes it.
    void Discard() noexcept;

private:
    bool Finish(bool durable);

    std::string folder_;
    std::string name_;
    const PictureWriteOptions& options_;
    WindowsHandle file_;
    std::wstring path_;  // the draft's own name, while it has it
};

}  // namespace orrindale
