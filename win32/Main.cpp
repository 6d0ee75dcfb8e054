#include "Main.h"

#include <utility>

#include <commctrl.h>

#include "ChildWindow.h"
#include "ControlIds.h"
#include "DownloadRange.h"
#include "WideText.h"
#include "WindowLayout.h"

TForm1* Form1 = nullptr;
std::shared_ptr<TTimer::Ticket> WorkerThread;

namespace {

constexpr wchar_t kFormClassName[] = L"OrrindaleForm";
// The icon's resource id (resources/Orrindale.rc).
constexpr int kIconId = 1;

void RegisterFormClass(HINSTANCE instance)
{
    static const ATOM atom = [instance] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
        windowClass.hIconSm =
            static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        windowClass.lpszClassName = kFormClassName;
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
}

// The folder of the running program, with its trailing backslash.
std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

}  // namespace

TForm1::FormWindow::FormWindow(HINSTANCE instance)
{
    RegisterFormClass(instance);
    handle_ = CreateWindowExW(WindowLayout::kExStyle, kFormClassName, L"Orrindale by Wexley ",
                              WindowLayout::kStyle | WS_CLIPCHILDREN, WindowLayout::kWindowTopLeft.x,
                              WindowLayout::kWindowTopLeft.y, WindowLayout::kClient.cx, WindowLayout::kClient.cy,
                              nullptr, nullptr, instance, nullptr);
}

TForm1::FormWindow::~FormWindow()
{
    Destroy();
}

void TForm1::FormWindow::Destroy() noexcept
{
    if (handle_ != nullptr && IsWindow(handle_))
        DestroyWindow(handle_);
    handle_ = nullptr;
}

TForm1::TForm1(HINSTANCE instance) : TForm1(instance, std::make_shared<orrindale::HttpClient>())
{}

TForm1::TForm1(HINSTANCE instance, std::shared_ptr<orrindale::HttpClient> client)
    : window_(instance),
      dpi_(DpiOfWindow(window_.Handle())),
      font_(MakeWindowFont(dpi_)),
      btn1(Handle(), ControlId::kStart, L"Start", Scaled(WindowLayout::kBtn1, dpi_)),
      JvMemo1(Handle(), ControlId::kLog, Scaled(WindowLayout::kJvMemo1, dpi_)),
      se1(Handle(), ControlId::kFrom, ControlId::kFromArrows, 1, 999998, 1, L"Appid from",
          Scaled(WindowLayout::kSe1, dpi_)),
      // Named in full: "to" alone tells nothing when the box is reached by Tab.
      se2(Handle(), ControlId::kTo, ControlId::kToArrows, 2, 999999, 999999, L"Appid to", Scaled(WindowLayout::kSe2, dpi_)),
      btn2(Handle(), ControlId::kStop, L"Stop", Scaled(WindowLayout::kBtn2, dpi_)),
      JvDirectoryEdit1(Handle(), ControlId::kFolder, ControlId::kFolderButton,
                       Scaled(WindowLayout::kJvDirectoryEdit1, dpi_)),
      Image1(Handle(), ControlId::kPreview, Scaled(WindowLayout::kImage1, dpi_)),
      JvProgressBar1(Handle(), ControlId::kProgress, Scaled(WindowLayout::kJvProgressBar1, dpi_)),
      lbl1(Handle(), ControlId::kFromLabel, L"Appid from", Scaled(WindowLayout::kLbl1, dpi_)),
      lbl2(Handle(), ControlId::kToLabel, L"to", Scaled(WindowLayout::kLbl2, dpi_)),
      IdHTTP1(std::move(client))
{
    btn2.SetEnabled(false);
    // From here on the window's messages are this object's.
    SetWindowLongPtrW(Handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::WindowProcedure));
    PlaceWindow();
    Layout();
    FormCreate();
    // Runs read the folder from the hand-over's copy of the field's text.
    handOver_.MirrorFolder(ReadFolder());
}

TForm1::~TForm1()
{
    // The runs are told first; the window goes before the controls, whose
    // handlers its end still reaches, and without ending the message loop.
    workers_.StopAll();
    if (Handle() != nullptr && IsWindow(Handle()))
        SetWindowLongPtrW(Handle(), GWLP_USERDATA, 0);
    window_.Destroy();
}

void TForm1::FormCreate()
{
    // The folder "Images" beside the executable; neither created nor checked here.
    JvDirectoryEdit1.SetText(ProgramFolder() + L"Images");
}

void TForm1::btn1Click()
{
    // The new run waits for every earlier worker to let go of IdHTTP1.
    WorkerThread = TTimer::Start(handOver_.Receiver(), IdHTTP1, workers_);
    ClearPicture();
    SetRunning(true);
}

void TForm1::btn2Click()
{
    // What the run handed over before the click lands first; from here on
    // nothing of it reaches the window, so the count is final.
    if (WorkerThread)
        WorkerThread->Stop(*this);
    SetRunning(false);
    const std::string count = std::to_string(orrindale::DownloadedCount.load());
    AppendLine("Downloading stopped with " + count + " images downloaded");
}

void TForm1::SetRunning(bool running)
{
    // The focus leaves a button about to be disabled for the other one, as a
    // disabled control cannot hold it (and Tab would start from nowhere).
    const HWND focus = GetFocus();
    btn1.SetEnabled(!running);
    btn2.SetEnabled(running);
    if (focus == btn1.Handle() && running)
        SetFocus(btn2.Handle());
    else if (focus == btn2.Handle() && !running)
        SetFocus(btn1.Handle());
}

void TForm1::ClearPicture()
{
    Image1.ClearPicture();
}

std::int32_t TForm1::ReadFrom()
{
    return se1.Value();
}

std::int32_t TForm1::ReadTo()
{
    return se2.Value();
}

std::string TForm1::ReadFolder()
{
    // UTF-8: the picture file takes its path so, through the wide API.
    return Utf8Of(JvDirectoryEdit1.Text());
}

void TForm1::SetProgressRange(std::int32_t min, std::int32_t max)
{
    JvProgressBar1.SetRange(min, max);
}

void TForm1::SetProgressPosition(std::int32_t position)
{
    JvProgressBar1.SetPosition(position);
}

void TForm1::SetProgressStep(std::int32_t step)
{
    JvProgressBar1.SetStep(step);
}

void TForm1::StepProgress()
{
    JvProgressBar1.StepIt();
}

void TForm1::AppendLine(std::string_view line)
{
    JvMemo1.AppendLine(line);
}

void TForm1::AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count)
{
    AppendLine(line);
    count.fetch_add(1);
}

void TForm1::ShowPicture(const orrindale::HeaderPicture& picture)
{
    Image1.ShowPicture(picture);
}

void TForm1::PlaceWindow()
{
    const SIZE client{Scaled(WindowLayout::kClient.cx, dpi_), Scaled(WindowLayout::kClient.cy, dpi_)};
    const SIZE outer = WindowSizeFor(client, dpi_);
    const POINT at = WindowLayout::kWindowTopLeft;
    const RECT wanted{at.x, at.y, at.x + outer.cx, at.y + outer.cy};
    POINT place = at;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &monitor))
        place = PlaceWithin(wanted, monitor.rcWork);
    SetWindowPos(Handle(), nullptr, place.x, place.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Layout()
{
    font_ = MakeWindowFont(dpi_);
    const auto font = reinterpret_cast<WPARAM>(font_.Get());
    for (const HWND control : {btn1.Handle(), JvMemo1.Handle(), se1.Handle(), se2.Handle(), btn2.Handle(),
                               JvDirectoryEdit1.Handle(), lbl1.Handle(), lbl2.Handle()})
        SendMessageW(control, WM_SETFONT, font, TRUE);
    MoveChildWindow(btn1.Handle(), Scaled(WindowLayout::kBtn1, dpi_));
    MoveChildWindow(JvMemo1.Handle(), Scaled(WindowLayout::kJvMemo1, dpi_));
    se1.Place(Scaled(WindowLayout::kSe1, dpi_));
    se2.Place(Scaled(WindowLayout::kSe2, dpi_));
    MoveChildWindow(btn2.Handle(), Scaled(WindowLayout::kBtn2, dpi_));
    JvDirectoryEdit1.Place(Scaled(WindowLayout::kJvDirectoryEdit1, dpi_));
    Image1.Place(Scaled(WindowLayout::kImage1, dpi_), dpi_);
    MoveChildWindow(JvProgressBar1.Handle(), Scaled(WindowLayout::kJvProgressBar1, dpi_));
    lbl1.Place(Scaled(WindowLayout::kLbl1, dpi_));
    lbl2.Place(Scaled(WindowLayout::kLbl2, dpi_));
}

LRESULT CALLBACK TForm1::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->Message(message, wParam, lParam);
}

void TForm1::OnCommand(int id, WORD code)
{
    switch (id) {
    case ControlId::kStart:
        if (code == BN_CLICKED && btn1.Enabled())
            btn1Click();
        break;
    case ControlId::kStop:
        if (code == BN_CLICKED && btn2.Enabled())
            btn2Click();
        break;
    case ControlId::kFrom: se1.OnCommand(code); break;
    case ControlId::kTo: se2.OnCommand(code); break;
    case ControlId::kFolder:
        if (code == EN_CHANGE)
            handOver_.MirrorFolder(ReadFolder());
        break;
    default: break;  // IDOK from an Enter no button took, among others
    }
}

LRESULT TForm1::Message(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND window = Handle();
    switch (message) {
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.hwndFrom == se1.Arrows())
            return se1.OnArrowsNotify(header);
        if (header.hwndFrom == se2.Arrows())
            return se2.OnArrowsNotify(header);
        break;
    }
    case WM_ACTIVATE:
        // The focus goes back where it was when the window is active again;
        // at the first activation to the first control in tab order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window, focus))
                focused_ = focus;
            return 0;
        }
        if (HIWORD(wParam) == 0) {  // not minimised
            SetFocus(focused_ != nullptr && IsWindow(focused_) && IsWindowEnabled(focused_) ? focused_ : btn1.Handle());
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        dpi_ = HIWORD(wParam);
        const auto& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return 0;
    }
    case WM_CLOSE:
        // The program ends without waiting for a run to finish its request.
        workers_.StopAll();
        DestroyWindow(window);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
