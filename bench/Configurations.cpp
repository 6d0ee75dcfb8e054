/*
 * Turns the command line into checked options, then into the list of runs and the tools measured
 * in each. Parse reads every argument first, applies the --full presets and the columns that
 * --baseline and --win32 add, and checks ranges last, so these steps do not depend on the order of
 * the arguments. Configs expands the result into combinations, and ToolsOf picks the tools for one
 * of them by its index, which ties it to the order Configs produces. Wrong input ends the process
 * through Usage.
 */
#include "Configurations.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "Decimal.h"

namespace orrindale::bench {

namespace {

// An empty text gives no parts at all, and a trailing comma adds none, but "a,,b" gives an empty
// part in the middle.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream list(text);
    for (std::string part; std::getline(list, part, ',');)
        parts.push_back(part);
    return parts;
}

}  // namespace

[[noreturn]] void Usage(const char* message)
{
    std::cerr
        << message
        << "\nusage: orrindale_bench [--appids N] [--short-appids N] [--rounds R] [--core]\n"
           "                       [--platforms offscreen,xcb] [--folders empty,full] [--rtt-ms 0,2]\n"
           "                       [--tools program,curl,wget,wrk,save,baseline,win32] [--full] [--wrap \"COMMAND ...\"]\n"
           "                       [--baseline RUN] [--win32 RUN.exe --wine \"COMMAND ...\"]\n";
    std::exit(2);
}

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own i past the value, so an option must call this exactly once for
        // each value it takes.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        // A number that does not read is refused with the usage, not left to an exception.
        const auto read = [&](const std::string& text) -> long long {
            const auto number = ReadDecimal<long long>(text);
            if (!number)
                Usage((arg + " takes whole numbers, not \"" + text + "\"").c_str());
            // Usage does not return, so this is reached only when a number was read.
            return *number;
        };
        const auto number = [&]() -> long long { return read(value()); };
        // An empty list passes here, since there is nothing to compare; the check for no
        // configuration after the loop refuses it.
        const auto among = [&](const std::vector<std::string>& allowed) {
            std::vector<std::string> chosen = Split(value());
            for (const std::string& c : chosen)
                if (std::find(allowed.begin(), allowed.end(), c) == allowed.end())
                    Usage((arg + " does not know \"" + c + "\"").c_str());
            options.configsGiven = true;
            return chosen;
        };
        // The count of rounds is capped while still a long long: 5,000,000,000 becomes 1,000,000
        // before the cast to int, which could not hold it.
        if (arg == "--appids")
            options.appids = number();
        else if (arg == "--short-appids")
            options.shortAppids = number();
        else if (arg == "--rounds")
            options.rounds = static_cast<int>(std::min<long long>(number(), 1'000'000)), options.roundsGiven = true;
        else if (arg == "--core")
            options.core = true;
        else if (arg == "--full")
            options.full = true;
        else if (arg == "--baseline")
            options.baseline = value();
        else if (arg == "--win32")
            options.win32 = value();
        else if (arg == "--wine") {
            // Words are cut at white space only and quotes mean nothing, so one argument of the
            // command cannot hold a space.
            std::istringstream words(value());
            for (std::string word; words >> word;)
                options.wine.push_back(word);
        }
        else if (arg == "--platforms")
            options.platforms = among({"offscreen", "xcb"});
        else if (arg == "--folders")
            options.folders = among({"empty", "full"});
        else if (arg == "--rtt-ms") {
            // Drops the default 0 and 2, which the values read here would otherwise follow.
            options.rttMs.clear();
            for (const std::string& ms : Split(value()))
                options.rttMs.push_back(read(ms));
            options.configsGiven = true;
        } else if (arg == "--wrap") {
            std::istringstream words(value());
            for (std::string word; words >> word;)
                options.wrap.push_back(word);
        } else if (arg == "--tools") {
            options.tools = Split(value());
            options.toolsGiven = true;
        } else
            Usage(("unknown argument " + arg).c_str());
    }
    // --full overrides --appids but yields to the other choices. One flag covers platforms,
    // folders and round trips: --full --platforms xcb keeps both default folders and round trips,
    // making 4 configurations, not 1.
    if (options.full) {
        options.appids = 999999;
        if (!options.roundsGiven)
            options.rounds = 1;
        if (!options.toolsGiven)
            options.tools = {"program", "wrk", "save"};
        if (!options.configsGiven) {
            options.platforms = {"offscreen"};
            options.folders = {"empty"};
            options.rttMs = {0};
        }
    }
    // Comes after the --full presets, which replace the tools and would drop a column added
    // earlier.
    if (!options.baseline.empty() && !options.toolsGiven)
        options.tools.push_back("baseline");
    if (!options.win32.empty() && !options.toolsGiven)
        options.tools.push_back("win32");
    if (std::find(options.tools.begin(), options.tools.end(), "win32") != options.tools.end() &&
        (options.win32.empty() || options.wine.empty()))
        Usage("the win32 column needs --win32 and --wine");
    // The short count's default is checked too: --appids 1000 alone is refused, because 4000
    // exceeds it.
    if (options.appids < 2 || options.appids > 999999 || options.shortAppids < 2 ||
        options.shortAppids > options.appids || options.rounds < 1)
        Usage("appids must lie in 2..999999, short appids in 2..appids, rounds be positive");
    if (options.platforms.empty() || options.folders.empty() || options.rttMs.empty())
        Usage("no configuration to run");
    for (const long long ms : options.rttMs)
        if (ms < 0 || ms > 1000)
            Usage("round trips lie in 0..1000 ms");
    return options;
}

std::string Config::Label() const
{
    return platform + ", " + (fullFolder ? "full folder" : "empty folder") + ", " +
           (rttMs == 0 ? std::string("loopback") : std::to_string(rttMs) + " ms round trip") + ", " +
           std::to_string(appids) + " appids";
}

// Round trips vary slowest and platforms fastest. The defaults make 2 x 2 x 2 = 8, starting with
// offscreen, empty folder, loopback.
std::vector<Config> Configs(const Options& options)
{
    std::vector<Config> configs;
    for (const long long rtt : options.rttMs)
        for (const std::string& folder : options.folders)
            for (const std::string& platform : options.platforms)
                configs.push_back({platform, folder == "full", rtt, rtt == 0 ? options.appids : options.shortAppids});
    return configs;
}

std::vector<std::string> ToolsOf(const Options& options, const std::vector<Config>& configs, std::size_t config)
{
    const Config& c = configs[config];
    std::vector<std::string> tools;
    for (const std::string& tool : options.tools) {
        if ((tool == "curl" || tool == "wget") && config != 0)
            continue;
        if (tool == "save" && c.rttMs != 0)
            continue;
        if ((tool == "curl" || tool == "wget") && (c.fullFolder || c.rttMs != 0))
            continue;
        // The Win32 program has one platform, wine's on an X server of its
        // own: it runs beside the first of the Linux program's.
        if (tool == "win32" && c.platform != options.platforms.front())
            continue;
        tools.push_back(tool);
    }
    return tools;
}

}  // namespace orrindale::bench
