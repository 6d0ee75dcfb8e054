/*
 * Feeds Set-Cookie lines to a CookieJar and compares the Cookie header text it gives back for a
 * host, a path and a time. A table covers matching, lifetime, replacement and malformed input; the
 * tests after it cover expiry, limits on cookie counts and header size, and control characters.
 * Store() and HeaderFor() are handed the time, so years pass without waiting. Reading changes the
 * jar too: HeaderFor() drops expired cookies and those that give way to the header limit, so the
 * order of calls matters.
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

// The table relies on this being cdn.steampowered.com: it asks for that host in other capitals,
// for its parent domain, and for names beside and below it.
constexpr std::string_view kHost = store::kHost;
// Its default cookie path is the part before the last slash, /v/gfx/apps/10. That covers the
// directory itself and what lies below it, but not /v/gfx/apps/100, which merely begins with the
// same characters.
constexpr std::string_view kPath10 = "/v/gfx/apps/10/header.jpg";

// Every case starts on 2024-01-01 00:00:00 UTC (a leap year).
const CookieJar::Clock::time_point kStart{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}};

// One Set-Cookie line as received from kHost. The path is that of the request it answered, which
// matters when the line gives no usable Path; the time is an offset from kStart.
struct Stored {
    std::string header;
    std::string_view path = kPath10;
    seconds at{0};
};

// The expected text is the whole header value, order of cookies included; an empty one means that
// nothing goes back.
struct Query {
    std::string_view host;
    std::string_view path;
    seconds at;
    std::string expected;
};

// The lines are stored in order before the first query. The queries then share that jar, and a
// cookie found expired is gone for the later ones, so keep the times within a case from going
// backwards.
struct JarCase {
    const char* name;
    std::vector<Stored> stored;
    std::vector<Query> queries;
};

TEST(CookiesTest, MatchingAndLifetime)
{
    // Lifetimes are checked on both sides of the limit, and the limit itself counts as expired.
    // 2024 has 366 days, so 1 January 2025 is days(366) and 5 January 10:00 is days(370) + 10h.
    // Max-Age counts from the time of storing: 60 stored at 10s still goes back at 69s and is gone
    // at 70s. The huge Max-Age is beyond 64 bits and must end up as a long life, not wrap round
    // into the past. A line already expired on arrival removes the cookie of the same name and
    // path and is not stored itself.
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
        for (const Stored& s : c.stored)
            jar.Store(s.header, kHost, s.path, kStart + s.at);
        for (const Query& q : c.queries) {
            // Names the host and path of a failing query but not its time; queries that differ
            // only in time are told apart by their expected text.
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
    // Empty() is given no time and so can't judge expiry; it is this look at the jar, exactly at
    // the limit, that removes the cookie. Without it the jar would still hold one.
    EXPECT_EQ(jar.HeaderFor(kHost, "/", kStart + 5s), "");
    EXPECT_TRUE(jar.Empty());
}

TEST(CookiesTest, JarIsBounded)
{
    // A host setting a new cookie with every response must not grow every
    // request's Cookie header without end: the oldest cookies give way.
    CookieJar jar;
    for (int i = 0; i < 1000; ++i)
        jar.Store("c" + std::to_string(i) + "=1; Path=/", kHost, kPath10, kStart);
    const std::string header = jar.HeaderFor(kHost, "/", kStart);
    EXPECT_NE(header.find("c999=1"), std::string::npos);
    // Can't match inside a longer name such as c10=1, because the c has to stand directly before
    // the 0.
    EXPECT_EQ(header.find("c0=1"), std::string::npos);
    // Separators number one fewer than cookies, so this is a loose bound; the exact count is
    // checked in the next test.
    EXPECT_LT(std::count(header.begin(), header.end(), ';'), 500);
}

// The jar holds at least what RFC 6265 asks (50 cookies a domain, 3000 in
// all), as many as browsers a domain (180), and gives way oldest first.
TEST(CookiesTest, JarKeepsTheBrowsersCountsAndDropsTheOldestFirst)
{
    // All cookies get the same time, so "oldest" can only mean the order of storing, and the
    // number in the name shows that order.
    const auto storeMany = [](CookieJar& jar, std::string_view host, int count) {
        for (int i = 0; i < count; ++i)
            jar.Store("c" + std::to_string(i) + "=1; Path=/", host, "/", kStart);
    };
    // Cookies are joined by "; ", so n of them hold n - 1 semicolons. The empty header needs its
    // own case or it would count as one cookie.
    const auto countIn = [](const std::string& header) {
        return header.empty() ? 0 : 1 + std::count(header.begin(), header.end(), ';');
    };

    CookieJar jar;
    storeMany(jar, kHost, 200);
    storeMany(jar, "img.example.org", 180);  // another domain's cookies push out none of these
    const std::string header = jar.HeaderFor(kHost, "/", kStart);
    // 200 stored less the 180 kept leaves 20 to go, c0 to c19, so the header runs from c20 to
    // c199. At 8 characters or fewer for each cookie and its separator, that is under 1500 bytes,
    // so the limit on the header line plays no part here.
    EXPECT_EQ(countIn(header), 180);
    EXPECT_EQ(header.substr(0, 8), "c20=1; c");
    EXPECT_EQ(header.substr(header.size() - 6), "c199=1");
    EXPECT_EQ(countIn(jar.HeaderFor("img.example.org", "/", kStart)), 180);

    // 17 domains of 180: beyond 3000 in all, the first domain's oldest give way.
    CookieJar full;
    for (int domain = 0; domain < 17; ++domain)
        storeMany(full, "h" + std::to_string(domain) + ".example.org", 180);
    // 17 * 180 = 3060 is 60 over the total, and all 60 come out of the domain stored first: c0 to
    // c59 go and c60 leads. The domain stored last stays whole.
    EXPECT_EQ(countIn(full.HeaderFor("h0.example.org", "/", kStart)), 180 - 60);
    EXPECT_EQ(full.HeaderFor("h0.example.org", "/", kStart).substr(0, 8), "c60=1; c");
    EXPECT_EQ(countIn(full.HeaderFor("h16.example.org", "/", kStart)), 180);
}

// What goes back with one request stays within a header line servers take
// (8 KB); the oldest of the cookies that would go back give way, and an
// ordinary set goes back whole.
TEST(CookiesTest, CookiesThatGoBackStayWithinOneHeaderLine)
{
    CookieJar ordinary;
    for (int i = 0; i < 50; ++i)
        ordinary.Store("session" + std::to_string(i) + "=" + std::string(100, 's') + "; Path=/", kHost, kPath10,
                       kStart);
    const std::string all = ordinary.HeaderFor(kHost, kPath10, kStart);
    // The values hold no '=', so each one counted is a cookie. The 50 come to about 5.6 KB, which
    // fits in one line.
    EXPECT_EQ(std::count(all.begin(), all.end(), '='), 50);

    CookieJar flooded;
    // Stored first, and so the first to give way, although its few bytes would still fit beside
    // the two big cookies that stay.
    flooded.Store("small=1; Path=/v", kHost, kPath10, kStart);
    for (int i = 0; i < 5; ++i)
        flooded.Store("big" + std::to_string(i) + "=" + std::string(4000, 'b') + "; Path=/v/gfx", kHost, kPath10,
                      kStart);
    const std::string header = flooded.HeaderFor(kHost, kPath10, kStart);
    // 8182 bytes with "Cookie: " before them and the line end after them make 8192. Each big
    // cookie is 4005 bytes: two with their separator are 8012, a third would bring it to 12019.
    EXPECT_LE(header.size(), 8182u);
    EXPECT_EQ(header, "big3=" + std::string(4000, 'b') + "; big4=" + std::string(4000, 'b'));
    // The cookies that gave way are gone, not only left out.
    EXPECT_EQ(flooded.HeaderFor(kHost, "/v/other", kStart), "");

    // One cookie as large as the jar takes always goes back.
    CookieJar one;
    // Name and value together are 4096 bytes, not counting the '='. The 5000-byte value in the
    // table above is over what the jar takes.
    const std::string largest = "n=" + std::string(4095, 'x');
    one.Store(largest + "; Path=/", kHost, kPath10, kStart);
    EXPECT_EQ(one.HeaderFor(kHost, kPath10, kStart), largest);
}

TEST(CookiesTest, ALineWithAControlCharacterIsIgnoredWhole)
{
    // The line with the zero byte is given its length, since a string built from the bare literal
    // would end at that byte and become the valid pair a=b.
    const std::vector<std::string> spoiled = {"a=b\rX-Injected: 1; Path=/", "a=b\nX: 1",  "a=b; Path=/\r",
                                              std::string("a=b\0c", 5),     "a=\x1b[31m", "a=b\x7f"};
    for (const std::string& line : spoiled) {
        SCOPED_TRACE(::testing::PrintToString(line));
        CookieJar jar;
        // Same name as the spoiled lines, and the same path as those with Path=/, so cutting such
        // a line at the control character and storing the rest would replace this value.
        jar.Store("a=old; Path=/", kHost, kPath10, kStart);
        jar.Store(line, kHost, kPath10, kStart);
        EXPECT_EQ(jar.HeaderFor(kHost, "/", kStart), "a=old") << "neither stored nor replacing";
    }
    CookieJar jar;
    jar.Store("a=\"b\tc\"; Path=/", kHost, kPath10, kStart);
    EXPECT_EQ(jar.HeaderFor(kHost, "/", kStart), "a=\"b\tc\"") << "a tab is no control character here";
}

}  // namespace
}  // namespace orrindale
