#include "ResponsePolicy.h"

#include <boost/beast/http/rfc7230.hpp>

#include "HttpText.h"

namespace orrindale {

namespace {

// Set-Cookie2 may list several cookies separated by commas outside quoted strings.
template <class Each> void ForEachCookie2(std::string_view value, Each each)
{
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"')
            quoted = !quoted;
        else if (value[i] == ',' && !quoted) {
            each(Trim(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    each(Trim(value.substr(start)));
}

}  // namespace

void ResponsePolicy::Start(CookieJar& cookies, std::string_view host, std::string_view path, Bytes& body) noexcept
{
    cookies_ = &cookies;
    host_ = host;
    path_ = path;
    body_ = &body;
    status_ = -1;
    belowHttp11_ = false;
    close_ = false;
    keepAlive_ = false;
    location_ = false;
    redirect_ = false;
    success_ = false;
}

void ResponsePolicy::OnStatus(std::int32_t code, std::string_view, HttpVersion version)
{
    status_ = code;
    belowHttp11_ = version < HttpVersion{1, 1};
    close_ = false;
    keepAlive_ = false;
    location_ = false;
}

void ResponsePolicy::OnField(std::string_view name, std::string_view value)
{
    if (EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Proxy-Connection")) {
        for (auto token : boost::beast::http::token_list(value)) {
            if (EqualsNoCase(token, "close"))
                close_ = true;
            else if (EqualsNoCase(token, "keep-alive"))
                keepAlive_ = true;
        }
    } else if (EqualsNoCase(name, "Location")) {
        // Any Location makes a redirect, an empty or blank one too: a 200
        // that carries one is not a picture.
        location_ = true;
    } else if (EqualsNoCase(name, "Set-Cookie")) {
        // Whatever the status, an interim head's too.
        cookies_->Store(value, host_, path_);
    } else if (EqualsNoCase(name, "Set-Cookie2") && !HoldsControl(value)) {
        // A control character spoils the whole line, as in a Set-Cookie.
        ForEachCookie2(value, [&](std::string_view cookie) {
            if (!cookie.empty())
                cookies_->Store(cookie, host_, path_);
        });
    }
}

Bytes* ResponsePolicy::OnHeadEnd()
{
    redirect_ = (status_ >= 300 && status_ <= 399 && status_ != 304) || location_;
    success_ = !redirect_ && status_ >= 200 && status_ <= 299;
    return success_ ? body_ : nullptr;
}

bool ResponsePolicy::KeepsConnection(bool hostClosed) const noexcept
{
    return !hostClosed && !close_ && status_ != kSwitchingProtocols && !(belowHttp11_ && !keepAlive_);
}

}  // namespace orrindale
