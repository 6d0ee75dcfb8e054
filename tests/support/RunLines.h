#pragma once
// The lines a whole run logs, as the end-to-end tests of both programs expect
// them, and their comparison line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace orrindale::test {

// What the host's answer for an appid makes the run log.
enum class AppidAnswer { Picture, NoItem, ConnectionError };

// The lines a run over from..to logs, answerOf(appid) telling what the host
// answers for each, with the "Completed" line when completed.
template <typename AnswerOf>
std::vector<std::string> RunLines(std::int32_t from, std::int32_t to, AnswerOf answerOf, bool completed = true)
{
    std::vector<std::string> lines;
    int saved = 0;
    for (std::int32_t appid = from; appid <= to; ++appid) {
        switch (answerOf(appid)) {
        case AppidAnswer::Picture:
            lines.push_back("Trying to download app " + std::to_string(appid) + " ...");
            lines.push_back("Successful");
            ++saved;
            break;
        case AppidAnswer::NoItem: lines.push_back("No item with appid " + std::to_string(appid)); break;
        case AppidAnswer::ConnectionError: lines.push_back("Connection error at appid " + std::to_string(appid)); break;
        }
    }
    if (completed)
        lines.push_back("Completed with " + std::to_string(saved) + " images downloaded");
    return lines;
}

// What a status makes the run log, for a host whose other answers are whole.
inline AppidAnswer AnswerOfStatus(int status)
{
    if (status == 200)
        return AppidAnswer::Picture;
    return status == 404 || status == 400 ? AppidAnswer::NoItem : AppidAnswer::ConnectionError;
}

// Lines compared one by one, so that a failure names the first line that differs.
inline void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i)
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "line " << i << " is \"" << actual[i] << "\", expected \"" << expected[i] << "\"";
            return;
        }
    EXPECT_EQ(actual.size(), expected.size())
        << "the lines agree up to line " << common << ", then "
        << (actual.size() > common ? "\"" + actual[common] + "\" follows" : "\"" + expected[common] + "\" is missing");
}

}  // namespace orrindale::test
