#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace orrindale {

// What a decimal number may be beyond ASCII digits, named one by one. By
// default a number is one or more of '0'..'9' and nothing else: no sign, no
// space, no digit grouping, and no number at all when it does not fit.
struct DecimalLeniency {
    bool plus = false;      // an optional '+' before the digits
    bool minus = false;     // an optional '-' before the digits (signed types only)
    bool saturate = false;  // a number too large for the type reads as the type's largest (or smallest)
};

// The number text holds, or empty when it holds none under leniency.
template <class Int> constexpr std::optional<Int> ReadDecimal(std::string_view text, DecimalLeniency leniency = {})
{
    static_assert(std::is_integral_v<Int>);
    bool negative = false;
    if (!text.empty() && ((text.front() == '+' && leniency.plus) ||
                          (text.front() == '-' && leniency.minus && std::is_signed_v<Int>))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Gathered as a negative number for a signed type, whose smallest value
    // has no positive counterpart.
    constexpr Int kMax = std::numeric_limits<Int>::max();
    constexpr Int kMin = std::numeric_limits<Int>::min();
    Int value = 0;
    bool overflow = false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const Int digit = static_cast<Int>(c - '0');
        if (overflow)
            continue;
        if (negative) {
            if (value < (kMin + digit) / 10)
                overflow = true;
            else
                value = static_cast<Int>(value * 10 - digit);
        } else {
            if (value > (kMax - digit) / 10)
                overflow = true;
            else
                value = static_cast<Int>(value * 10 + digit);
        }
    }
    if (overflow) {
        if (!leniency.saturate)
            return std::nullopt;
        return negative ? kMin : kMax;
    }
    return value;
}

}  // namespace orrindale
