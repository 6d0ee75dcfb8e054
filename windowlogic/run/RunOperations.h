#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HeaderPicture.h"
#include "WindowOperations.h"

// A run's window operations as data, so that they can wait for the window's
// thread and be carried out there later, in order.
namespace run_operations {

enum class Kind : std::uint8_t {
    // Asked one at a time; the run waits for the answer.
    ReadFrom,
    ReadTo,
    ReadFolder,
    SetRange,
    // Batched; nothing waits for them.
    SetPosition,
    SetStep,
    Step,
    Line,
    LineAndCount,
    ResetCount,
    Picture,
};

// One operation; a line's text and a picture wait beside it in its batch.
struct Op {
    Kind kind;
    std::int32_t first = 0;                      // position, step, or the range's minimum
    std::int32_t second = 0;                     // the range's maximum
    std::size_t length = 0;                      // a line's length in the batch's text
    std::atomic<std::int32_t>* count = nullptr;  // raised or reset
};

// Operations that return nothing, in the order the run made them.
struct Batch {
    std::vector<Op> ops;
    std::string text;  // the lines' texts, one after another
    std::vector<orrindale::HeaderPicture> pictures;

    void Add(const Op& op, std::string_view lineText, const orrindale::HeaderPicture* picture);
    void Clear() noexcept;
};

// What the window answered to a question.
struct Answer {
    bool carriedOut = false;  // false: the run ended before the window got to it
    std::int32_t number = 0;
    std::string text;
    std::exception_ptr error;  // what the window threw (EInvalidOperation from the bar)
};

// Carries out batch on window, in order, while keepGoing() holds before each
// operation. With onlyLastPicture, of the batch's pictures only the last is
// shown: what is carried out at once is never drawn in between. Lets what an
// operation throws pass.
void CarryOut(orrindale::WindowOperations& window, const Batch& batch, bool onlyLastPicture,
              const std::function<bool()>& keepGoing);

// Carries out question on window and says what came of it.
Answer Ask(orrindale::WindowOperations& window, const Op& question);

}  // namespace run_operations
