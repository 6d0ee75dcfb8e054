// Prints what the hand-over costs: the round trip of an operation that waits
// for the window, and the rate of appids whose operations do not wait. The
// window stand-in does nothing, so the figures are the hand-over's own.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "QtHandOverReceiver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Accepts every operation and answers reads with fixed values at once, so what a measured call
// costs is the passing between threads and not the work on a window.
class NullWindow : public orrindale::WindowOperations {
public:
    std::int32_t ReadFrom() override { return 1; }
    std::int32_t ReadTo() override { return 2; }
    std::string ReadFolder() override { return "/tmp/pictures"; }
    void SetProgressRange(std::int32_t, std::int32_t) override {}
    void SetProgressPosition(std::int32_t) override {}
    void SetProgressStep(std::int32_t) override {}
    void StepProgress() override {}
    void AppendLine(std::string_view) override {}
    void AppendLineAndCount(std::string_view, std::atomic<std::int32_t>& count) override { ++count; }
    void ShowPicture(const orrindale::HeaderPicture&) override {}
    bool StopRequested() override { return false; }
};

// Runs body on a worker thread while this thread runs the window's event
// loop; returns the seconds the body took, and the longest stall of the loop.
template <class Body> std::pair<double, double> Measure(QtHandOverReceiver& receiver, Body body)
{
    QEventLoop loop;
    double seconds = 0;
    double longestStall = 0;
    // Taken before the worker starts, so the first gap measured also holds the worker's start.
    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    // A tick is due each millisecond, so a figure near 1 ms means an undisturbed loop; only what
    // goes well beyond that is a stall.
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        // The gap between two ticks in milliseconds: ticks at 0, 1 and 6 ms leave 5 here. The
        // lambda runs on this thread, as the ticker does, so these variables need no lock.
        longestStall = std::max(longestStall, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
    });
    ticker.start();
    std::thread worker([&] {
        {
            // Made on the worker and gone at the end of this block, before the loop is told to
            // quit. The clock starts after it is made and stops before it goes, so neither is
            // counted.
            HandOver handOver(receiver.Channel(), std::make_shared<RunMailbox>());
            const Clock::time_point start = Clock::now();
            body(handOver);
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        // Queued, so that quit runs inside the loop. A body that ends before exec() is entered
        // would otherwise quit a loop not yet running, and exec() would then never return.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker writes seconds; joining it first makes the value complete and visible here.
    worker.join();
    return {seconds, longestStall};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    NullWindow window;
    QtHandOverReceiver receiver(window);
    std::atomic<std::int32_t> count{0};

    constexpr int kReads = 20000;
    // Each read waits for its answer before the next begins, so the time divided by the reads is
    // one round trip: 0.2 s for 20000 reads prints 10.00 us.
    auto [readSeconds, readStall] = Measure(receiver, [&](HandOver& handOver) {
        for (int i = 0; i < kReads; ++i)
            handOver.ReadFolder();
    });
    std::printf("round trip of a read:      %.2f us  (%d reads, longest loop stall %.1f ms)\n",
                readSeconds / kReads * 1e6, kReads, readStall);

    constexpr int kMissing = 1000000;
    auto [missingSeconds, missingStall] = Measure(receiver, [&](HandOver& handOver) {
        std::string line;
        for (int appid = 1; appid <= kMissing; ++appid) {
            handOver.StopRequested();
            handOver.StopRequested();
            line = "No item with appid " + std::to_string(appid);
            handOver.AppendLine(line);
            handOver.StepProgress();
        }
    });
    std::printf("appids without a picture:  %.0f appids/s  (%.2f us each, longest loop stall %.1f ms)\n",
                kMissing / missingSeconds, missingSeconds / kMissing * 1e6, missingStall);

    constexpr int kPictures = 20000;
    // One picture serves every turn, so making pictures is not part of the figure.
    const orrindale::HeaderPicture picture;
    // Unlike the loop above, each appid here waits for the window twice, once per ReadFolder, so
    // its time includes two round trips.
    auto [pictureSeconds, pictureStall] = Measure(receiver, [&](HandOver& handOver) {
        std::string line;
        for (int appid = 1; appid <= kPictures; ++appid) {
            handOver.StopRequested();
            handOver.StopRequested();
            handOver.ShowPicture(picture);
            handOver.ReadFolder();
            line = "Trying to download app " + std::to_string(appid) + " ...";
            handOver.AppendLine(line);
            handOver.ReadFolder();
            handOver.AppendLineAndCount("Successful", count);
            handOver.StepProgress();
        }
    });
    std::printf("appids with a picture:     %.0f appids/s  (%.2f us each, longest loop stall %.1f ms)\n",
                kPictures / pictureSeconds, pictureSeconds / kPictures * 1e6, pictureStall);
    return 0;
}
