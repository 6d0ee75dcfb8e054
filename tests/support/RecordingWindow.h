#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "WindowOperations.h"

namespace orrindale::test {

// Stands in for the window: answers reads from its fields and records, in
// order, every operation carried out, with the thread it was carried out on.
// Once stopped, every operation answers RunStopped, as the real hand-over
// does. Only `stopped` may be touched by another thread while a run is going on.
class RecordingWindow : public WindowOperations {
public:
    struct Call {
        std::string what;
        std::thread::id thread;
    };

    std::int32_t from = 1;
    std::int32_t to = 1;
    std::string folder;
    std::atomic<bool> stopped{false};
    std::vector<Call> calls;
    // Runs before each operation is recorded, with what it will record: may
    // stop, change the inputs, or throw in the operation's place.
    std::function<void(const std::string&)> before;

    std::int32_t ReadFrom() override { return Record("readFrom"), from; }
    std::int32_t ReadTo() override { return Record("readTo"), to; }
    std::string ReadFolder() override { return Record("readFolder"), folder; }
    void SetProgressRange(std::int32_t min, std::int32_t max) override
    {
        if (max < min)
            throw EInvalidOperation("Property value out of range");
        Record("range " + std::to_string(min) + ".." + std::to_string(max));
    }
    void SetProgressPosition(std::int32_t position) override { Record("position " + std::to_string(position)); }
    void SetProgressStep(std::int32_t step) override { Record("stepSize " + std::to_string(step)); }
    void StepProgress() override { Record("step"); }
    void AppendLine(std::string_view line) override { Record("line " + std::string(line)); }
    void AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count) override
    {
        Record("line " + std::string(line) + " +1");
        ++count;
    }
    void ResetCount(std::atomic<std::int32_t>& count) override
    {
        Record("reset count");
        count.store(0);
    }
    void ShowPicture(const HeaderPicture& picture) override
    {
        Record("show " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()));
    }
    bool StopRequested() override { return stopped; }

    // What each operation recorded, in order.
    std::vector<std::string> Whats() const
    {
        std::vector<std::string> whats;
        for (const Call& call : calls)
            whats.push_back(call.what);
        return whats;
    }
    // The log lines alone, without the "line " in front.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Call& call : calls)
            if (call.what.rfind("line ", 0) == 0)
                lines.push_back(call.what.substr(5));
        return lines;
    }

private:
    void Record(std::string what)
    {
        if (stopped)
            throw RunStopped();
        if (before)
            before(what);
        calls.push_back({std::move(what), std::this_thread::get_id()});
    }
};

}  // namespace orrindale::test
