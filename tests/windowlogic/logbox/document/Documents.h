#pragma once
// What the tests of the log's document and its cursor share: documents of
// given lines, selections, positions shown in failure messages, and
// characters whose UTF-16 units and letters differ.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "LogCursor.h"
#include "LogDocument.h"

using Position = LogDocument::Position;

// Shows a position as (line, column) in failure messages.
inline void PrintTo(const Position& position, std::ostream* out)
{
    *out << "(" << position.line << ", " << position.column << ")";
}

inline LogDocument Document(const std::vector<std::string>& lines)
{
    LogDocument document;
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
