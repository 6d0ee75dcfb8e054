#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HttpClient.h"

namespace orrindale::test {

// Aborts a Fetch that has not returned in time, so a hang fails the check that
// made it instead of stalling it. One thread watches one Fetch after another:
// Arm before the Fetch, Disarm once it returned.
class FetchWatchdog {
public:
    FetchWatchdog();
    ~FetchWatchdog();
    FetchWatchdog(const FetchWatchdog&) = delete;
    FetchWatchdog& operator=(const FetchWatchdog&) = delete;

    void Arm(HttpClient& client, std::chrono::milliseconds limit);
    // True when the Fetch had to be aborted.
    bool Disarm();

private:
    void Watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    HttpClient* client_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    bool fired_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orrindale::test
