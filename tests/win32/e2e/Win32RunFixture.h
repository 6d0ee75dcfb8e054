#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "HttpClient.h"
#include "Main.h"
#include "MessagePump.h"
#include "RunLines.h"

namespace orrindale::test {

// The Win32 program's window in this process, its HTTP client aimed at a host
// on 127.0.0.1, driven as a user drives it: text typed into the fields
// (WM_SETTEXT), the buttons clicked (BM_CLICK), the window thread's messages
// carried out while the test waits, the log read as the box holds it.
class Win32RunTest : public ::testing::Test {
protected:
    void MakeWindow(std::shared_ptr<HttpClient> client)
    {
        form = std::make_unique<TForm1>(GetModuleHandleW(nullptr), std::move(client));
        Form1 = form.get();
        ShowWindow(form->Handle(), SW_SHOWNORMAL);
        // A button takes a click only while its window is the active one: on
        // a display that has just started, wine activates it late.
        SetForegroundWindow(form->Handle());
        ASSERT_TRUE(PumpMessagesUntil([&] { return GetActiveWindow() == form->Handle(); }, std::chrono::seconds(10)))
            << "the window never became the active one";
    }

    void TearDown() override
    {
        Form1 = nullptr;
        form.reset();
        WorkerThread.reset();
    }

    static void Type(HWND field, std::string_view text)
    {
        const std::wstring wide(text.begin(), text.end());
        SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }

    // Types the range and the folder, then clicks Start. A click on a
    // disabled button does nothing, which the tests would see as a missing run.
    void Start(std::int32_t from, std::int32_t to, const std::string& folder)
    {
        Type(form->se1.Handle(), std::to_string(from));
        Type(form->se2.Handle(), std::to_string(to));
        Type(form->JvDirectoryEdit1.Handle(), folder);
        SendMessageW(form->btn1.Handle(), BM_CLICK, 0, 0);
    }

    void Stop() { SendMessageW(form->btn2.Handle(), BM_CLICK, 0, 0); }

    bool Running() const { return !IsWindowEnabled(form->btn1.Handle()) && IsWindowEnabled(form->btn2.Handle()); }
    bool Idle() const { return IsWindowEnabled(form->btn1.Handle()) && !IsWindowEnabled(form->btn2.Handle()); }

    int ProgressPosition() const { return static_cast<int>(SendMessageW(form->JvProgressBar1.Handle(), PBM_GETPOS, 0, 0)); }

    // The log's lines, as the box holds them (the run's lines are ASCII).
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        const std::u16string text = form->JvMemo1.Text();
        if (text.empty())
            return lines;
        std::string line;
        for (const char16_t c : text) {
            if (c == u'\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        lines.push_back(line);
        if (lines.back().empty())
            lines.pop_back();
        return lines;
    }

    std::string LastLine() const
    {
        const std::vector<std::string> lines = LogLines();
        return lines.empty() ? std::string() : lines.back();
    }

    // Carries out the window's messages until the log's last line is line.
    bool WaitForLastLine(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return PumpMessagesUntil([&] { return LastLine() == line; }, limit);
    }

    std::unique_ptr<TForm1> form;
};


}  // namespace orrindale::test
