// Measures what showing a picture in the preview costs the window's thread.
// A fast run shows thousands of pictures a second; the preview keeps each
// one and decodes only the picture that is painted, once a frame.
//
//   preview_show_measure [shows (200000)]
//
// Prints the window thread's CPU time per show, alone and with the event
// loop turning between shows (as a run's hand-over delivers them), and the
// paints that reached the screen.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>

#include "HeaderPictures.h"
#include "PreviewImage.h"

namespace {

// The window thread's CPU time in nanoseconds: a show takes far less than the
// kernel's tick, in which getrusage counts.
double ThreadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Counts the paints, to show how few of the shown pictures are decoded.
class CountingPreview : public PreviewImage {
public:
    long paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        PreviewImage::paintEvent(event);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const long shows = argc > 1 ? std::atol(argv[1]) : 200'000;
    if (shows <= 0) {
        std::fprintf(stderr, "usage: %s [shows]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    CountingPreview preview;
    preview.resize(orrindale::test::kHeaderWidth, orrindale::test::kHeaderHeight);
    preview.show();
    QApplication::processEvents();

    // A few real-sized pictures in turn, as a run brings different ones.
    std::vector<orrindale::HeaderPicture> pictures;
    for (int seed = 0; seed < 4; ++seed)
        pictures.push_back(orrindale::test::Loaded(orrindale::test::MakeHeaderJpeg(seed, false)));

    double started = ThreadNanoseconds();
    for (long i = 0; i < shows; ++i)
        preview.showPicture(pictures[static_cast<std::size_t>(i) % pictures.size()]);
    const double alone = ThreadNanoseconds() - started;
    QApplication::processEvents();

    const long paintsBefore = preview.paints;
    started = ThreadNanoseconds();
    for (long i = 0; i < shows; ++i) {
        preview.showPicture(pictures[static_cast<std::size_t>(i) % pictures.size()]);
        QApplication::processEvents();
    }
    const double withLoop = ThreadNanoseconds() - started;

    std::printf("shows=%ld alone_ns_per_show=%.1f with_event_loop_ns_per_show=%.1f paints=%ld\n", shows,
                alone / static_cast<double>(shows), withLoop / static_cast<double>(shows),
                preview.paints - paintsBefore);
    return 0;
}
