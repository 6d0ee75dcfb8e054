#pragma once
#include <string>
#include <vector>

#include <QLatin1Char>
#include <QString>

// The lines of a text as the log shows them; none for an empty text.
inline std::vector<std::string> TextLines(const QString& text)
{
    std::vector<std::string> lines;
    if (text.isEmpty())
        return lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}
