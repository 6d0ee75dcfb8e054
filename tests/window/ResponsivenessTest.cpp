// The window's thread keeps turning while a run works: while the worker
// waits for a slow host, and while a fast host floods the window with lines.
// The network work is the worker's; the window only carries out what it hands
// over. How long the window's thread is ever held up depends on the machine's
// load and is measured by the benchmark (its stall figure, bench/README.md).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include <QEventLoop>
#include <QTimer>

#include "WindowRunFixture.h"

namespace orrindale::test {
namespace {

using std::chrono::milliseconds;

// A host and a range: every pictureEvery-th appid has a picture trickled
// over about 45 ms, the rest are fast 404s (none when pictureEvery is 0).
struct Load {
    const char* name;
    int from;
    int to;
    int pictureEvery;

    bool HasPicture(int appid) const { return pictureEvery > 0 && appid % pictureEvery == 0; }
    // The lines the run logs for from..last.
    int LinesUpTo(int last) const
    {
        int lines = 0;
        for (int appid = from; appid <= last; ++appid)
            lines += HasPicture(appid) ? 2 : 1;
        return lines;
    }
    int Pictures() const { return LinesUpTo(to) - (to - from + 1); }
};

void PrintTo(const Load& load, std::ostream* out)
{
    *out << load.name << " " << load.from << ".." << load.to;
}

// A timer of 0 ms on the window's thread: it ticks on every turn of the
// event loop, so its ticks count the turns.
class Ticker {
public:
    Ticker()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++ticks_;
            if (onTick_)
                onTick_();
        });
        timer_.start();
    }

    long Ticks() const { return ticks_; }
    void OnTick(std::function<void()> onTick) { onTick_ = std::move(onTick); }

    // Turns the event loop until done holds, asking on every tick; false when
    // the timeout, a bound for a hung test only, comes first.
    bool TurnUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        QEventLoop loop;
        bool held = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.quit(); });
        QObject::connect(&timer_, &QTimer::timeout, &loop, [&] {
            if (done()) {
                held = true;
                loop.quit();
            }
        });
        if (done())
            return true;
        limit.start(timeoutMs);
        loop.exec();
        return held;
    }

private:
    QTimer timer_;
    long ticks_ = 0;
    std::function<void()> onTick_;
};

// The host's side: it keeps the answer to one appid until the test lets it go.
struct HeldAnswer {
    int appid = 0;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> arrived{false};
    bool letGo = false;

    void LetGo()
    {
        if (!letGo)
            release.set_value();
        letGo = true;
    }
};

class ResponsivenessTest : public WindowRunTest, public ::testing::WithParamInterface<Load> {};

TEST_P(ResponsivenessTest, TheWindowKeepsTurningWhileTheRunWorks)
{
    const Load load = GetParam();
    // The host holds the last appid's answer: the run is then waiting on the
    // network with every line before it handed over.
    auto held = std::make_shared<HeldAnswer>();
    held->appid = load.to;
    host = [load, held](int appid) {
        if (appid == held->appid) {
            held->arrived = true;
            held->released.wait_for(std::chrono::seconds(60));
        }
        return load.HasPicture(appid) ? Trickled(PictureBody(), 4, milliseconds(15)) : Reply::Http(404);
    };
    // Whatever happens here, the host's thread is let go before the server ends.
    const std::unique_ptr<HeldAnswer, void (*)(HeldAnswer*)> letGo(held.get(), [](HeldAnswer* h) { h->LetGo(); });

    Ticker ticker;
    const int linesBeforeHeld = load.LinesUpTo(load.to - 1);
    long ticksPartWay = 0;  // turns while the run was under way, its lines part-way in
    ticker.OnTick([&] {
        const auto lines = form->JvMemo1->lineCount();
        if (lines > 0 && lines < linesBeforeHeld)
            ++ticksPartWay;
    });

    Start(load.from, load.to);
    ASSERT_TRUE(ticker.TurnUntil([&] { return held->arrived && form->JvMemo1->lineCount() == linesBeforeHeld; }))
        << "the run's lines before the held appid did not all arrive: " << form->JvMemo1->lineCount() << " of "
        << linesBeforeHeld;
    EXPECT_GT(ticksPartWay, 0) << "the window's thread did not turn while the lines came in";

    // The worker waits for the host; the window's thread turns on.
    const long ticksWhileHeld = ticker.Ticks();
    EXPECT_TRUE(ticker.TurnUntil([&] { return ticker.Ticks() >= ticksWhileHeld + 100; }))
        << "the window's thread stood still while the run waited for the host";
    EXPECT_TRUE(Running());
    EXPECT_EQ(form->JvMemo1->lineCount(), linesBeforeHeld);

    held->LetGo();
    const std::string completed = "Completed with " + std::to_string(load.Pictures()) + " images downloaded";
    ASSERT_TRUE(ticker.TurnUntil([&] { return LastLine() == completed; })) << LastLine();
    EXPECT_EQ(LogLines().size(), static_cast<std::size_t>(load.LinesUpTo(load.to) + 1));
}

INSTANTIATE_TEST_SUITE_P(Hosts, ResponsivenessTest,
                         ::testing::Values(Load{"SlowPictures", 1, 400, 10}, Load{"Flood", 1, 20000, 0}),
                         [](const ::testing::TestParamInfo<Load>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orrindale::test
