/*
 * Turns a number box's text into a value and back, and sorts its key presses. Integer does the
 * reading for ValueOf and OnLeaving, and Stepped starts from ValueOf, so they agree on what counts
 * as a number. Text is passed in and new text handed back; the object itself holds only the
 * bounds.
 */
#include "SpinEditRules.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "Decimal.h"

std::optional<std::int64_t> SpinEditRules::Integer(std::u16string_view text)
{
    // Any unit beyond ASCII (a full-width digit too) makes it no number.
    std::string ascii;
    ascii.reserve(text.size());
    for (const char16_t c : text) {
        if (c >= 0x80)
            return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    return orrindale::ReadDecimal<std::int64_t>(ascii, {.plus = true, .minus = true});
}

std::int32_t SpinEditRules::ValueOf(std::u16string_view text) const
{
    const std::optional<std::int64_t> parsed = Integer(text);
    // A text longer than the box holds is no value it could show.
    if (!parsed || *parsed < std::numeric_limits<std::int32_t>::min() ||
        *parsed > std::numeric_limits<std::int32_t>::max())
        return minimum_;
    return static_cast<std::int32_t>(*parsed);
}

std::u16string SpinEditRules::TextOf(std::int32_t value) const
{
    const std::string digits = std::to_string(std::clamp(value, minimum_, maximum_));
    return std::u16string(digits.begin(), digits.end());
}

std::int32_t SpinEditRules::Stepped(std::u16string_view text, int steps) const
{
    // Starts from the unclamped value, in 64 bits so that the sum cannot overflow: in 0..100,
    // "500" stepped by -1 makes 499 and ends at 100, and text that is no integer steps from the
    // minimum.
    const std::int64_t next = std::int64_t{ValueOf(text)} + std::int64_t{steps} * kStep;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(next, minimum_, maximum_));
}

std::optional<std::u16string> SpinEditRules::OnLeaving(std::u16string_view text) const
{
    const std::optional<std::int64_t> parsed = Integer(text);
    // Text that is no integer stays as it is, though ValueOf reads it as the minimum.
    if (!parsed || (*parsed >= minimum_ && *parsed <= maximum_))
        return std::nullopt;
    return TextOf(static_cast<std::int32_t>(std::clamp<std::int64_t>(*parsed, minimum_, maximum_)));
}

bool SpinEditRules::TakesCharacter(char16_t c, char16_t decimalSeparator) noexcept
{
    // 0 means there is no separator to take; without the check a NUL unit would match it.
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || (decimalSeparator != 0 && c == decimalSeparator);
}

std::u16string SpinEditRules::Typable(std::u16string_view typed, char16_t decimalSeparator)
{
    std::u16string kept;
    std::copy_if(typed.begin(), typed.end(), std::back_inserter(kept),
                 [&](char16_t c) { return TakesCharacter(c, decimalSeparator); });
    return kept;
}

SpinEditRules::KeyOutcome SpinEditRules::ForKey(Key key, std::u16string_view typed, char16_t decimalSeparator)
{
    switch (key) {
    // Enter neither confirms nor corrects the text: it is refused like any
    // other character the box does not take.
    case Key::Enter: return KeyOutcome::Refuse;
    // One step whatever the modifiers.
    case Key::Up: return KeyOutcome::StepUp;
    case Key::Down: return KeyOutcome::StepDown;
    case Key::PageUp:
    case Key::PageDown: return KeyOutcome::LeaveToWindow;
    case Key::Other: break;
    }
    // One unit not taken refuses the whole key, where Typable drops just that unit: "1a" is
    // refused here but kept as "1" there. Empty typed passes, so a key that puts in no text is
    // Edit.
    const bool takesAll =
        std::all_of(typed.begin(), typed.end(), [&](char16_t c) { return TakesCharacter(c, decimalSeparator); });
    return takesAll ? KeyOutcome::Edit : KeyOutcome::Refuse;
}
