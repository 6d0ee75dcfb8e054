#pragma once
// What the tests of the log's document and its cursor share: documents of
// given lines, selections, text written as UTF-8 and compared as the document
// gives it out, positions shown in failure messages, and characters whose
// UTF-16 units and letters differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "LogCursor.h"
#include "LogDocument.h"
#include "PlainTextBoundaries.h"
#include "Utf16.h"

using Position = LogDocument::Position;

// The boundaries every test document uses.
inline const PlainTextBoundaries kBoundaries;

// Shows a position as (line, column) in failure messages.
inline void PrintTo(const Position& position, std::ostream* out)
{
    *out << "(" << position.line << ", " << position.column << ")";
}

// Text as the document gives it out (UTF-16), written in the tests as UTF-8
// or UTF-16, and shown as UTF-8 in failure messages.
struct Text {
    std::u16string units;

    Text(const char* utf8) : units(Utf16Of(utf8)) {}
    Text(const std::string& utf8) : units(Utf16Of(utf8)) {}
    Text(const char16_t* utf16) : units(utf16) {}
    Text(std::u16string utf16) : units(std::move(utf16)) {}

    bool empty() const { return units.empty(); }
    std::ptrdiff_t Count(char16_t c) const { return std::count(units.begin(), units.end(), c); }
    friend bool operator==(const Text&, const Text&) = default;
    friend void PrintTo(const Text& text, std::ostream* out) { *out << '"' << Utf8Of(text.units) << '"'; }
};

inline LogDocument Document(const std::vector<std::string>& lines)
{
    LogDocument document(kBoundaries);
    for (const std::string& line : lines)
        document.appendLine(line);
    return document;
}

inline void Select(LogCursor& cursor, Position anchor, Position caret)
{
    cursor.moveCaret(anchor, false);
    cursor.moveCaret(caret, true);
}

// U+1F600, two UTF-16 units; "e" and a combining acute, one character of two units.
inline const std::string kFace = "\xf0\x9f\x98\x80";
inline const std::string kAcute = "e\xcc\x81";
