/*
 * Checks ReadDecimal with a table of texts read as std::int64_t, each under its own leniencies,
 * then at the bounds of a narrower and an unsigned type.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Decimal.h"

namespace orrindale {
namespace {

// Each leniency on its own, against the strict default.
TEST(DecimalTest, DigitsOnlyUnlessALeniencyIsNamed)
{
    using Max = std::numeric_limits<std::int64_t>;
    struct Case {
        std::string text;
        DecimalLeniency leniency;
        // Empty means the text must be refused, which differs from a held 0 as in the first row.
        std::optional<std::int64_t> expected;
    };
    // The lowest value needs no saturate: its digits are one past Max::max(), yet with the minus
    // sign they fit exactly.
    const std::vector<Case> cases = {
        {"0", {}, 0},
        {"007", {}, 7},
        {"999999", {}, 999999},
        {"", {}, std::nullopt},
        {" 1", {}, std::nullopt},
        {"1 ", {}, std::nullopt},
        {"1,000", {}, std::nullopt},
        {"1.0", {}, std::nullopt},
        {"\xef\xbc\x91", {}, std::nullopt},  // a full-width one
        {"+5", {}, std::nullopt},
        {"+5", {.plus = true}, 5},
        {"-5", {.plus = true}, std::nullopt},
        {"-5", {.minus = true}, -5},
        {"+", {.plus = true, .minus = true}, std::nullopt},
        {"-", {.plus = true, .minus = true}, std::nullopt},
        {"+-5", {.plus = true, .minus = true}, std::nullopt},
        {"9223372036854775807", {}, Max::max()},
        {"9223372036854775808", {}, std::nullopt},
        {"9223372036854775808", {.saturate = true}, Max::max()},
        {"-9223372036854775808", {.minus = true}, Max::min()},
        {"-99999999999999999999", {.minus = true, .saturate = true}, Max::min()},
        {"99999999999999999999x", {.saturate = true}, std::nullopt},  // saturating is no licence for other bytes
    };
    for (const Case& c : cases) {
        // The quotes make the empty text and the blanks in " 1" and "1 " visible in a failure.
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(ReadDecimal<std::int64_t>(c.text, c.leniency), c.expected);
    }
    // Narrower and unsigned types hold their own bounds.
    EXPECT_EQ(ReadDecimal<std::int32_t>("2147483648"), std::nullopt);
    // This is 2^64 - 1, beyond what a signed 64-bit accumulator could hold.
    EXPECT_EQ(ReadDecimal<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    // The leniency admits the sign, but -1 is still below the type's minimum of 0.
    EXPECT_EQ(ReadDecimal<std::uint64_t>("-1", {.minus = true}), std::nullopt);
}

}  // namespace
}  // namespace orrindale
