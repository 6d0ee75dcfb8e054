// Start and Stop in the window: its two states and the stop line, with a run
// that ends in its first step (From above To), so that no server is needed.
#include <string>

#include "DownloadRange.h"
#include "JpegFixtures.h"
#include "WindowTestKit.h"

namespace {

using RunControlTest = FormTest;

TEST_F(RunControlTest, StartRunsStopReportsTheCountAndTurnsTheButtonsBack)
{
    orrindale::DownloadedCount = 7;  // the previous run's count
    SetWindowTextW(form->se1.Handle(), L"10");
    SetWindowTextW(form->se2.Handle(), L"5");
    SendMessageW(form->btn1.Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(WorkerThread);
    EXPECT_FALSE(IsWindowEnabled(form->btn1.Handle()));
    EXPECT_TRUE(IsWindowEnabled(form->btn2.Handle()));
    // The run reads the boxes on this thread and ends at its first step.
    EXPECT_TRUE(PumpUntil([] { return WorkerThread->Finished(); }));
    PumpMessages();
    EXPECT_EQ(form->JvMemo1.Text(), u"");
    // Its end leaves the window running.
    EXPECT_TRUE(IsWindowEnabled(form->btn2.Handle()));
    SendMessageW(form->btn2.Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(form->btn1.Handle()));
    EXPECT_FALSE(IsWindowEnabled(form->btn2.Handle()));
    EXPECT_EQ(form->JvMemo1.Text(), u"Downloading stopped with 7 images downloaded");
    // Lines accumulate; a second Stop of the same run reports again.
    SendMessageW(form->btn1.Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(PumpUntil([] { return WorkerThread->Finished(); }));
    SendMessageW(form->btn2.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form->JvMemo1.Text(),
              u"Downloading stopped with 7 images downloaded\nDownloading stopped with 7 images downloaded");
}

TEST_F(RunControlTest, StartClearsThePicture)
{
    SetWindowTextW(form->se1.Handle(), L"10");
    SetWindowTextW(form->se2.Handle(), L"5");
    form->ShowPicture([] {
        orrindale::HeaderPicture picture;
        picture.Load(orrindale::test::MakeJpeg(40, 20));
        return picture;
    }());
    ASSERT_FALSE(form->Image1.Picture().Empty());
    form->btn1Click();
    EXPECT_TRUE(form->Image1.Picture().Empty());
    form->btn2Click();
}

TEST(WindowClose, ClosingTheWindowStopsTheRunAndEndsTheMessageLoop)
{
    TForm1 form(GetModuleHandleW(nullptr));
    ASSERT_NE(form.Handle(), nullptr);
    ShowWindow(form.Handle(), SW_SHOW);
    SetWindowTextW(form.se1.Handle(), L"10");
    SetWindowTextW(form.se2.Handle(), L"5");
    form.btn1Click();
    ASSERT_TRUE(WorkerThread);
    PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
    // The program's loop, up to its WM_QUIT (or a cap, should it never come).
    bool quit = false;
    for (int round = 0; round < 2000 && !quit; ++round) {
        MSG message;
        while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            quit = message.message == WM_QUIT;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!quit)
            Sleep(5);
    }
    EXPECT_TRUE(quit);
    EXPECT_FALSE(IsWindow(form.Handle()));
    EXPECT_TRUE(WorkerThread->StopRequested());
}

}  // namespace
