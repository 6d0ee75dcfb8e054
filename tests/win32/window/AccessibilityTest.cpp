// What a screen reader reads of each control (oleacc's client objects).
#include <string>
#include <vector>

#include <windows.h>
#include <oleacc.h>

#include "HeaderPicture.h"
#include "JpegFixtures.h"
#include "WindowTestKit.h"

namespace {

using AccessibilityTest = FormTest;

// The table pairs each window with the role and name its client object must report. se2 reads
// "Appid to" although its label's own text is just "to", so a field's name can hold more than the
// label beside it.
TEST_F(AccessibilityTest, EveryControlHasItsRoleAndName)
{
    struct Case {
        HWND control;
        LONG role;
        std::wstring name;
    };
    const std::vector<Case> cases = {
        {form->btn1.Handle(), ROLE_SYSTEM_PUSHBUTTON, L"Start"},
        {form->btn2.Handle(), ROLE_SYSTEM_PUSHBUTTON, L"Stop"},
        {form->se1.Handle(), ROLE_SYSTEM_TEXT, L"Appid from"},
        {form->se2.Handle(), ROLE_SYSTEM_TEXT, L"Appid to"},
        {form->JvDirectoryEdit1.Handle(), ROLE_SYSTEM_TEXT, L"Target folder"},
        {form->JvDirectoryEdit1.BrowseButton(), ROLE_SYSTEM_PUSHBUTTON, L"Browse for a folder"},
        {form->JvProgressBar1.Handle(), ROLE_SYSTEM_PROGRESSBAR, L"Progress"},
        {form->Image1.Handle(), ROLE_SYSTEM_GRAPHIC, L"Preview"},
        {form->lbl1.Handle(), ROLE_SYSTEM_STATICTEXT, L"Appid from"},
    };
    for (const Case& c : cases) {
        const AccessibleReading reading = ReadAccessible(c.control);
        EXPECT_EQ(reading.name, c.name);
        // Narrowing the name one character at a time keeps it intact here because the names in the
        // table are plain ASCII.
        EXPECT_EQ(reading.role, c.role) << std::string(c.name.begin(), c.name.end());
    }
}

TEST_F(AccessibilityTest, ThePreviewDescribesThePictureItShows)
{
    // Read before, during and after a picture, so that a description left over from an earlier
    // state fails.
    EXPECT_EQ(ReadAccessible(form->Image1.Handle()).description, L"No picture");
    orrindale::HeaderPicture picture;
    picture.Load(orrindale::test::MakeJpeg(120, 45));
    form->ShowPicture(picture);
    EXPECT_EQ(ReadAccessible(form->Image1.Handle()).description, L"Header picture, 120 by 45 pixels");
    form->ClearPicture();
    EXPECT_EQ(ReadAccessible(form->Image1.Handle()).description, L"No picture");
}

TEST_F(AccessibilityTest, TheFolderButtonsPressOpensTheDialog)
{
    int opened = 0;
    // Answers in place of the dialog with an empty optional, which counts as Cancel, so no modal
    // window holds up the test.
    form->JvDirectoryEdit1.askForFolder = [&](HWND, const std::wstring&) {
        ++opened;
        return std::optional<std::wstring>();
    };
    IAccessible* button = nullptr;
    ASSERT_TRUE(
        SUCCEEDED(AccessibleObjectFromWindow(form->JvDirectoryEdit1.BrowseButton(), static_cast<DWORD>(OBJID_CLIENT),
                                             IID_IAccessible, reinterpret_cast<void**>(&button))));
    // CHILDID_SELF in a VT_I4 variant addresses the button itself and not a child element.
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    EXPECT_TRUE(SUCCEEDED(button->accDoDefaultAction(self)));
    // Gives back the reference that AccessibleObjectFromWindow handed out.
    button->Release();
    // Once the screen reader's call has returned.
    EXPECT_TRUE(PumpUntil([&] { return opened == 1; }));
}

}  // namespace
