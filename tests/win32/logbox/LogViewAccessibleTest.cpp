/*
 * Reads the log box through its accessibility object, as an assistive client does. Each test shows
 * a box, fetches the IAccessible of its window by handle, and compares what the object answers
 * with what the box holds. COM is started before an object is fetched, and as locals are destroyed
 * in reverse order, it ends after the object is released.
 */
#include <string>

#include <windows.h>

#include <oleacc.h>

#include <gtest/gtest.h>

#include "ShownLogView.h"

namespace {

// COM on the test's thread, as a screen reader's client has it.
class ComScope {
public:
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

struct ReleaseAccessible {
    void operator()(IAccessible* object) const { object->Release(); }
};
using AccessiblePtr = std::unique_ptr<IAccessible, ReleaseAccessible>;

// The caller owns the one reference that comes back. A failed lookup gives null, so tests assert
// on the pointer before they call through it.
AccessiblePtr ClientOf(HWND window)
{
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&object))))
        return nullptr;
    return AccessiblePtr(object);
}

// Takes ownership of text: copies it by its stored length, not up to a terminator, then frees it.
// Null gives an empty string, and SysFreeString accepts null.
std::wstring Take(BSTR text)
{
    std::wstring taken = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return taken;
}

VARIANT Self()
{
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

TEST(LogViewAccessible, IsATextNamedLogWhoseValueIsTheLog)
{
    const ComScope com;
    ShownLogView shown;
    shown.View().AppendLine("appid 10 saved");
    shown.View().AppendLine("appid 11 not found");
    const AccessiblePtr box = ClientOf(shown.Box());
    ASSERT_TRUE(box);

    VARIANT role;
    ASSERT_EQ(box->get_accRole(Self(), &role), S_OK);
    EXPECT_EQ(role.vt, VT_I4);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_TEXT);
    BSTR name = nullptr;
    ASSERT_EQ(box->get_accName(Self(), &name), S_OK);
    EXPECT_EQ(Take(name), L"Log");
    BSTR value = nullptr;
    ASSERT_EQ(box->get_accValue(Self(), &value), S_OK);
    EXPECT_EQ(Take(value), L"appid 10 saved\r\nappid 11 not found");

    VARIANT state;
    SetFocus(shown.Box());
    ASSERT_EQ(box->get_accState(Self(), &state), S_OK);
    EXPECT_TRUE(state.lVal & STATE_SYSTEM_FOCUSABLE);
    EXPECT_TRUE(state.lVal & STATE_SYSTEM_FOCUSED);

    long left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(box->accLocation(&left, &top, &width, &height, Self()), S_OK);
    RECT rect{};
    GetWindowRect(shown.Box(), &rect);
    // accLocation answers in screen coordinates with a size, GetWindowRect with edges, so the size
    // is taken as a difference.
    EXPECT_EQ(left, rect.left);
    EXPECT_EQ(top, rect.top);
    EXPECT_EQ(width, rect.right - rect.left);
    EXPECT_EQ(height, rect.bottom - rect.top);
}

TEST(LogViewAccessible, ValueOfALongLogIsItsLastLines)
{
    const ComScope com;
    ShownLogView shown;
    for (int i = 0; i < 20000; ++i)
        shown.View().AppendLine("appid " + std::to_string(i) + " saved");
    const AccessiblePtr box = ClientOf(shown.Box());
    ASSERT_TRUE(box);
    BSTR value = nullptr;
    ASSERT_EQ(box->get_accValue(Self(), &value), S_OK);
    const std::wstring text = Take(value);
    // The whole log would be over 300000 characters. At 19 for a late line with its CRLF, 70000
    // leaves room for fewer than 3700 of the 20000 lines.
    EXPECT_LT(text.size(), 70000u);
    EXPECT_EQ(text.substr(text.size() - 17), L"appid 19999 saved");
    EXPECT_EQ(text.rfind(L"appid ", 0), 0u) << "starts at a line's start";
}

TEST(LogViewAccessible, OutlivingTheBoxItAnswersThatItIsGone)
{
    const ComScope com;
    // Declared outside the block, so that the reference is still held once the window is
    // destroyed.
    AccessiblePtr box;
    {
        ShownLogView shown;
        box = ClientOf(shown.Box());
        ASSERT_TRUE(box);
    }
    BSTR name = nullptr;
    EXPECT_FALSE(SUCCEEDED(box->get_accName(Self(), &name)));
}

}  // namespace
