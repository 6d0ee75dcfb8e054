#include <algorithm>
#include <cstdio>
#include <string>

#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include "ShownLogView.h"

namespace {

TEST(LogView, KeepsEveryAppendedLineAtOnce)
{
    ShownLogView shown;
    std::u16string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string line = "appid " + std::to_string(i) + " saved";
        shown.View().AppendLine(line);
        expected += (i ? u"\n" : u"") + std::u16string(line.begin(), line.end());
    }
    // Before any catch-up of the view: the text is whole already.
    EXPECT_EQ(shown.View().Text(), expected);
    shown.View().AppendLine("two\nlines");
    EXPECT_EQ(shown.View().LineCount(), 5002);
    shown.View().AppendLine("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(shown.View().Text().substr(expected.size()), u"\ntwo\nlines\n\u00E9t\u00E9 \U0001F600");
}

TEST(LogView, AnswersAsAnEditBoxDoes)
{
    ShownLogView shown;
    shown.View().AppendLine("first");
    shown.View().AppendLine("second");
    const HWND box = shown.Box();
    EXPECT_EQ(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0), 13);
    wchar_t text[32]{};
    EXPECT_EQ(SendMessageW(box, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 13);
    EXPECT_STREQ(text, L"first\r\nsecond");
    // A short buffer takes what fits, ended.
    wchar_t part[8]{};
    EXPECT_EQ(SendMessageW(box, WM_GETTEXT, 8, reinterpret_cast<LPARAM>(part)), 7);
    EXPECT_STREQ(part, L"first\r\n");
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(box, WM_GETDLGCODE, 0, 0) & (DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB),
              DLGC_WANTCHARS | DLGC_WANTARROWS);

    // Offsets count each break as two, as an edit's text has it.
    SendMessageW(box, EM_SETSEL, 3, 9);
    EXPECT_EQ(shown.View().SelectedText(), u"st\nse");
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 9u);
    SendMessageW(box, EM_SETSEL, 0, -1);
    EXPECT_EQ(shown.View().SelectedText(), u"first\nsecond");
}

TEST(LogView, WrapsALongLineInTheBoxWidth)
{
    ShownLogView narrow(120, 200);
    narrow.View().AppendLine("short");
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "word" + std::to_string(i) + " ";
    narrow.View().AppendLine(words);
    narrow.View().AppendLine(std::string(400, 'x'));  // no space to break at
    EXPECT_EQ(narrow.View().RowCount(0), 1);
    EXPECT_GT(narrow.View().RowCount(1), 5);
    EXPECT_GT(narrow.View().RowCount(2), 5);

    ShownLogView wide(1000, 200);
    wide.View().AppendLine(words);
    EXPECT_LT(wide.View().RowCount(0), narrow.View().RowCount(1));
}

TEST(LogView, ScrollBarFollowsTheEndOnlyWhileShowingIt)
{
    ShownLogView shown;
    for (int i = 0; i < 100; ++i)
        shown.View().AppendLine("line " + std::to_string(i));
    shown.View().Flush();
    const int maximum = shown.ScrollMaximum();
    EXPECT_GT(maximum, 50);
    EXPECT_EQ(shown.ScrollValue(), maximum);

    // The catch-up comes by itself, on the box's timer.
    for (int i = 0; i < 10; ++i)
        shown.View().AppendLine("more");
    EXPECT_EQ(shown.ScrollMaximum(), maximum) << "an append costs no layout";
    const DWORD until = GetTickCount() + 5000;
    while (shown.ScrollMaximum() == maximum && GetTickCount() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        ShownLogView::Pump();
    }
    EXPECT_EQ(shown.ScrollMaximum(), maximum + 10);
    EXPECT_EQ(shown.ScrollValue(), maximum + 10);

    // Scrolled up by the user, the view stays where it is.
    SendMessageW(shown.Box(), WM_VSCROLL, SB_PAGEUP, 0);
    const int scrolled = shown.ScrollValue();
    EXPECT_LT(scrolled, maximum + 10);
    for (int i = 0; i < 10; ++i)
        shown.View().AppendLine("later");
    shown.View().Flush();
    EXPECT_EQ(shown.ScrollMaximum(), maximum + 20);
    EXPECT_EQ(shown.ScrollValue(), scrolled);

    // The wheel scrolls; at the bottom again, the view follows once more.
    SendMessageW(shown.Box(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    EXPECT_GT(shown.ScrollValue(), scrolled);
    SendMessageW(shown.Box(), WM_VSCROLL, SB_BOTTOM, 0);
    shown.View().AppendLine("last");
    shown.View().Flush();
    EXPECT_EQ(shown.ScrollValue(), maximum + 21);
}

TEST(LogView, ScrollBarIsShownWhenEverythingFits)
{
    ShownLogView shown;
    shown.View().AppendLine("one line");
    shown.View().Flush();
    EXPECT_TRUE(GetWindowLongW(shown.Box(), GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(shown.ScrollMaximum(), 0);
}

// The process's private bytes: Windows gives them as both PrivateUsage and
// PagefileUsage (the commit charge), wine in the second alone.
std::size_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return std::max<std::size_t>(counters.PrivateUsage, counters.PagefileUsage);
}

// A full run's log held compressed, with no window, string or layout per
// line: a per-line cost of a few dozen bytes would pass 64 MiB.
TEST(LogView, AMillionLinesStayCompact)
{
    ShownLogView shown;
    const std::size_t before = PrivateBytes();
    constexpr long kLines = 1000000;
    for (long appid = 1; appid <= kLines; ++appid) {
        shown.View().AppendLine(appid % 5 == 0 ? "Trying to download app " + std::to_string(appid) + " ..."
                                               : "No item with appid " + std::to_string(appid));
        if (appid % 10000 == 0)
            ShownLogView::Pump();
    }
    shown.View().Flush();
    ShownLogView::Pump();
    const std::size_t grown = PrivateBytes() - before;
    std::printf("a million lines: %.2f private bytes per line\n", static_cast<double>(grown) / kLines);
    EXPECT_LT(grown, std::size_t{64} << 20);
    EXPECT_EQ(shown.View().LineCount(), kLines);
    EXPECT_EQ(shown.ScrollValue(), shown.ScrollMaximum());
    EXPECT_GT(shown.ScrollMaximum(), kLines - 100);
}

}  // namespace
