#include "Site.h"

#include <stdexcept>

#include "Files.h"
#include "HeaderPictures.h"

namespace orrindale::bench {

namespace {

test::NginxServer::Options SiteOptions()
{
    test::NginxServer::Options options;
    // The pool sits in the prefix's folder "pool", beside the (empty) root: a
    // relative path with a variable is taken from nginx's prefix.
    options.serverDirectives = "        location ~ \"^/v/gfx/apps/[0-9]*?([0-9]?[05])/header\\.jpg$\" {\n"
                               "            alias \"pool/$1.jpg\";\n"
                               "        }\n";
    // A log line per request would cost nginx a write each: the ceiling would drop.
    options.accessLog = false;
    return options;
}

// 0..99 with a leading zero below 10.
std::string TwoDigits(std::int64_t number)
{
    std::string digits = std::to_string(number);
    if (number < 10)
        digits.insert(digits.begin(), '0');
    return digits;
}

}  // namespace

Site::Site() : server_(SiteOptions())
{
    // 5, and 00, 05, 10 ... 95: every ending of an appid divisible by 5.
    std::vector<std::string> names = {"5"};
    for (int ending = 0; ending < 100; ending += 5)
        names.push_back(TwoDigits(ending));
    int seed = 0;
    for (const std::string& name : names) {
        pool_[name] = test::MakeHeaderJpeg(seed, seed % 2 == 1);
        test::WriteFile(server_.Prefix() / "pool" / (name + ".jpg"), pool_[name]);
        ++seed;
    }
}

std::string Site::PoolName(std::int64_t appid)
{
    if (appid < 10)
        return std::to_string(appid);
    return TwoDigits(appid % 100);
}

const Bytes& Site::PictureOf(std::int64_t appid) const
{
    const auto found = pool_.find(PoolName(appid));
    if (!HasPicture(appid) || found == pool_.end())
        throw std::logic_error("appid " + std::to_string(appid) + " has no picture");
    return found->second;
}

}  // namespace orrindale::bench
