#pragma once
#include <optional>

#include <windows.h>

#include "LogDocument.h"
#include "LogScrolling.h"
#include "LogViewLayout.h"

// What of the log is on screen, and the scrolling, in the box's client area:
// the shared scrolling over the box's own layout, in pixels.
class LogViewport final : private LogScrolling<LineLayout>::Box {
public:
    using Index = LogDocument::Index;
    using Position = LogDocument::Position;
    using Shown = LogScrolling<LineLayout>::Shown;

    static constexpr int kMargin = 4;  // px between the frame and the text

    LogViewport(const LogDocument& document, LogViewLayout& layout)
        : document_(document), layout_(layout), scrolling_(document, *this, kMargin)
    {}

    // The client area's size; the text's width follows from it.
    void Resize(int width, int height);
    int Height() const { return height_; }

    Index Value() const { return scrolling_.Value(); }
    Index Maximum() const { return scrolling_.Maximum(); }
    int PageRows() const { return scrolling_.PageRows(layout_.RowHeight()); }
    bool ShowsEnd() const { return scrolling_.ShowsEnd(); }
    // Brings the range up to date with the text; the view follows the end
    // only when it was showing the end.
    void Update() { scrolling_.Update(); }
    void SetValue(Index value) { scrolling_.SetValue(value); }
    // The text or the layout changed: the lines shown are laid out anew.
    void Invalidate() { scrolling_.Invalidate(); }

    const std::vector<Shown>& ShownLines() const { return scrolling_.ShownLines(); }
    // Line i laid out as on screen (the empty box shows one empty line).
    LineLayout LayoutLine(Index i) const { return layout_.Layout(document_.line(i)); }
    // The place under a client point, the nearest in the text.
    Position Hit(POINT point) const { return scrolling_.Hit(point.x, point.y); }
    // Where the caret at position is drawn (its row's height, a pixel wide);
    // none when it is not on screen.
    std::optional<RECT> CaretRect(Position position) const;
    // Scrolls just far enough that position is in view.
    void EnsureVisible(Position position) { scrolling_.EnsureVisible(position); }

private:
    LineLayout LayOut(Index line) const override { return LayoutLine(line); }
    double ViewHeight() const override { return height_; }

    const LogDocument& document_;
    LogViewLayout& layout_;
    int height_ = 0;
    LogScrolling<LineLayout> scrolling_;
};
