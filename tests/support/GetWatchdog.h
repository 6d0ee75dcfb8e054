#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HttpClient.h"

namespace orrindale::test {

// Aborts a Get that has not returned in time, so a hang fails the check that
// made it instead of stalling it. One thread watches one Get after another:
// Arm before the Get, Disarm once it returned.
class GetWatchdog {
public:
    GetWatchdog();
    ~GetWatchdog();
    GetWatchdog(const GetWatchdog&) = delete;
    GetWatchdog& operator=(const GetWatchdog&) = delete;

    void Arm(HttpClient& client, std::chrono::milliseconds limit);
    // True when the Get had to be aborted.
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
