#include "Cookies.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "Decimal.h"
#include "HttpText.h"

namespace orrindale {

namespace {

// A hostile host could otherwise grow the jar, and every request's Cookie
// header, without end. The counts are the browsers' (RFC 6265 asks for at
// least 4096 bytes a cookie, 50 a domain and 3000 in all); the oldest cookie
// gives way to a new one.
constexpr std::size_t kMaxNameAndValue = 4096;
constexpr std::size_t kMaxPerDomain = 180;
constexpr std::size_t kMaxCookies = 3000;
// Servers refuse a header line beyond 8 KB (nginx's header buffer, Apache's
// 8190 bytes), and a refused request reads as "No item": the cookies that go
// back with one request stay within "Cookie: " and 8182 bytes, the oldest
// giving way.
constexpr std::size_t kMaxHeaderValue = 8182;

// Bytes a cookie adds to a Cookie header: "; " and "name=value".
std::size_t HeaderBytes(std::string_view name, std::string_view value)
{
    return 2 + name.size() + 1 + value.size();
}

using Clock = CookieJar::Clock;

// Set-Cookie2 attribute values may be quoted strings.
std::string_view Unquote(std::string_view s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

std::string LowerCopy(std::string_view s)
{
    std::string lower(s);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsIpAddress(std::string_view host)
{
    if (host.find(':') != std::string_view::npos)
        return true;  // IPv6
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return IsDigit(c) || c == '.'; });
}

// host domain-matches domain: the same name, or a name ending in "." + domain.
bool DomainMatch(std::string_view host, std::string_view domain)
{
    if (EqualsNoCase(host, domain))
        return true;
    return host.size() > domain.size() && EndsWithNoCase(host, domain) && host[host.size() - domain.size() - 1] == '.' &&
           !IsIpAddress(host);
}

bool PathMatch(std::string_view requestPath, std::string_view cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (requestPath.size() > cookiePath.size() && requestPath.substr(0, cookiePath.size()) == cookiePath)
        return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
    return false;
}

// The directory of the request's path: up to, not including, its last '/'.
std::string_view DefaultPath(std::string_view requestPath)
{
    if (requestPath.empty() || requestPath.front() != '/')
        return "/";
    const auto last = requestPath.rfind('/');
    return last == 0 ? std::string_view("/") : requestPath.substr(0, last);
}

std::string_view PathOnly(std::string_view target)
{
    return target.substr(0, target.find_first_of("?#"));
}

// Max-Age: an optional '-' and digits; a number too large saturates.
std::optional<long long> ParseMaxAge(std::string_view value)
{
    return ReadDecimal<long long>(value, {.minus = true, .saturate = true});
}

Clock::time_point AddSeconds(Clock::time_point now, long long seconds)
{
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
    if (seconds >= room)
        return Clock::time_point::max();
    return now + std::chrono::seconds(seconds);
}

// The cookie-date algorithm: tokens split at delimiters, each taken as the
// first of time, day of month, month and year that it fits and that is still
// missing.
std::optional<Clock::time_point> ParseCookieDate(std::string_view text)
{
    auto isDelimiter = [](unsigned char c) {
        return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
               (c >= 0x7B && c <= 0x7E);
    };
    // min..max digits at pos, not followed by another digit; the value, or -1.
    auto digits = [](std::string_view token, std::size_t& pos, std::size_t min, std::size_t max) {
        int value = 0;
        std::size_t count = 0;
        while (pos < token.size() && IsDigit(token[pos]) && count < max) {
            value = value * 10 + (token[pos] - '0');
            ++pos;
            ++count;
        }
        if (count < min || (pos < token.size() && IsDigit(token[pos])))
            return -1;
        return value;
    };
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};

    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !isDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        const std::string_view token = text.substr(start, i - start);
        if (token.empty())
            continue;

        if (hour < 0) {
            std::size_t pos = 0;
            const int h = digits(token, pos, 1, 2);
            if (h >= 0 && pos < token.size() && token[pos] == ':') {
                ++pos;
                const int m = digits(token, pos, 1, 2);
                if (m >= 0 && pos < token.size() && token[pos] == ':') {
                    ++pos;
                    const int s = digits(token, pos, 1, 2);
                    if (s >= 0) {
                        hour = h;
                        minute = m;
                        second = s;
                        continue;
                    }
                }
            }
        }
        if (day < 0) {
            std::size_t pos = 0;
            const int d = digits(token, pos, 1, 2);
            if (d >= 0) {
                day = d;
                continue;
            }
        }
        if (month < 0 && token.size() >= 3) {
            const auto it = std::find_if(std::begin(kMonths), std::end(kMonths),
                                         [&](std::string_view name) { return EqualsNoCase(token.substr(0, 3), name); });
            if (it != std::end(kMonths)) {
                month = static_cast<int>(it - std::begin(kMonths)) + 1;
                continue;
            }
        }
        if (year < 0) {
            std::size_t pos = 0;
            const int y = digits(token, pos, 2, 4);
            if (y >= 0) {
                year = y;
                continue;
            }
        }
    }
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (hour < 0 || day < 1 || day > 31 || month < 0 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok())
        return std::nullopt;
    const long long seconds = static_cast<long long>(std::chrono::sys_days(date).time_since_epoch().count()) * 86400 +
                              hour * 3600 + minute * 60 + second;
    // The clock cannot hold every year a date may name.
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
    if (seconds >= limit)
        return Clock::time_point::max();
    if (seconds <= -limit)
        return Clock::time_point::min();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds)));
}

}  // namespace

template <class Which> std::size_t CookieJar::EraseOldest(Which which)
{
    auto oldest = cookies_.end();
    for (auto c = cookies_.begin(); c != cookies_.end(); ++c)
        if (which(*c) && (oldest == cookies_.end() || c->created < oldest->created))
            oldest = c;
    if (oldest == cookies_.end())
        return 0;
    const std::size_t bytes = HeaderBytes(oldest->name, oldest->value);
    cookies_.erase(oldest);
    return bytes;
}

void CookieJar::Store(std::string_view headerValue, std::string_view requestHost, std::string_view requestPath,
                      Clock::time_point now)
{
    // A control character could end our request's line where the host
    // chooses (a bare CR before a header of its own): the line says nothing.
    if (HoldsControl(headerValue))
        return;
    const auto semicolon = headerValue.find(';');
    const std::string_view pair = headerValue.substr(0, semicolon);
    std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view() : headerValue.substr(semicolon + 1);

    const auto equals = pair.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string_view name = Trim(pair.substr(0, equals));
    const std::string_view value = Trim(pair.substr(equals + 1));
    if (name.empty() || name.size() + value.size() > kMaxNameAndValue)
        return;

    std::optional<Clock::time_point> expires;
    std::optional<long long> maxAge;
    std::optional<std::string_view> domainAttribute;
    std::string_view pathAttribute;
    bool secure = false;
    while (!attributes.empty()) {
        const auto end = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, end);
        attributes = end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);

        const auto eq = attribute.find('=');
        const std::string_view attributeName = Trim(attribute.substr(0, eq));
        const std::string_view attributeValue =
            eq == std::string_view::npos ? std::string_view() : Unquote(Trim(attribute.substr(eq + 1)));
        if (EqualsNoCase(attributeName, "Expires")) {
            if (auto date = ParseCookieDate(attributeValue))
                expires = date;
        } else if (EqualsNoCase(attributeName, "Max-Age")) {
            if (auto seconds = ParseMaxAge(attributeValue))
                maxAge = seconds;
        } else if (EqualsNoCase(attributeName, "Domain")) {
            std::string_view domain = attributeValue;
            if (!domain.empty() && domain.front() == '.')
                domain.remove_prefix(1);
            if (!domain.empty())
                domainAttribute = domain;
        } else if (EqualsNoCase(attributeName, "Path")) {
            pathAttribute = attributeValue;
        } else if (EqualsNoCase(attributeName, "Secure")) {
            secure = true;
        }
        // HttpOnly changes nothing for us; Set-Cookie2's Version, Comment,
        // CommentURL and Port are not used, and Discard only makes the cookie
        // last as long as the program, as every cookie here does.
    }
    // Only ever sent over a secure channel, which this client never uses.
    if (secure)
        return;

    Cookie cookie;
    cookie.name = name;
    cookie.value = value;
    const std::string host = LowerCopy(requestHost);
    if (domainAttribute) {
        std::string domain = LowerCopy(*domainAttribute);
        // A Domain the host is not part of, or a bare top-level name, would
        // let one site set cookies for others.
        if (!DomainMatch(host, domain))
            return;
        if (domain.find('.') == std::string::npos && domain != host)
            return;
        cookie.domain = std::move(domain);
        cookie.hostOnly = false;
    } else {
        cookie.domain = host;
        cookie.hostOnly = true;
    }
    cookie.path = !pathAttribute.empty() && pathAttribute.front() == '/'
                      ? std::string(pathAttribute)
                      : std::string(DefaultPath(PathOnly(requestPath)));
    if (maxAge) {
        cookie.persistent = true;
        cookie.expires = *maxAge <= 0 ? Clock::time_point::min() : AddSeconds(now, *maxAge);
    } else if (expires) {
        cookie.persistent = true;
        cookie.expires = *expires;
    }

    // A cookie of the same name, domain and path is replaced, keeping its place.
    cookie.created = nextCreated_++;
    const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != cookies_.end()) {
        cookie.created = same->created;
        cookies_.erase(same);
    }
    // An expiry already past only deletes.
    if (cookie.persistent && cookie.expires <= now)
        return;

    const auto sameDomain = [&](const Cookie& c) { return c.domain == cookie.domain; };
    if (static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), sameDomain)) >= kMaxPerDomain)
        EraseOldest(sameDomain);
    if (cookies_.size() >= kMaxCookies)
        EraseOldest([](const Cookie&) { return true; });
    // Kept in the order of the Cookie header: longer paths first, then older.
    const auto place = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.path.size() < cookie.path.size() ||
               (c.path.size() == cookie.path.size() && c.created > cookie.created);
    });
    cookies_.insert(place, std::move(cookie));
}

std::string CookieJar::HeaderFor(std::string_view host, std::string_view path, Clock::time_point now)
{
    std::erase_if(cookies_, [&](const Cookie& c) { return c.persistent && c.expires <= now; });

    const std::string_view requestPath = PathOnly(path);
    const auto goesBack = [&](const Cookie& c) {
        const bool hostMatches = c.hostOnly ? EqualsNoCase(host, c.domain) : DomainMatch(host, c.domain);
        return hostMatches && PathMatch(requestPath, c.path);
    };
    const auto build = [&] {
        std::string header;
        for (const Cookie& c : cookies_) {
            if (!goesBack(c))
                continue;
            if (!header.empty())
                header += "; ";
            header += c.name;
            header += '=';
            header += c.value;
        }
        return header;
    };
    std::string header = build();
    if (header.size() > kMaxHeaderValue) {
        // One cookie always fits; the first has no "; " before it.
        std::size_t bytes = header.size() + 2;
        while (bytes > kMaxHeaderValue + 2)
            bytes -= EraseOldest(goesBack);
        header = build();
    }
    return header;
}

}  // namespace orrindale
