// The folder field: pasting, dropping, and where its dialog opens.
#include <string>
#include <vector>

#include <windows.h>
#include <shlobj.h>

#include "FolderDialog.h"
#include "WindowTestKit.h"

namespace {

class FolderFieldTest : public FormTest {
protected:
    FolderField& Field() { return form->JvDirectoryEdit1; }

    // A folder of the test's own under the temporary folder, gone at the end.
    std::wstring MakeFolder(const std::wstring& name)
    {
        // GetTempPathW returns a path that ends in a backslash, so the name is appended without a
        // separator.
        wchar_t temporary[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temporary);
        std::wstring folder = std::wstring(temporary) + name;
        CreateDirectoryW(folder.c_str(), nullptr);
        // Recorded whether or not the folder was newly created, so TearDown tries to remove every
        // path handed out.
        made_.push_back(folder);
        return folder;
    }

    void TearDown() override
    {
        // RemoveDirectoryW removes only an empty folder, so a test that puts something into one
        // has to take it out again first.
        for (const std::wstring& folder : made_)
            RemoveDirectoryW(folder.c_str());
        FormTest::TearDown();
    }

private:
    std::vector<std::wstring> made_;
};

// The ASSERT leaves only this helper: the calling test records the failure and carries on.
void PutOnClipboard(HWND owner, const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(owner));
    // Also makes owner the clipboard's owner, which has to happen before SetClipboardData.
    EmptyClipboard();
    // The clipboard takes movable memory only. The extra character is the terminating NUL:
    // "E:\only" is 7 characters, so 16 bytes.
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    auto* chars = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, chars);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);  // the clipboard's from here on
    CloseClipboard();
}

// A drop as the shell makes it: DROPFILES and the paths, each ending in a
// NUL, the list in another. Owned by whoever takes the drop (DragFinish).
HDROP MakeDrop(const std::vector<std::wstring>& paths)
{
    std::wstring list;
    for (const std::wstring& path : paths)
        list += path + L'\0';
    list += L'\0';
    const HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset from the start of the block to the list, which follows the header directly. drop
    // + 1 below points at the same place.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::copy(list.begin(), list.end(), reinterpret_cast<wchar_t*>(drop + 1));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST_F(FolderFieldTest, APasteKeepsOnlyItsFirstLine)
{
    struct Case {
        std::wstring pasted;
        std::wstring field;
    };
    // CR LF, a lone LF and U+2028 each end the first line. A text that begins with a break gives
    // an empty field; the next line that has text is not used instead.
    const std::vector<Case> cases = {
        {L"C:\\pics\r\nC:\\other", L"C:\\pics"},
        {L"D:\\one\nD:\\two\n", L"D:\\one"},
        {L"E:\\only", L"E:\\only"},
        {L"\r\nF:\\after a break", L""},
        {std::wstring(L"G:\\x") + L'\x2028' + L"y", L"G:\\x"},
    };
    for (const Case& c : cases) {
        // Emptied each round, since a paste goes in at the selection and would otherwise join the
        // text of the case before.
        SetWindowTextW(Field().Handle(), L"");
        PutOnClipboard(Window(), c.pasted);
        SendMessageW(Field().Handle(), WM_PASTE, 0, 0);
        EXPECT_EQ(Field().Text(), c.field);
    }
    // Into the middle of a text, in place of the selection.
    SetWindowTextW(Field().Handle(), L"C:\\ab\\cd");
    // Characters 3 and 4 of "C:\ab\cd" are "ab", so "new" replaces just those and "\cd" stays
    // behind it.
    SendMessageW(Field().Handle(), EM_SETSEL, 3, 5);
    PutOnClipboard(Window(), L"new\r\nrest");
    SendMessageW(Field().Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(Field().Text(), L"C:\\new\\cd");
    // Undo takes the paste back.
    SendMessageW(Field().Handle(), EM_UNDO, 0, 0);
    EXPECT_EQ(Field().Text(), L"C:\\ab\\cd");
}

TEST_F(FolderFieldTest, ADropSetsTheFieldToTheFirstItemsFolder)
{
    struct Case {
        std::vector<std::wstring> dropped;
        std::wstring field;
    };
    // A file gives the folder it lies in, and of several items only the first counts. "C:\windows"
    // has no trailing backslash either, yet stays whole because the item is itself a folder.
    const std::vector<Case> cases = {
        {{L"D:\\pics\\a.txt"}, L"D:\\pics"},
        {{L"D:\\pics\\a.txt", L"E:\\b.txt"}, L"D:\\pics"},
        {{L"C:\\windows\\"}, L"C:\\windows"},
        {{L"C:\\windows"}, L"C:\\windows"},
    };
    for (const Case& c : cases) {
        // The last two cases expect the same folder. Without this reset the fourth would pass on
        // the text the third left behind, even if its drop did nothing.
        Field().SetText(L"before");
        SendMessageW(Field().Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.dropped)), 0);
        EXPECT_EQ(Field().Text(), c.field) << c.dropped.front().c_str();
    }
    // The folder goes to the runs too.
    EXPECT_EQ(form->ReadFolder(), "C:\\windows");
}

TEST_F(FolderFieldTest, TheDialogStartsAtTheNamedFolderTheLastChosenOrTheRoot)
{
    // Both have to exist on disk, because the choice of start depends on it. The "missing"
    // subfolders below are never made.
    const std::wstring here = MakeFolder(L"orrindale-start-a");
    const std::wstring chosen = MakeFolder(L"orrindale-start-b");
    struct Case {
        std::wstring field;
        std::wstring last;
        std::wstring start;
    };
    // A folder named in the field wins over the last one chosen, which counts only while the field
    // is empty. A named folder that is missing leads to the root, not to the last choice.
    const std::vector<Case> cases = {
        {here, L"", here},
        {here, chosen, here},
        {L"", chosen, chosen},
        {L"", L"", L"\\"},
        {here + L"\\missing", chosen, L"\\"},
        {L"", chosen + L"\\missing", L"\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderDialogStart(c.field, c.last), c.start) << c.field.c_str() << " | " << c.last.c_str();
}

TEST_F(FolderFieldTest, OkPutsTheChosenFolderInCancelLeavesTheField)
{
    const std::wstring first = MakeFolder(L"orrindale-chosen-1");
    std::vector<std::wstring> starts;
    // Captured by reference below, so resetting it later turns the same function from OK into
    // Cancel.
    std::optional<std::wstring> answer = first;
    Field().askForFolder = [&](HWND owner, const std::wstring& start) {
        EXPECT_EQ(owner, Window());
        starts.push_back(start);
        return answer;
    };
    Field().SetText(L"");
    SetFocus(Field().Handle());
    PressKey(Window(), VK_DOWN, true);  // Alt+Down
    EXPECT_EQ(Field().Text(), first);
    // Cancel: the field as it was.
    answer.reset();
    Field().SetText(L"Z:\\typed");
    Field().Browse();
    EXPECT_EQ(Field().Text(), L"Z:\\typed");
    // Emptied, it opens at the folder last chosen.
    Field().SetText(L"");
    Field().Browse();
    // The first start is the root, as nothing was typed or chosen yet. The second is the root
    // again, as "Z:\typed" is not there. The third is the folder from the OK, which the Cancel in
    // between did not displace.
    EXPECT_EQ(starts, (std::vector<std::wstring>{L"\\", L"\\", first}));
    EXPECT_EQ(Field().Text(), L"");
}

// The system's dialog itself, answered by a timer of this thread.
TEST_F(FolderFieldTest, TheSystemsDialogOpensAtTheStartAndOkGivesItsFolder)
{
    const std::wstring start = MakeFolder(L"orrindale-dialog-start");
    // The lambda limits the answering object to this one dialog. It has to exist before
    // AskForFolder, which returns only once the dialog has closed.
    const std::optional<std::wstring> chosen = [&] {
        const FolderDialogOk ok(Window());
        return AskForFolder(Window(), start);
    }();
    ASSERT_TRUE(chosen.has_value());
    // Compared without regard to case, since a path may come back from the shell in other capitals
    // than it was given.
    EXPECT_EQ(CompareStringOrdinal(chosen->c_str(), -1, start.c_str(), -1, TRUE), CSTR_EQUAL) << chosen->c_str();
    // "\": the root of the current drive.
    const std::optional<std::wstring> root = [&] {
        const FolderDialogOk ok(Window());
        return AskForFolder(Window(), L"\\");
    }();
    ASSERT_TRUE(root.has_value());
    // A drive root such as "C:\" is three characters. The letter is left open because it depends
    // on where the test runs.
    EXPECT_EQ(root->size(), 3u) << root->c_str();
    EXPECT_EQ(root->substr(1), L":\\");
}

TEST_F(FolderFieldTest, TheButtonTakesNoFocusAndOpensTheDialog)
{
    int opened = 0;
    Field().askForFolder = [&](HWND, const std::wstring&) {
        ++opened;
        return std::optional<std::wstring>(L"C:\\windows");
    };
    // Focus goes to another control first, so that a button that took it would show in the
    // GetFocus check at the end.
    SetFocus(form->se1.Handle());
    const HWND button = Field().BrowseButton();
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Field().Text(), L"C:\\windows");
    // Let go outside it: no press.
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    // The low word carries -50 as a signed 16-bit value, which is a point left of the button.
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(-50, 3));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(GetFocus(), form->se1.Handle());
    EXPECT_FALSE(GetWindowLongW(button, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(FolderFieldTest, TheRunsReadTheFolderAsUtf8)
{
    SetWindowTextW(Field().Handle(), L"C:\\first");
    EXPECT_EQ(form->ReadFolder(), "C:\\first");
    SetWindowTextW(Field().Handle(), L"C:\\Bilder\\\x00e4\x4e2d");
    // U+00E4 becomes the two bytes C3 A4 and U+4E2D the three bytes E4 B8 AD.
    EXPECT_EQ(form->ReadFolder(), "C:\\Bilder\\\xc3\xa4\xe4\xb8\xad");
}

}  // namespace
