// A long run against a host that answers half of the appids with a picture:
// after the first thousand appids have brought every buffer to its size, a run
// of thousands more holds no more memory and no more file descriptors. Under
// the sanitizers LeakSanitizer also checks, at exit, that nothing was lost.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "DownloadRange.h"
#include "Files.h"
#include "JpegFixtures.h"
#include "LoopbackServer.h"
#include "ResourceUse.h"

namespace orrindale {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;

// A window that keeps nothing per appid but its counts.
class CountingWindow : public WindowOperations {
public:
    std::int32_t from = 1;
    std::int32_t to = 1;
    std::string folder;
    int successes = 0;
    int failures = 0;
    int missing = 0;
    int completed = 0;

    std::int32_t ReadFrom() override { return from; }
    std::int32_t ReadTo() override { return to; }
    std::string ReadFolder() override { return folder; }
    void SetProgressRange(std::int32_t, std::int32_t) override {}
    void SetProgressPosition(std::int32_t) override {}
    void SetProgressStep(std::int32_t) override {}
    void StepProgress() override {}
    void AppendLine(std::string_view line) override
    {
        failures += line == "Fail";
        missing += line.rfind("No item with appid ", 0) == 0;
        completed += line.rfind("Completed with ", 0) == 0;
    }
    void AppendLineAndCount(std::string_view, std::atomic<std::int32_t>& count) override
    {
        ++successes;
        ++count;
    }
    void ShowPicture(const HeaderPicture&) override {}
    bool StopRequested() override { return false; }
};

TEST(FaultLeakTest, LongRunHoldsNothingPerAppid)
{
    const test::TempFolder temp("orrindale-leak");
    const fs::path folder = temp.Path();

    const Bytes picture = test::MakeJpeg(32, 16);
    std::string response;  // the peer's, reused
    LoopbackServer peer(
        [&](std::string_view request, LoopbackServer::Sink& sink) {
            const int appid = LoopbackServer::AppidOf(LoopbackServer::PathOf(request));
            response.clear();
            if (appid % 2 == 0) {
                // The cookie changes with every picture: the client keeps one, not thousands.
                response += "HTTP/1.1 200 OK\r\nSet-Cookie: sid=";
                response += std::to_string(appid);
                response += "; Path=/\r\nContent-Length: ";
                response += std::to_string(picture.size());
                response += "\r\n\r\n";
                response.append(picture.begin(), picture.end());
            } else {
                response += "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
            }
            sink.Send(response);
            return LoopbackServer::After::KeepOpen;
        },
        LoopbackServer::Recording::CountsOnly);
    HttpClient client(HttpClient::Endpoint{"127.0.0.1", peer.Port()});
    CountingWindow window;
    window.folder = folder.string();

    // The first run brings the client's, the run's and the peer's buffers to
    // their working size.
    window.to = 1000;
    DownloadRange(window, client);
    const std::size_t heapBefore = test::HeapInUseBytes();
    const std::size_t filesBefore = test::OpenFileCount();

    constexpr int kAppids = 5000;
    window = CountingWindow{};
    window.folder = folder.string();
    window.to = kAppids;
    DownloadRange(window, client);  // overwrites the first run's pictures, then adds new ones
    const std::size_t heapAfter = test::HeapInUseBytes();
    const std::size_t filesAfter = test::OpenFileCount();

    EXPECT_EQ(window.successes, kAppids / 2);
    EXPECT_EQ(window.missing, kAppids / 2);
    EXPECT_EQ(window.failures, 0);
    EXPECT_EQ(window.completed, 1);
    EXPECT_EQ(peer.ConnectionCount(), 1u) << "one kept-alive connection serves both runs";
    // A single block lost per appid would be 5000 blocks: well over the bound.
    EXPECT_LT(static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore), 32 * 1024)
        << "heap in use went from " << heapBefore << " to " << heapAfter << " bytes";
    EXPECT_EQ(filesAfter, filesBefore);
}

}  // namespace
}  // namespace orrindale
