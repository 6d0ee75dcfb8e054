#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "Main.h"

// The real window in this process, shown and active, as a user meets it;
// its messages are pumped by the test as the program's loop would.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HWND Window() const { return form->Handle(); }

    std::unique_ptr<TForm1> form;
};

// Carries out what waits in this thread's queue (the hand-over's takes among it).
void PumpMessages();
// Pumps until done() holds or the cap (a few seconds) has passed; done()'s
// last answer.
template <typename Done> bool PumpUntil(Done done)
{
    for (int round = 0; round < 2000; ++round) {
        PumpMessages();
        if (done())
            return true;
        Sleep(5);
    }
    return done();
}

// A control's place in its top-level window's client area.
RECT PlaceInWindow(HWND control);
// A control's text.
std::wstring TextOf(HWND control);

// Keys as the message loop delivers them: through the dialog manager first,
// then to the focused control.
void PressKey(HWND form, UINT virtualKey, bool alt = false);
void TypeCharacter(HWND form, wchar_t c);

// Presses OK in the system's folder dialog once owner opens it: a timer of
// this thread, which the dialog's own message loop runs while it is open,
// for as long as the answer lives.
class FolderDialogOk {
public:
    explicit FolderDialogOk(HWND owner);
    ~FolderDialogOk();
    FolderDialogOk(const FolderDialogOk&) = delete;
    FolderDialogOk& operator=(const FolderDialogOk&) = delete;

private:
    UINT_PTR timer_;
};

// What a screen reader reads of a control's client object.
struct AccessibleReading {
    std::wstring name;
    LONG role = 0;
    std::wstring description;
};
AccessibleReading ReadAccessible(HWND control);
