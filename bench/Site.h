#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "NginxServer.h"
#include "ServerCores.h"

namespace orrindale::bench {

// The image host the benchmark runs against: a local nginx that holds a file
// "<appid>.jpg" for every appid divisible by 5 up to the range's end, served
// as "/v/gfx/apps/<appid>/header.jpg", so that every other appid answers 404
// as a missing file. The pictures come from a pool of 21, chosen by the
// appid's last two digits, and each appid's file is a hard link to its pool
// file: the full range costs no more picture bytes than a short one, yet
// nginx opens the appid's own file for every request. The files share one
// folder: a folder per appid would cost the full range minutes to make and
// remove.
class Site {
public:
    explicit Site(std::int64_t lastAppid);

    std::uint16_t Port() const { return server_.Port(); }
    std::string Url(std::string_view path) const { return server_.Url(path); }

    static bool HasPicture(std::int64_t appid) { return appid % 5 == 0; }
    static std::int64_t PicturesIn(std::int64_t from, std::int64_t to) { return to / 5 - (from - 1) / 5; }
    // The bytes nginx serves for appid, which must have a picture.
    const Bytes& PictureOf(std::int64_t appid) const;

private:
    static std::string PoolName(std::int64_t appid);

    std::map<std::string, Bytes> pool_;
    ServerCores serverCores_;  // before server_: nginx starts on the server's cores
    test::NginxServer server_;
};

}  // namespace orrindale::bench
