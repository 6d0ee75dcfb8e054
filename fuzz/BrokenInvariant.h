#pragma once
#include <stdexcept>

namespace orrindale::fuzz {

// An input made the code under test break one of its promises. The fuzz
// targets turn it into a crash, so libFuzzer keeps the input; the regression
// tests turn it into a failed test.
class BrokenInvariant : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace orrindale::fuzz
