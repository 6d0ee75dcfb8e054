#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "WindowOperations.h"

// A stand-in for the window: records every operation carried out on it, with
// the thread it was carried out on. Touched on the window's thread only.
class FakeWindow : public orrindale::WindowOperations {
public:
    struct Call {
        std::string what;
        QThread* thread;
    };

    std::int32_t from = 1;
    std::int32_t to = 3;
    std::string folder = "pictures";
    std::vector<Call> calls;
    // Runs before each operation is recorded, with what the call will record.
    std::function<void(const std::string&)> before;

    std::vector<std::string> Whats() const
    {
        std::vector<std::string> whats;
        for (const Call& call : calls)
            whats.push_back(call.what);
        return whats;
    }
    // The appended lines alone.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Call& call : calls)
            if (call.what.rfind("line ", 0) == 0)
                lines.push_back(call.what.substr(5));
        return lines;
    }

    std::int32_t ReadFrom() override
    {
        Record("ReadFrom");
        return from;
    }
    std::int32_t ReadTo() override
    {
        Record("ReadTo");
        return to;
    }
    std::string ReadFolder() override
    {
        Record("ReadFolder");
        return folder;
    }
    void SetProgressRange(std::int32_t min, std::int32_t max) override
    {
        if (max < min)
            throw orrindale::EInvalidOperation("Property value out of range");
        Record("range " + std::to_string(min) + ".." + std::to_string(max));
    }
    void SetProgressPosition(std::int32_t position) override { Record("position " + std::to_string(position)); }
    void SetProgressStep(std::int32_t step) override { Record("step " + std::to_string(step)); }
    void StepProgress() override { Record("step it"); }
    void AppendLine(std::string_view line) override { Record("line " + std::string(line)); }
    void AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count) override
    {
        Record("line " + std::string(line));
        count.fetch_add(1);
    }
    void ResetCount(std::atomic<std::int32_t>& count) override
    {
        Record("reset count");
        count.store(0);
    }
    void ShowPicture(const orrindale::HeaderPicture& picture) override
    {
        Record("picture " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()));
    }
    bool StopRequested() override { return false; }

private:
    void Record(std::string what)
    {
        if (before)
            before(what);
        calls.push_back({std::move(what), QThread::currentThread()});
    }
};

// Carries out the window's events until done() holds, at most limit; true
// when it holds.
inline bool SpinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits, without carrying out the window's events, until done() holds, at
// most limit; true when it holds.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
