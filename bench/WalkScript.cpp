/*
 * Builds the text of a Lua script for wrk: a fixed template whose placeholder words are replaced
 * by the request fields, the two halves of the path and the last appid.
 */
#include "WalkScript.h"

#include <string_view>

#include "RequestFields.h"
#include "StoreAddress.h"

namespace orrindale::bench {

namespace {

// The client's fixed header fields as a Lua table for wrk.format:
// { ["Name"] = "value", ... }.
std::string FieldsTable()
{
    std::string table = "{";
    std::string_view fields = kFixedRequestFields;
    // Each pass takes one field up to its line end and cuts it off with the two characters of
    // "\r\n"; text after the last line end would be left out.
    for (std::size_t end; (end = fields.find("\r\n")) != std::string_view::npos; fields.remove_prefix(end + 2)) {
        const std::string_view field = fields.substr(0, end);
        const std::size_t colon = field.find(": ");
        // A size of 1 means only the opening brace is there, so the first entry gets no comma. A
        // field "A: b" becomes ["A"] = "b"; the text goes in unescaped, so a quote or backslash in
        // a field would change the Lua.
        table += std::string(table.size() > 1 ? ", " : " ") + "[\"" + std::string(field.substr(0, colon)) + "\"] = \"" +
                 std::string(field.substr(colon + 2)) + "\"";
    }
    return table + " }";
}

}  // namespace

std::string WalkScript(std::int64_t last)
{
    // With last = 3 the worker's first three calls of request ask for appids 1, 2 and 3; the
    // fourth finds 4 > 3 and prints the time.
    std::string script = R"lua(-- Walks the header of every appid of 1..last in order over wrk's one
-- connection, one request at a time, with the program's own headers.
local ffi = require("ffi")
ffi.cdef[[
typedef struct { long tv_sec; long tv_nsec; } orrindale_timespec;
int clock_gettime(int clock, orrindale_timespec* now);
unsigned long pthread_self(void);
int pthread_kill(unsigned long thread, int signal);
]]
local function microseconds()
    local now = ffi.new("orrindale_timespec")
    ffi.C.clock_gettime(1, now) -- CLOCK_MONOTONIC
    return tonumber(now.tv_sec) * 1e6 + tonumber(now.tv_nsec) / 1e3
end
local headers = FIELDS
local appid, started = 0, 0
local main = nil
-- wrk calls init, and then request once to look at it, on its main thread;
-- only the requests its worker thread makes are sent.
init = function(args)
    main = ffi.C.pthread_self()
end
request = function()
    if ffi.C.pthread_self() == main then
        return wrk.format("GET", "/", headers)
    end
    appid = appid + 1
    if appid == 1 then
        started = microseconds()
    elseif appid > LAST then
        -- Asked for the next request, wrk has the last answer: the walk is
        -- done. The request returned here is sent but never read; SIGINT
        -- ends wrk's wait for its duration.
        io.write(string.format("walk_microseconds=%d\n", microseconds() - started))
        io.flush()
        wrk.thread:stop()
        ffi.C.pthread_kill(main, 2)
        appid = LAST
    end
    return wrk.format("GET", "PATH_PREFIX" .. appid .. "PATH_SUFFIX", headers)
end
done = function(summary, latency, requests)
    local e = summary.errors
    io.write(string.format("completed=%d status_errors=%d other_errors=%d\n", summary.requests, e.status,
        e.connect + e.read + e.write + e.timeout))
end
)lua";
    // Replaces every occurrence, as LAST stands in the template twice. Each search starts again at
    // the front, so a value that contained its own placeholder would never let the loop end.
    const auto fill = [&script](std::string_view name, std::string_view value) {
        for (std::size_t at; (at = script.find(name)) != std::string::npos;)
            script.replace(at, name.size(), value);
    };
    // FIELDS stands bare in the template because its value is a whole Lua table, while the path's
    // halves land inside quotes. Later fills also search the text put in by earlier ones.
    fill("FIELDS", FieldsTable());
    fill("PATH_PREFIX", store::kHeaderPathPrefix);
    fill("PATH_SUFFIX", store::kHeaderPathSuffix);
    fill("LAST", std::to_string(last));
    return script;
}

}  // namespace orrindale::bench
