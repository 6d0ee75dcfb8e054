#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a range box (SpinEdit) decides, whatever toolkit shows it: a
// whole-number box whose text is the value itself, never rewritten while the
// user types.
//
// The text may hold anything a paste put there, cut to kMaxLength
// characters. Its value is the text as a decimal integer (an optional sign
// and ASCII digits), not pulled into range, or the minimum when it is no
// integer. Typing takes only digits, '+', '-' and the locale's decimal
// separator, and Enter is refused with them. Up and Down step by one, pulled
// into range; PageUp and PageDown are not the box's, nor is the mouse wheel
// (scrolling over the window must never change a range unseen). Leaving the
// box for another control pulls an out-of-range integer to the nearest bound.
class SpinEditRules {
public:
    static constexpr int kMaxLength = 6;
    static constexpr std::int32_t kStep = 1;

    // The keys whose meaning is the box's own; every other key is Other.
    enum class Key { Enter, Up, Down, PageUp, PageDown, Other };
    // What the box does with a key.
    enum class KeyOutcome {
        Refuse,         // not taken: the shell beeps
        StepUp,         // Step(text, +1)
        StepDown,       // Step(text, -1)
        LeaveToWindow,  // not the box's key: the window may take it
        Edit,           // the text field's own editing, or typing taken
    };

    SpinEditRules(std::int32_t minimum, std::int32_t maximum) : minimum_(minimum), maximum_(maximum) {}

    std::int32_t Minimum() const noexcept { return minimum_; }
    std::int32_t Maximum() const noexcept { return maximum_; }

    // The text as a decimal integer, or the minimum when it is not one; not clamped.
    std::int32_t ValueOf(std::u16string_view text) const;
    // What the box shows for value: value pulled into range.
    std::u16string TextOf(std::int32_t value) const;
    // The value steps arrow presses make of text, pulled into range.
    std::int32_t Stepped(std::u16string_view text, int steps) const;
    // The text leaving the box puts in place of text: an out-of-range integer
    // pulled to the nearest bound; nothing when text stays as it is.
    std::optional<std::u16string> OnLeaving(std::u16string_view text) const;

    // Whether typing may put c into the text; decimalSeparator is the
    // locale's, or 0 when it is not a single unit.
    static bool TakesCharacter(char16_t c, char16_t decimalSeparator) noexcept;
    // What typed (a key's text, an input method's commit) keeps of itself.
    static std::u16string Typable(std::u16string_view typed, char16_t decimalSeparator);
    // What a key does; typed is the text it would put in, when it puts any
    // (a shortcut or a control character puts none).
    static KeyOutcome ForKey(Key key, std::u16string_view typed, char16_t decimalSeparator);

private:
    // The text as a decimal integer, wide enough for any kMaxLength characters.
    static std::optional<std::int64_t> Integer(std::u16string_view text);

    std::int32_t minimum_;
    std::int32_t maximum_;
};
