// The range boxes' rules, without a toolkit: the value a text reads as, the
// steps, the pull into range on leaving, and the keys and characters taken.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SpinEditRules.h"

namespace {

using Key = SpinEditRules::Key;
using KeyOutcome = SpinEditRules::KeyOutcome;

const SpinEditRules kRules(1, 999999);

TEST(SpinEditRules, ReadsTheTextAsItStandsAndPullsItIntoRangeOnlyOnLeaving)
{
    struct Case {
        std::u16string text;
        std::int32_t value;                  // as read, never clamped
        std::int32_t up;                     // after one step up
        std::optional<std::u16string> left;  // the text once the box is left
    };
    const std::vector<Case> cases = {
        {u"570", 570, 571, std::nullopt},
        {u"+42", 42, 43, std::nullopt},
        {u"0", 0, 1, u"1"},                         // below the minimum: kept while typing
        {u"-12", -12, 1, u"1"},                     // a step lands in range
        {u"999999", 999999, 999999, std::nullopt},  // the step stays at the bound
        {u"", 1, 2, std::nullopt},                  // no integer reads as the minimum
        {u"-", 1, 2, std::nullopt},
        {u"1.5", 1, 2, std::nullopt},
        {u"\uff11\uff12", 1, 2, std::nullopt},  // full-width digits are no number
        {u"12abc", 1, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(kRules.ValueOf(c.text), c.value);
        EXPECT_EQ(kRules.Stepped(c.text, 1), c.up);
        EXPECT_EQ(kRules.OnLeaving(c.text), c.left);
    }
    EXPECT_EQ(kRules.Stepped(u"1", -1), 1);
    EXPECT_EQ(SpinEditRules(1, 100).OnLeaving(u"5000"), std::u16string(u"100"));
    EXPECT_EQ(kRules.TextOf(1234567), u"999999");
    EXPECT_EQ(kRules.TextOf(-3), u"1");
}

TEST(SpinEditRules, TakesDigitsSignsAndTheSeparatorAndStepsWithTheArrowsOnly)
{
    struct Case {
        Key key;
        std::u16string typed;
        KeyOutcome outcome;
    };
    const std::vector<Case> cases = {
        {Key::Other, u"7", KeyOutcome::Edit},
        {Key::Other, u"-", KeyOutcome::Edit},
        {Key::Other, u",", KeyOutcome::Edit},  // the locale's separator (',' here)
        {Key::Other, u".", KeyOutcome::Refuse},
        {Key::Other, u"a", KeyOutcome::Refuse},
        {Key::Other, u"", KeyOutcome::Edit},  // Backspace, a shortcut: the field's own
        {Key::Enter, u"\r", KeyOutcome::Refuse},
        {Key::Up, u"", KeyOutcome::StepUp},
        {Key::Down, u"", KeyOutcome::StepDown},
        {Key::PageUp, u"", KeyOutcome::LeaveToWindow},
        {Key::PageDown, u"", KeyOutcome::LeaveToWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(SpinEditRules::ForKey(c.key, c.typed, u','), c.outcome);
    }
    EXPECT_EQ(SpinEditRules::Typable(u"1a2.3,4", u','), u"123,4");
    EXPECT_EQ(SpinEditRules::Typable(u"1.2", 0), u"12");  // a separator of more than one unit: none
}

}  // namespace
