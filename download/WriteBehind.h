#pragma once
// A picture's write that waits for the disk, carried out on a thread of its
// own while the run goes on with the appids after it.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "HeaderPicture.h"

namespace orrindale {

// Replacing a picture that is already there has its new bytes on the disk
// before they take the picture's name (PictureFile.h): that sync takes as long
// as ten round trips to a host nearby. Written on the run's thread, the wire
// would wait for the disk all that while. Written behind, by this, the run
// reads the next answers and sends the requests after them meanwhile, and
// holds their window operations back until the write has ended.
//
// One write at a time, started and waited for by the run's thread alone; the
// thread that writes is made at the first write and ends with this.
class WriteBehind {
public:
    WriteBehind() = default;
    // Waits for the write in flight: a picture whose write began is written
    // whole, whatever ended the run.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Starts picture.Write(path) behind; none may be in flight. False, with
    // nothing started, when no thread can be had: the caller writes itself.
    bool Start(const HeaderPicture& picture, const std::string& path);
    bool InFlight() const noexcept { return inFlight_; }
    // Whether the write in flight has ended, without waiting.
    bool Ended();
    // Waits for the write in flight to end and gives its result; none is in
    // flight after.
    bool Wait();

private:
    struct Job {
        HeaderPicture picture;
        std::string path;
    };

    void Serve();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Job> job_;  // the write to do, until the thread takes it
    bool ended_ = false;      // the write taken has ended, with written_
    bool written_ = false;
    bool quit_ = false;
    bool inFlight_ = false;  // the run's thread's own view
    std::thread thread_;
};

}  // namespace orrindale
