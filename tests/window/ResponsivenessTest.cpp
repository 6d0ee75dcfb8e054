// The window's thread keeps turning while a run talks to a slow host, or to a
// fast one that floods it with lines: the network work is the worker's, the
// window only carries out what it hands over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <ostream>
#include <string>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "WindowRunFixture.h"

namespace orrindale::test {
namespace {

using std::chrono::milliseconds;

// A host, a range, and how many of its appids have pictures.
struct Load {
    const char* name;
    int from;
    int to;
    int pictures;
    LoopbackServer::Reply (*answer)(int appid);
};

void PrintTo(const Load& load, std::ostream* out)
{
    *out << load.name << " " << load.from << ".." << load.to;
}

// Every 10th appid a picture trickled over about 45 ms, the rest fast 404s.
LoopbackServer::Reply SlowPictures(int appid)
{
    return appid % 10 == 0 ? Trickled(PictureBody(), 4, milliseconds(15)) : LoopbackServer::Reply::Http(404);
}

// Fast 404s only: the run hands lines over as fast as the window takes them.
LoopbackServer::Reply Flood(int)
{
    return LoopbackServer::Reply::Http(404);
}

class ResponsivenessTest : public WindowRunTest, public ::testing::WithParamInterface<Load> {};

TEST_P(ResponsivenessTest, EventLoopNeverStallsDuringARun)
{
    const Load load = GetParam();
    host = load.answer;
    const int appids = load.to - load.from + 1;
    const std::string completed = "Completed with " + std::to_string(load.pictures) + " images downloaded";

    // A plain event loop, not qWaitFor, whose sleeps between turns would count
    // as stalls.
    QElapsedTimer clock;
    qint64 lastTick = -1;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick >= 0)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    QEventLoop loop;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (LastLine() == completed || clock.elapsed() > 120000)
            loop.quit();
    });

    clock.start();
    ticker.start();
    watcher.start();
    Start(load.from, load.to);
    loop.exec();
    const qint64 runMs = clock.elapsed();
    ticker.stop();
    watcher.stop();

    ASSERT_EQ(LastLine(), completed) << "the run did not complete in " << runMs << " ms";
    std::cout << "[ measured ] " << load.name << ": " << appids << " appids (" << load.pictures << " pictures) in "
              << runMs << " ms; event loop: " << ticks << " ticks of 2 ms, longest gap " << longestGap << " ms"
              << std::endl;
    RecordProperty("run_ms", static_cast<int>(runMs));
    RecordProperty("longest_gap_ms", static_cast<int>(longestGap));
    RecordProperty("ticks", ticks);

    EXPECT_GT(ticks, 0);
    EXPECT_LT(longestGap, 500) << "the window's thread was blocked for " << longestGap << " ms";
    EXPECT_EQ(LogLines().size(), static_cast<std::size_t>(appids + load.pictures + 1));
}

INSTANTIATE_TEST_SUITE_P(Hosts, ResponsivenessTest,
                         ::testing::Values(Load{"SlowPictures", 1, 400, 40, SlowPictures},
                                           Load{"Flood", 1, 20000, 0, Flood}),
                         [](const ::testing::TestParamInfo<Load>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orrindale::test
