#include "Main.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QAccessible>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include "AppIcon.h"
#include "Button.h"
#include "DownloadRange.h"
#include "DirectoryEdit.h"
#include "FixedWindowState.h"
#include "LogBox.h"
#include "PreviewImage.h"
#include "ProgressBar.h"
#include "SpinEdit.h"
#include "WindowAccessible.h"
#include "WindowPlacement.h"

TForm1* Form1 = nullptr;
std::shared_ptr<TTimer::Ticket> WorkerThread;

namespace {

// Tahoma 8 pt where it is installed, the platform's own sans-serif otherwise.
QFont WindowFont()
{
    QFont font = QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                     ? QFont(QStringLiteral("Tahoma"))
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

// A label at place, sized to Tahoma's text: a wider fallback font widens it to
// fit its text rather than cutting the text off.
QLabel* NewLabel(const QString& text, QRect place, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place.setWidth(std::max(place.width(), label->fontMetrics().horizontalAdvance(text)));
    label->setGeometry(place);
    return label;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(std::make_shared<orrindale::HttpClient>(), parent)
{}

TForm1::TForm1(std::shared_ptr<orrindale::HttpClient> client, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      IdHTTP1(std::move(client))
{
    // The window: fixed size, button-face background. Sizes are in Qt's
    // device-independent pixels, which follow the system's scaling.
    QAccessible::installFactory(&CreateWindowAccessible);
    setWindowTitle(QStringLiteral("Orrindale by Wexley "));
    setWindowIcon(AppIcon());
    setFixedSize(864, 263);
    // Its place, unless that would put part of the window (scaled up, or on a
    // small screen) outside its screen's free area: then just far enough in to
    // fit. The frame counts where the platform knows it: some know it once the
    // native window exists, others once the window is on the screen, and the
    // window is fitted again then (moveEvent, showEvent, and the native
    // window's exposure: a window manager that frames windows tells the
    // frame before it puts the window on the screen, but the window's own
    // place does not change, so no move event says so).
    create();
    windowHandle()->installEventFilter(this);
    move(321, 288);
    FitFrame();
    KeepOutOfMaximised(*this);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(WindowFont());

    // The controls that take the focus, in tab order, then those that do not.
    btn1 = new Button(QStringLiteral("Start"), this);
    btn1->setGeometry(704, 8, 75, 25);

    JvMemo1 = new LogBox(this);
    JvMemo1->setGeometry(480, 72, 377, 153);

    se1 = new SpinEdit(1, 999998, 1, this);
    se1->setGeometry(552, 40, 129, 22);

    se2 = new SpinEdit(2, 999999, 999999, this);
    se2->setGeometry(704, 40, 153, 22);

    btn2 = new Button(QStringLiteral("Stop"), this);
    btn2->setGeometry(784, 8, 75, 25);
    btn2->setEnabled(false);

    JvDirectoryEdit1 = new DirectoryEdit(this);
    JvDirectoryEdit1->setGeometry(488, 8, 193, 21);

    Image1 = new PreviewImage(this);
    Image1->setGeometry(8, 8, 460, 215);

    JvProgressBar1 = new ProgressBar(this);
    JvProgressBar1->setGeometry(8, 232, 849, 25);

    lbl1 = NewLabel(QStringLiteral("Appid from"), QRect(488, 48, 52, 13), this);
    lbl2 = NewLabel(QStringLiteral("to"), QRect(688, 48, 10, 13), this);

    // Names for screen readers: the boxes by their labels (the To box's in
    // full: "to" alone tells nothing when the box is reached by Tab), the
    // controls without a caption by what they hold.
    lbl1->setBuddy(se1);
    lbl2->setBuddy(se2);
    se1->setAccessibleName(lbl1->text());
    se2->setAccessibleName(QStringLiteral("Appid to"));
    JvDirectoryEdit1->setAccessibleName(QStringLiteral("Target folder"));
    JvMemo1->setAccessibleName(QStringLiteral("Log"));
    Image1->setAccessibleName(QStringLiteral("Preview"));
    JvProgressBar1->setAccessibleName(QStringLiteral("Progress"));

    QWidget::setTabOrder(btn1, JvMemo1);
    QWidget::setTabOrder(JvMemo1, se1);
    QWidget::setTabOrder(se1, se2);
    QWidget::setTabOrder(se2, btn2);
    QWidget::setTabOrder(btn2, JvDirectoryEdit1);
    // The first control in tab order has the focus when the window opens.
    btn1->setFocus();

    connect(btn1, &Button::clicked, this, &TForm1::btn1Click);
    connect(btn2, &Button::clicked, this, &TForm1::btn2Click);
    // Runs read the folder from the hand-over's copy of the field's text.
    connect(JvDirectoryEdit1, &QLineEdit::textChanged, &handOver_, [this] { handOver_.MirrorFolder(ReadFolder()); });

    FormCreate();
    handOver_.MirrorFolder(ReadFolder());
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    // The folder "Images" beside the executable; neither created nor checked here.
    JvDirectoryEdit1->setText(
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1String("/Images")));
    JvDirectoryEdit1->setCursorPosition(0);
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

void TForm1::FitFrame()
{
    // The frame's margins from the native window each time: the widget's copy
    // of them is taken when the window is shown and kept until it moves,
    // which under a framing window manager is before the frame exists.
    const QRect frame = windowHandle() != nullptr ? geometry().marginsAdded(windowHandle()->frameMargins())
                                                  : frameGeometry();
    const QScreen* onScreen = QGuiApplication::screenAt(frame.center());
    if (onScreen == nullptr)
        onScreen = QGuiApplication::primaryScreen();
    if (onScreen == nullptr)
        return;
    if (const auto place = frameFit_.Refit(frame, onScreen->availableGeometry()))
        move(*place);
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    FitFrame();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FitFrame();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        FitFrame();
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    workers_.StopAll();
    QWidget::closeEvent(event);
}

void TForm1::SetRunning(bool running)
{
    btn1->setEnabled(!running);
    btn2->setEnabled(running);
}

void TForm1::ClearPicture()
{
    Image1->clearPicture();
}

std::int32_t TForm1::ReadFrom()
{
    return se1->value();
}

std::int32_t TForm1::ReadTo()
{
    return se2->value();
}

std::string TForm1::ReadFolder()
{
    // The file system's own bytes for the text, as file names take them.
    return QFile::encodeName(JvDirectoryEdit1->text()).toStdString();
}

void TForm1::SetProgressRange(std::int32_t min, std::int32_t max)
{
    JvProgressBar1->setRange(min, max);
}

void TForm1::SetProgressPosition(std::int32_t position)
{
    JvProgressBar1->setPosition(position);
}

void TForm1::SetProgressStep(std::int32_t step)
{
    JvProgressBar1->setStep(step);
}

void TForm1::StepProgress()
{
    JvProgressBar1->stepIt();
}

void TForm1::AppendLine(std::string_view line)
{
    JvMemo1->appendLine(line);
}

void TForm1::AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count)
{
    AppendLine(line);
    count.fetch_add(1);
}

void TForm1::ShowPicture(const orrindale::HeaderPicture& picture)
{
    Image1->showPicture(picture);
}
