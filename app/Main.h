#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <QWidget>

#include "HttpClient.h"
#include "QtHandOverReceiver.h"
#include "TTimer.h"
#include "WindowOperations.h"
#include "WindowPlacement.h"
#include "WorkerTracker.h"

class QLabel;
class Button;
class DirectoryEdit;
class LogBox;
class PreviewImage;
class ProgressBar;
class SpinEdit;

// The program's one window: the inputs of a run, Start and Stop, the log, the
// preview and the progress bar, and the HTTP client the runs share.
//
// It carries out the window operations of a run itself; every one of them is
// to be called on the window's thread.
class TForm1 : public QWidget, public orrindale::WindowOperations {
    Q_OBJECT

public:
    // The window with the HTTP client for the store's image host.
    explicit TForm1(QWidget* parent = nullptr);
    // The window with a given HTTP client (tests point one at 127.0.0.1).
    explicit TForm1(std::shared_ptr<orrindale::HttpClient> client, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the designer named them.
    PreviewImage* Image1;
    QLabel* lbl1;
    QLabel* lbl2;
    Button* btn1;
    Button* btn2;
    LogBox* JvMemo1;
    ProgressBar* JvProgressBar1;
    SpinEdit* se1;
    SpinEdit* se2;
    DirectoryEdit* JvDirectoryEdit1;
    // Owned by the window for the program's life; shared so that a worker still
    // using it when the window closes keeps it until the worker ends.
    std::shared_ptr<orrindale::HttpClient> IdHTTP1;

    // Handlers.
    void FormCreate();
    void btn1Click();
    void btn2Click();

    // Idle: Start enabled, Stop disabled; running: the other way round.
    void SetRunning(bool running);
    void ClearPicture();

    // orrindale::WindowOperations
    std::int32_t ReadFrom() override;
    std::int32_t ReadTo() override;
    std::string ReadFolder() override;
    void SetProgressRange(std::int32_t min, std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    void SetProgressStep(std::int32_t step) override;
    void StepProgress() override;
    void AppendLine(std::string_view line) override;
    void AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count) override;
    void ShowPicture(const orrindale::HeaderPicture& picture) override;
    // The window itself never stops a run; the hand-over answers for the run.
    bool StopRequested() override { return false; }

protected:
    // Closing the window during a run stops it; the program ends without
    // waiting for the run to finish its request.
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the window as far as it must for its frame to lie within its
    // screen's free area, whenever the frame's size is new (FrameFit).
    void FitFrame();

    FrameFit frameFit_;
    // Carries out on this thread what the runs hand over.
    QtHandOverReceiver handOver_{*this};
    // Last, so it goes first: the runs still going are stopped and let finish
    // (briefly) before the window they report to is taken apart.
    WorkerTracker workers_;
};

// The main window, set by the program's start-up.
extern TForm1* Form1;

// The most recently started worker; empty before the first Start. It outlives
// the worker, so Stop can address it whether the worker runs or is gone.
extern std::shared_ptr<TTimer::Ticket> WorkerThread;
