#pragma once
#include <atomic>

namespace orrindale {

// One run's word that its requests are abandoned. Raised from any thread and
// never lowered, it belongs to the run, not to the client: an abort can be
// neither lost by a run that takes the client just as it is raised, nor
// outlive the run it was meant for.
class AbortSignal {
public:
    void Raise() noexcept { raised_.store(true); }
    bool Raised() const noexcept { return raised_.load(); }

private:
    std::atomic<bool> raised_{false};
};

}  // namespace orrindale
