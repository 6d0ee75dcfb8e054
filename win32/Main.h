#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include "Button.h"
#include "FolderField.h"
#include "GdiObject.h"
#include "HttpClient.h"
#include "Label.h"
#include "LogView.h"
#include "PreviewImage.h"
#include "ProgressBar.h"
#include "SpinEdit.h"
#include "TTimer.h"
#include "Win32HandOverReceiver.h"
#include "WindowOperations.h"
#include "WorkerTracker.h"

// The program's one window: the inputs of a run, Start and Stop, the log, the
// preview and the progress bar, and the HTTP client the runs share, on the
// platform's own controls.
//
// It carries out the window operations of a run itself; every one of them is
// to be called on the window's thread.
class TForm1 : public orrindale::WindowOperations {
    // The top-level window, made before the controls and destroyed before
    // them (see ~TForm1): its procedure reaches this object through it.
    class FormWindow {
    public:
        explicit FormWindow(HINSTANCE instance);
        ~FormWindow();
        FormWindow(const FormWindow&) = delete;
        FormWindow& operator=(const FormWindow&) = delete;
        HWND Handle() const noexcept { return handle_; }
        void Destroy() noexcept;

    private:
        HWND handle_ = nullptr;
    };

public:
    // The window with the HTTP client for the store's image host.
    explicit TForm1(HINSTANCE instance);
    // The window with a given HTTP client (tests point one at 127.0.0.1).
    TForm1(HINSTANCE instance, std::shared_ptr<orrindale::HttpClient> client);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle() const noexcept { return window_.Handle(); }

private:
    FormWindow window_;
    UINT dpi_;
    FontObject font_;

public:
    // Controls, named as the designer named them, made in tab order (the
    // z-order is the tab order), then those that take no focus.
    Button btn1;
    LogView JvMemo1;
    SpinEdit se1;
    SpinEdit se2;
    Button btn2;
    FolderField JvDirectoryEdit1;
    PreviewImage Image1;
    ProgressBar JvProgressBar1;
    Label lbl1;
    Label lbl2;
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

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, WORD code);
    // Every control at its place and in the font for the window's DPI.
    void Layout();
    // The window's place on the screen: 321, 288, or as far in as it must
    // go to lie within its monitor's free area.
    void PlaceWindow();

    HWND focused_ = nullptr;  // the control to give the focus back to on reactivation
    // Carries out on this thread what the runs hand over.
    Win32HandOverReceiver handOver_{*this};
    // Last, so it goes first: the runs still going are stopped and let finish
    // (briefly) before the window they report to is taken apart.
    WorkerTracker workers_;
};

// The main window, set by the program's start-up.
extern TForm1* Form1;

// The most recently started worker; empty before the first Start. It outlives
// the worker, so Stop can address it whether the worker runs or is gone.
extern std::shared_ptr<TTimer::Ticket> WorkerThread;
