/*
 * Checks a CookieJar by storing Set-Cookie texts in it and comparing the Cookie header it then
 * gives for a host, a path and a time. Times are passed in as offsets from one fixed start, so no
 * test sleeps or depends on the real clock. Most rules sit in one table whose rows each get a
 * fresh jar; two further tests cover what the jar holds on to: expired cookies must go, and the
 * number of cookies must stay bounded.
 */
#include "Cookies.h"
#include "StoreAddress.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orrindale {
namespace {

using namespace std::chrono_literals;
using std::chrono::days;
using std::chrono::seconds;

// The table also spells this host out, in other capitals, and names its parent and sibling
// domains, so its expectations depend on this value.
constexpr std::string_view kHost = store::kHost;
// A cookie without a usable Path takes this path up to its last slash, /v/gfx/apps/10. That covers
// the folder itself and what lies under it, but not /v/gfx/apps/100, because a match must end at a
// slash.
constexpr std::string_view kPath10 = "/v/gfx/apps/10/header.jpg";

// Every case starts on 2024-01-01 00:00:00 UTC (a leap year).
const CookieJar::Clock::time_point kStart{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}};

// One cookie as a response sets it. Only the header must be given: the request path and the time
// have defaults, so most rows stay short.
struct Stored {
    std::string header;
    std::string_view path = kPath10;
    // Counted from kStart; a Max-Age runs from this moment, not from kStart.
    seconds at{0};
};

// One request and the whole Cookie header it must carry, order included; an empty text means that
// no cookie may be sent.
struct Query {
    std::string_view host;
    std::string_view path;
    seconds at;
    std::string expected;
};

// The cookies are stored in the order listed, which matters for replacing, deleting and sorting.
// All queries of a case share one jar, and asking can remove an expired cookie for good, so a
// query after the expiry must not expect it back.
struct JarCase {
    const char* name;
    std::vector<Stored> stored;
    std::vector<Query> queries;
};

// Lifetimes are checked on both sides of their end, which is itself already too late: Max-Age=60
// stored at 10 s still sends at 69 s and no longer at 70 s. As 2024 has 366 days, 1 January 2025
// is days(366) and 5 January is days(370). Feb 30 counts as unreadable rather than rolling over
// into March, and a Max-Age too large for 64 bits must not wrap into the past.
TEST(CookiesTest, MatchingAndLifetime)
{
    // A cookie is replaced or deleted only by one with the same name and path, so a Max-Age of 0
    // on /v leaves the cookie on / alone. Replacing changes the value but not the age: a, b, then
    // a again gives "a=3; b=2". Longer paths come before age, so y on /v/gfx precedes the older x.
    const std::vector<JarCase> cases = {
        {"host-only cookie with the default path",
         {{"a=1"}},
         {{kHost, kPath10, 0s, "a=1"},
          {kHost, "/v/gfx/apps/10", 0s, "a=1"},
          {"CDN.SteamPowered.COM", kPath10, 0s, "a=1"},
          {kHost, "/v/gfx/apps/100/header.jpg", 0s, ""},
          {kHost, "/v/gfx/apps/11/header.jpg", 0s, ""},
          {"media.steampowered.com", kPath10, 0s, ""},
          {"steampowered.com", kPath10, 0s, ""}}},
        {"Path attribute",
         {{"a=1; Path=/v/gfx"}},
         {{kHost, "/v/gfx/apps/11/header.jpg", 0s, "a=1"},
          {kHost, "/v/gfx", 0s, "a=1"},
          {kHost, "/v/gfxx", 0s, ""},
          {kHost, "/v", 0s, ""}}},
        {"Path with a trailing slash", {{"a=1; Path=/v/"}}, {{kHost, "/v/x", 0s, "a=1"}, {kHost, "/v", 0s, ""}}},
        {"Path not starting with a slash gives the default path",
         {{"a=1; Path=gfx"}},
         {{kHost, kPath10, 0s, "a=1"}, {kHost, "/v/gfx/apps/11/header.jpg", 0s, ""}}},
        {"Domain attribute covers the domain and its subdomains",
         {{"a=1; Domain=steampowered.com; Path=/"}},
         {{kHost, "/", 0s, "a=1"},
          {"media.steampowered.com", "/", 0s, "a=1"},
          {"steampowered.com", "/", 0s, "a=1"},
          {"xsteampowered.com", "/", 0s, ""},
          {"example.com", "/", 0s, ""}}},
        {"Domain with a leading dot and capitals",
         {{"a=1; Domain=.STEAMPOWERED.com; Path=/"}},
         {{"media.steampowered.com", "/", 0s, "a=1"}}},
        {"Domain equal to the host also covers its subdomains",
         {{"a=1; Domain=cdn.steampowered.com; Path=/"}},
         {{"img.cdn.steampowered.com", "/", 0s, "a=1"}, {"media.steampowered.com", "/", 0s, ""}}},
        {"foreign Domain is rejected",
         {{"a=1; Domain=example.com; Path=/"}},
         {{"example.com", "/", 0s, ""}, {kHost, "/", 0s, ""}}},
        {"Domain below the host is rejected",
         {{"a=1; Domain=img.cdn.steampowered.com; Path=/"}},
         {{"img.cdn.steampowered.com", "/", 0s, ""}, {kHost, "/", 0s, ""}}},
        {"top-level Domain is rejected", {{"a=1; Domain=com; Path=/"}}, {{kHost, "/", 0s, ""}}},
        {"Expires",
         {{"a=1; Path=/; Expires=Wed, 01 Jan 2025 00:00:00 GMT"}},
         {{kHost, "/", days(366) - 1s, "a=1"}, {kHost, "/", days(366), ""}}},
        {"Expires in the old formats",
         {{"b=2; Path=/; Expires=Sunday, 05-Jan-25 10:00:00 GMT"}, {"c=3; Path=/; expires=Sun Jan  5 10:00:00 2025"}},
         {{kHost, "/", days(370) + 10h - 1s, "b=2; c=3"}, {kHost, "/", days(370) + 10h, ""}}},
        {"unreadable Expires leaves a cookie for the program's life",
         {{"a=1; Path=/; Expires=not a date"}, {"b=2; Path=/; Expires=Feb 30 2025 10:00:00"}},
         {{kHost, "/", days(4000), "a=1; b=2"}}},
        {"Max-Age", {{"a=1; Path=/; Max-Age=60", "/", 10s}}, {{kHost, "/", 69s, "a=1"}, {kHost, "/", 70s, ""}}},
        {"Max-Age wins over Expires, in either order",
         {{"a=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=100"},
          {"b=2; Path=/; Max-Age=100; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}},
         {{kHost, "/", 99s, "a=1; b=2"}, {kHost, "/", 100s, ""}}},
        {"unreadable Max-Age is ignored", {{"a=1; Path=/; Max-Age=1e3"}}, {{kHost, "/", days(4000), "a=1"}}},
        {"huge Max-Age", {{"a=1; Path=/; Max-Age=99999999999999999999"}}, {{kHost, "/", days(4000), "a=1"}}},
        {"Max-Age 0 deletes", {{"a=1; Path=/"}, {"a=x; Path=/; Max-Age=0"}}, {{kHost, "/", 0s, ""}}},
        {"negative Max-Age deletes", {{"a=1; Path=/"}, {"a=x; Path=/; Max-Age=-1"}}, {{kHost, "/", 0s, ""}}},
        {"past Expires deletes",
         {{"a=1; Path=/"}, {"a=x; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}},
         {{kHost, "/", 0s, ""}}},
        {"deleting needs the same path", {{"a=1; Path=/"}, {"a=x; Path=/v; Max-Age=0"}}, {{kHost, "/v", 0s, "a=1"}}},
        {"a replaced cookie keeps its place",
         {{"a=1; Path=/"}, {"b=2; Path=/"}, {"a=3; Path=/"}},
         {{kHost, "/", 0s, "a=3; b=2"}}},
        {"longer paths first, then older ones",
         {{"x=1; Path=/"}, {"y=2; Path=/v/gfx"}, {"z=3; Path=/"}},
         {{kHost, kPath10, 0s, "y=2; x=1; z=3"}}},
        {"one name on two paths is two cookies",
         {{"a=1; Path=/"}, {"a=2; Path=/v"}},
         {{kHost, "/v/gfx", 0s, "a=2; a=1"}, {kHost, "/x", 0s, "a=1"}}},
        {"malformed pairs are ignored", {{"novalue; Path=/"}, {"=nameless; Path=/"}, {""}}, {{kHost, "/", 0s, ""}}},
        {"spaces and the case of attribute names",
         {{"  a = 1 ;  PATH = / ; max-AGE = 60 "}},
         {{kHost, "/x", 0s, "a=1"}, {kHost, "/x", 60s, ""}}},
        {"a value may hold '=' and quotes",
         {{"a=b=c; Path=/"}, {"q=\"x y\"; Path=/"}},
         {{kHost, "/", 0s, "a=b=c; q=\"x y\""}}},
        {"Secure cookies never go over plain HTTP", {{"a=1; Path=/; Secure"}}, {{kHost, "/", 0s, ""}}},
        {"oversized cookie is ignored",
         {{"big=" + std::string(5000, 'x') + "; Path=/"}, {"small=1; Path=/"}},
         {{kHost, "/", 0s, "small=1"}}},
        {"Set-Cookie2 attributes",
         {{"c=\"v 1\"; Version=\"1\"; Path=\"/v\"; Max-Age=\"60\"; Discard; Port=\"80\"; "
           "Domain=\".steampowered.com\""}},
         {{"media.steampowered.com", "/v/x", 59s, "c=\"v 1\""},
          {"media.steampowered.com", "/x", 0s, ""},
          {"media.steampowered.com", "/v/x", 60s, ""}}},
    };

    for (const JarCase& c : cases) {
        SCOPED_TRACE(c.name);
        CookieJar jar;
        // Each cookie is set by kHost, whatever its Domain says; that is what makes a Domain
        // foreign or too narrow.
        for (const Stored& s : c.stored)
            jar.Store(s.header, kHost, s.path, kStart + s.at);
        for (const Query& q : c.queries) {
            // Names the request in a failure's message, as one case may hold several queries.
            SCOPED_TRACE(std::string(q.host) + std::string(q.path));
            EXPECT_EQ(jar.HeaderFor(q.host, q.path, kStart + q.at), q.expected);
        }
    }
}

TEST(CookiesTest, ExpiredCookiesLeaveTheJar)
{
    CookieJar jar;
    jar.Store("a=1; Path=/; Max-Age=5", kHost, kPath10, kStart);
    EXPECT_FALSE(jar.Empty());
    // Five seconds after storing, the cookie is just expired. This call must come before the
    // second Empty(), since it is the lookup that drops the cookie.
    EXPECT_EQ(jar.HeaderFor(kHost, "/", kStart + 5s), "");
    EXPECT_TRUE(jar.Empty());
}

TEST(CookiesTest, JarIsBounded)
{
    // A host setting a new cookie with every response must not grow every
    // request's Cookie header without end: the oldest cookies give way.
    CookieJar jar;
    // The names all differ, so no cookie replaces another and only the bound can keep the jar
    // small.
    for (int i = 0; i < 1000; ++i)
        jar.Store("c" + std::to_string(i) + "=1; Path=/", kHost, kPath10, kStart);
    const std::string header = jar.HeaderFor(kHost, "/", kStart);
    EXPECT_NE(header.find("c999=1"), std::string::npos);
    // No other name can match by accident: in "c10=1" the c is followed by 1, not 0.
    EXPECT_EQ(header.find("c0=1"), std::string::npos);
    // Semicolons stand between cookies, so fewer than 500 means at most 500 of the 1000 remain.
    // The exact bound is left open.
    EXPECT_LT(std::count(header.begin(), header.end(), ';'), 500);
}

}  // namespace
}  // namespace orrindale
