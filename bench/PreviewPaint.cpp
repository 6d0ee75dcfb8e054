// Paints the preview once for each picture file given, in order, as a run
// shows one picture after another, and prints a line for each:
//
//   preview_paint FILE...
//   -> "<wall ms> <window-thread CPU ms> <peak growth kB>" per file
//
// The time is the window thread's for showing the picture and painting the
// box (the paint decodes it); the peak growth is the process's peak resident
// memory over what it held before the first picture, so far.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "HeaderPicture.h"
#include "PreviewImage.h"
#include "ProcessFigures.h"

namespace {

using orrindale::bench::StatusKb;

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

orrindale::Bytes ReadBytes(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return orrindale::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::vector<orrindale::HeaderPicture> pictures(static_cast<std::size_t>(argc - 1));
    for (int i = 1; i < argc; ++i)
        pictures[static_cast<std::size_t>(i - 1)].Load(ReadBytes(argv[i]));

    PreviewImage preview;
    preview.resize(460, 215);
    preview.show();
    QApplication::processEvents();
    (void)preview.grab();  // the first paint sets up what every paint uses

    const long rssBefore = StatusKb("VmRSS");
    for (const orrindale::HeaderPicture& picture : pictures) {
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = ThreadCpuMs();
        preview.showPicture(picture);
        (void)preview.grab();
        const double cpuMs = ThreadCpuMs() - cpuStart;
        const double wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        std::printf("%.3f %.3f %ld\n", wallMs, cpuMs, StatusKb("VmHWM") - rssBefore);
    }
    return 0;
}
