#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>

#include "WaitUntil.h"  // and, without the events, WaitUntil

// Carries out the window's events until done() holds, at most limit; true
// when it holds.
inline bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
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
