// A whole run against Python's own http.server speaking HTTP/1.0: a real host
// that sends no Connection header and closes after every response. The client
// must open a connection for each request rather than race the host's close.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DownloadRange.h"
#include "Files.h"
#include "HeaderPictures.h"
#include "Http10Server.h"
#include "HttpClient.h"
#include "RecordingWindow.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;

TEST(Http10EndToEndTest, EveryAppidOnAConnectionOfItsOwn)
{
    constexpr int kFrom = 1;
    constexpr int kTo = 45;
    // Most appids have a picture, so that picture follows picture as in a
    // real range; every fourth has none (the server's own 404 page).
    const auto hasPicture = [](int appid) { return appid % 4 != 0; };

    test::TempFolder site("orrindale-http10-site");
    test::TempFolder saved("orrindale-http10-saved");
    for (int appid = kFrom; appid <= kTo; ++appid)
        if (hasPicture(appid))
            test::WriteFile(site.Path() / "v/gfx/apps" / std::to_string(appid) / "header.jpg",
                            test::MakeHeaderJpeg(appid, appid % 3 == 0));

    test::Http10Server server(site.Path());
    HttpClient client(HttpClient::Endpoint{"127.0.0.1", server.Port()});
    test::RecordingWindow window;
    window.from = kFrom;
    window.to = kTo;
    window.folder = saved.Path().string();
    DownloadRange(window, client);

    std::vector<std::string> expected;
    int pictures = 0;
    for (int appid = kFrom; appid <= kTo; ++appid) {
        if (!hasPicture(appid)) {
            expected.push_back("No item with appid " + std::to_string(appid));
            continue;
        }
        expected.push_back("Trying to download app " + std::to_string(appid) + " ...");
        expected.push_back("Successful +1");
        ++pictures;
    }
    expected.push_back("Completed with " + std::to_string(pictures) + " images downloaded");
    EXPECT_EQ(window.Lines(), expected);

    for (int appid = kFrom; appid <= kTo; ++appid) {
        const fs::path file = saved.Path() / (std::to_string(appid) + ".jpg");
        if (hasPicture(appid)) {
            EXPECT_EQ(test::ReadFile(file), test::MakeHeaderJpeg(appid, appid % 3 == 0)) << file;
        } else {
            EXPECT_FALSE(fs::exists(file)) << file;
        }
    }
    EXPECT_EQ(server.Connections(), kTo - kFrom + 1) << "one connection per request";
}

}  // namespace
}  // namespace orrindale
