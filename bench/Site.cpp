#include "Site.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "Files.h"
#include "HeaderPictures.h"
#include "StoreAddress.h"

namespace orrindale::bench {

namespace {

namespace fs = std::filesystem;

// text as a regular expression that matches it alone (its dots escaped).
std::string RegexOf(std::string_view text)
{
    std::string regex;
    for (const char c : text) {
        if (c == '.')
            regex += '\\';
        regex += c;
    }
    return regex;
}

test::NginxServer::Options SiteOptions()
{
    test::NginxServer::Options options;
    // The appids' files sit in the prefix's folder "apps", beside the (empty)
    // root: a relative path with a variable is taken from nginx's prefix.
    options.serverDirectives = "        location ~ \"^" + RegexOf(store::kHeaderPathPrefix) + "([0-9]+)" +
                               RegexOf(store::kHeaderPathSuffix) +
                               "$\" {\n"
                               "            alias \"apps/$1.jpg\";\n"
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

// Puts the pool file at link's place; a hard link unless the file system
// refuses one (too many links to one file), then a symbolic link.
void Place(const fs::path& poolFile, const fs::path& link)
{
    std::error_code error;
    fs::create_hard_link(poolFile, link, error);
    if (error)
        fs::create_symlink(poolFile, link);
}

}  // namespace

Site::Site(std::int64_t lastAppid) : server_(SiteOptions())
{
    serverCores_.Leave();  // nginx runs there; the benchmark goes on where it was
    // 5, and 00, 05, 10 ... 95: every ending of an appid divisible by 5.
    std::vector<std::string> names = {"5"};
    for (int ending = 0; ending < 100; ending += 5)
        names.push_back(TwoDigits(ending));
    int seed = 0;
    const fs::path pool = server_.Prefix() / "pool";
    for (const std::string& name : names) {
        pool_[name] = test::MakeHeaderJpeg(seed, seed % 2 == 1);
        test::WriteFile(pool / (name + ".jpg"), pool_[name]);
        ++seed;
    }

    const fs::path apps = server_.Prefix() / "apps";
    fs::create_directories(apps);
    for (std::int64_t appid = 5; appid <= lastAppid; appid += 5)
        Place(pool / (PoolName(appid) + ".jpg"), apps / (std::to_string(appid) + ".jpg"));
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
