#pragma once
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Failures.h"
#include "HeaderPicture.h"

namespace orrindale {

// What a download run may ask of the window. Each call is carried out on the
// window's thread, in the order the run makes them; any call may throw
// RunStopped. Calls that return a value (or may throw EInvalidOperation) return
// once carried out; the others may be carried out later, still in order.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;

    virtual std::int32_t ReadFrom() = 0;   // value of the From box
    virtual std::int32_t ReadTo() = 0;     // value of the To box
    virtual std::string ReadFolder() = 0;  // text of the folder field

    virtual void SetProgressRange(std::int32_t min, std::int32_t max) = 0;  // may throw EInvalidOperation
    virtual void SetProgressPosition(std::int32_t position) = 0;
    virtual void SetProgressStep(std::int32_t step) = 0;
    virtual void StepProgress() = 0;

    virtual void AppendLine(std::string_view line) = 0;
    // Appends line and raises count by one as a single operation, so that once
    // Stop has read the count, a stopped run can no longer change it.
    virtual void AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count) = 0;
    // Sets count to 0 in turn with the other operations, so that a Stop reports
    // either the last run's count or this run's, and never sees it change after.
    // A window that carries out each call at once simply resets it.
    virtual void ResetCount(std::atomic<std::int32_t>& count) { count.store(0); }
    virtual void ShowPicture(const HeaderPicture& picture) = 0;

    // True once Stop was pressed for this run (tested by the run before and
    // after each request, on the run's own thread).
    virtual bool StopRequested() = 0;
};

}  // namespace orrindale
