// The preview's drawing: the picture from the top-left at its natural size,
// cut off at the box's edges, the window's colour beyond.
#include <cstdint>
#include <vector>

#include "HeaderPicture.h"
#include "JpegDecode.h"
#include "JpegFixtures.h"
#include "WindowTestKit.h"

namespace {

using orrindale::HeaderPicture;

// What the box draws, read back from a DIB of its size.
class Drawing {
public:
    // Has the box paint into a memory bitmap and copies the pixels out, so every GDI object is
    // released before the constructor ends and At reads from the copy alone.
    explicit Drawing(HWND box)
    {
        RECT client{};
        GetClientRect(box, &client);
        width_ = client.right;
        height_ = client.bottom;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        // A negative height puts the top row first, so row y starts at y * width. At 32 bits a
        // pixel the rows need no padding either.
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        const HDC screen = GetDC(nullptr);
        const HDC dc = CreateCompatibleDC(screen);
        const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ before = SelectObject(dc, bitmap);
        // Magenta first, so that a pixel the box leaves alone shows.
        const HBRUSH marker = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &client, marker);
        DeleteObject(marker);
        // Asks the box to draw into this dc at once, so the result does not depend on the window
        // being visible or due for a repaint.
        SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        // GDI may still hold drawing calls in its batch, and the bits are read directly next.
        GdiFlush();
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        pixels_.assign(pixels, pixels + std::size_t(width_) * std::size_t(height_));
        // A bitmap cannot be deleted while it is selected into a dc, so the earlier one goes back
        // first. The bits vanish with the bitmap, which is why they were copied above.
        SelectObject(dc, before);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    // As a COLORREF.
    COLORREF At(int x, int y) const
    {
        // The DIB keeps red in the high byte and a COLORREF keeps it in the low one: 0x00112233
        // comes out as 0x00332211.
        const std::uint32_t bgrx = pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
        return RGB((bgrx >> 16) & 255, (bgrx >> 8) & 255, bgrx & 255);
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

HeaderPicture Loaded(const orrindale::Bytes& jpeg)
{
    HeaderPicture picture;
    picture.Load(jpeg);
    return picture;
}

COLORREF DecodedAt(const orrindale::DecodedPicture& decoded, int x, int y)
{
    // Three bytes a pixel and no padding between rows: in a picture 100 wide, the point 50, 25
    // starts at byte (2500 + 50) * 3 = 7650.
    const std::uint8_t* rgb = decoded.rgb.data() + (std::size_t(y) * std::size_t(decoded.width) + std::size_t(x)) * 3;
    return RGB(rgb[0], rgb[1], rgb[2]);
}

using PreviewImageTest = FormTest;

TEST_F(PreviewImageTest, DrawsASmallPictureFromTheTopLeftAndTheWindowColourBeyond)
{
    const orrindale::Bytes jpeg = orrindale::test::MakeJpeg(100, 50);
    const auto decoded = orrindale::DecodeJpeg(jpeg);
    form->ShowPicture(Loaded(jpeg));
    const Drawing drawn(form->Image1.Handle());
    ASSERT_EQ(drawn.Width(), 460);
    ASSERT_EQ(drawn.Height(), 215);
    // Corners and middle. 99 and 49 are the last column and row of the picture, while 100 and 50
    // in the next list are the first beyond it, so a shift by one pixel shows.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {50, 25}, {99, 49}, {99, 0}, {0, 49}})
        EXPECT_EQ(drawn.At(x, y), DecodedAt(decoded, x, y)) << x << "," << y;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100, 0}, {0, 50}, {100, 50}, {459, 214}})
        EXPECT_EQ(drawn.At(x, y), GetSysColor(COLOR_BTNFACE)) << x << "," << y;
}

TEST_F(PreviewImageTest, CutsALargePictureOffAtTheBoxEdges)
{
    const orrindale::Bytes jpeg = orrindale::test::MakeJpeg(600, 300);
    const auto whole = orrindale::test::DecodeWhole(jpeg);
    form->ShowPicture(Loaded(jpeg));
    const Drawing drawn(form->Image1.Handle());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {459, 214}, {459, 0}, {230, 100}}) {
        // The row length is the picture's 600, not the box's 460. The box's last corner 459, 214
        // is compared with the pixel at that same place, so a picture shrunk to fit would fail.
        const std::uint8_t* rgb = whole.rgb.data() + (std::size_t(y) * 600 + std::size_t(x)) * 3;
        EXPECT_EQ(drawn.At(x, y), RGB(rgb[0], rgb[1], rgb[2])) << x << "," << y;
    }
}

TEST_F(PreviewImageTest, ClearedEmptyOrUndecodableShowsOnlyTheWindowColour)
{
    // Draws the box afresh at each call. The points 0, 0 and 10, 10 lie inside a 100 x 50 picture,
    // so a shown one is noticed.
    const auto onlyWindowColour = [this] {
        const Drawing drawn(form->Image1.Handle());
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {10, 10}, {230, 100}, {459, 214}})
            if (drawn.At(x, y) != GetSysColor(COLOR_BTNFACE))
                return false;
        return true;
    };
    EXPECT_TRUE(onlyWindowColour());
    form->ShowPicture(Loaded(orrindale::test::MakeJpeg(100, 50)));
    // Proves that the check can fail. Without it, a box that never drew anything would pass the
    // rest.
    ASSERT_FALSE(onlyWindowColour());
    form->ClearPicture();
    EXPECT_TRUE(onlyWindowColour());
    EXPECT_TRUE(form->Image1.Picture().Empty());
    // A header that claims far more than the decode may spend.
    form->ShowPicture(Loaded(orrindale::test::MakeClaimingJpeg(65500, 65500)));
    // 65500 x 65500 at three bytes a pixel would be 12,870,750,000 bytes. The box stays as if it
    // had no picture.
    EXPECT_TRUE(onlyWindowColour());
    // Data cut off after the header: what decoded, the window colour beyond.
    const orrindale::Bytes truncated = orrindale::test::TruncatedAfterHeader(orrindale::test::MakeJpeg(100, 50));
    form->ShowPicture(Loaded(truncated));
    const Drawing drawn(form->Image1.Handle());
    const auto decoded = orrindale::DecodeJpeg(truncated);
    // The expected colour comes from decoding the same cut data, so the test does not fix what the
    // decoder puts in the part that is lost.
    EXPECT_EQ(drawn.At(50, 25), DecodedAt(decoded, 50, 25));
    EXPECT_EQ(drawn.At(200, 100), GetSysColor(COLOR_BTNFACE));
}

TEST_F(PreviewImageTest, AtAnotherDpiThePictureFillsTheSamePartOfTheBox)
{
    RECT suggested{321, 288, 321 + 1080, 288 + 329};
    AdjustWindowRectEx(&suggested, static_cast<DWORD>(GetWindowLongW(Window(), GWL_STYLE)), FALSE, 0);
    SendMessageW(Window(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    form->ShowPicture(Loaded(orrindale::test::MakeJpeg(100, 50)));
    const Drawing drawn(form->Image1.Handle());
    // 460 x 215 at 125 % is 575 x 268.75, rounded to 269.
    ASSERT_EQ(drawn.Width(), 575);
    ASSERT_EQ(drawn.Height(), 269);
    // 100 x 50 at 125 %: 125 x 63.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {110, 55}, {123, 61}})
        EXPECT_NE(drawn.At(x, y), GetSysColor(COLOR_BTNFACE)) << x << "," << y;
    // One pixel or more beyond the 125 x 63. Inside the picture only a colour other than the
    // window's is asked for, since scaled pixels need not equal decoded ones.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{126, 10}, {10, 64}, {574, 268}})
        EXPECT_EQ(drawn.At(x, y), GetSysColor(COLOR_BTNFACE)) << x << "," << y;
}

TEST_F(PreviewImageTest, AShownPictureReachesTheScreenWithoutAsking)
{
    form->ShowPicture(Loaded(orrindale::test::MakeJpeg(100, 50)));
    // Painted at the next frame: read from the screen once it is.
    const auto sample = [this] {
        // Reads what is really on the window. Drawing would make the box paint and so hide a
        // ShowPicture that forgot to ask for a repaint.
        const HDC dc = GetDC(form->Image1.Handle());
        const COLORREF colour = GetPixel(dc, 200, 100);
        const COLORREF inside = GetPixel(dc, 10, 10);
        ReleaseDC(form->Image1.Handle(), dc);
        return std::pair{colour, inside};
    };
    // Waits for the point inside the picture. The one at 200, 100 has the window's colour before
    // and after, so it could not tell when the paint is done.
    EXPECT_TRUE(PumpUntil([&] { return sample().second != GetSysColor(COLOR_BTNFACE); }));
    EXPECT_EQ(sample().first, GetSysColor(COLOR_BTNFACE));
}

}  // namespace
