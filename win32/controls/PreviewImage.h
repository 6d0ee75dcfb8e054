#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <windows.h>

#include "AccessibleAnnotation.h"
#include "HeaderPicture.h"

// The preview of the last picture shown: drawn at its natural size from the
// top-left corner, cut off at the box's edges, the rest in the window's
// colour. Sizes are in 96-dpi pixels, as the window's are: at a higher DPI
// the picture is scaled with the box, so that it fills the same part of it.
//
// Showing only keeps the picture (copies share its bytes) and asks for a
// repaint, at most kFrameInterval after the one before; the JPEG is decoded
// when the box is painted, so a run that shows thousands of pictures a
// second decodes only the few that reach the screen, and only the part the
// box shows. A picture that does not decode leaves the box in the window's
// colour.
class PreviewImage {
public:
    static constexpr UINT kFrameInterval = 40;  // ms

    PreviewImage(HWND parent, int controlId, const RECT& place);
    ~PreviewImage();
    PreviewImage(const PreviewImage&) = delete;
    PreviewImage& operator=(const PreviewImage&) = delete;

    HWND Handle() const noexcept { return handle_; }

    void ShowPicture(const orrindale::HeaderPicture& picture);
    void ClearPicture();
    // The picture last shown, empty when none is.
    const orrindale::HeaderPicture& Picture() const noexcept { return picture_; }
    // What the box shows as its description: the picture's size, or "No picture".
    std::wstring Description() const;

    void Place(const RECT& place);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc);
    void Decode();

    std::shared_ptr<AccessibleAnnotation> accessible_;
    orrindale::HeaderPicture picture_;
    bool decoded_ = true;               // the rows below belong to picture_
    int width_ = 0;                     // the decoded picture's size, 0 when none
    int height_ = 0;
    std::vector<std::uint8_t> bgrRows_;  // top-down BGR rows, each padded to 4 bytes (a DIB's)
    bool framePending_ = false;
    HWND handle_ = nullptr;
};
