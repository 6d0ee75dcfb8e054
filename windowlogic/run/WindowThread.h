#pragma once
#include <chrono>
#include <memory>

class HandOverTake;

// What a shell gives run control of its window's thread, the one thread that
// carries out a run's window operations: a wake with a take to carry out, and
// a wake that repeats while a run keeps handing over. Qt gives them with a
// posted event and a timer; another toolkit with its own message queue.
class WindowThread {
public:
    // From any thread: makes the window's thread call HandOverReceiver::Take
    // with take soon, in the order of the calls. Never called once the
    // receiver has closed its channel. A take that the window's thread never
    // gets to (the window went first) must be destroyed unread, which wakes
    // the run waiting for it.
    virtual void Wake(std::unique_ptr<HandOverTake> take) = 0;
    // On the window's thread: makes it call HandOverReceiver::FollowUp every
    // interval from now on, until StopFollowUps; a second start while they go
    // on changes nothing.
    virtual void StartFollowUps(std::chrono::milliseconds interval) = 0;
    virtual void StopFollowUps() = 0;

protected:
    ~WindowThread() = default;
};
