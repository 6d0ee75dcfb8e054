#pragma once
#include <optional>
#include <utility>
#include <vector>

#include <windows.h>

#include "LogDocument.h"
#include "LogViewLayout.h"

// What of the log is on screen, and the scrolling, apart from the window:
// the scroll bar's range and value and the lines laid out in the box's
// client area, as the Qt box keeps them.
//
// The scroll bar counts lines: its value is the first line shown; at its
// maximum the view is held to the bottom, so the last line is fully in view
// however many rows it wraps to. The maximum is found by laying out the last
// lines that fit, and the view lays out only the lines it shows, so a
// million lines cost no more than a few.
class LogViewport {
public:
    using Index = LogDocument::Index;
    using Position = LogDocument::Position;

    static constexpr int kMargin = 4;  // px between the frame and the text

    // A line on screen, laid out at the box's width.
    struct Shown {
        Index line;
        int top;  // client y of its first row
        LineLayout layout;
    };

    LogViewport(const LogDocument& document, LogViewLayout& layout) : document_(document), layout_(layout) {}

    // The client area's size; the text's width follows from it.
    void Resize(int width, int height);
    int Height() const { return height_; }

    Index Value() const { return value_; }
    Index Maximum() const { return maximum_; }
    int PageRows() const;
    bool ShowsEnd() const { return value_ >= maximum_; }
    // Brings the range up to date with the text; the view follows the end
    // only when it was showing the end.
    void Update();
    void SetValue(Index value);
    // The text or the layout changed: the lines shown are laid out anew.
    void Invalidate() { shownValid_ = false; }

    const std::vector<Shown>& ShownLines() const;
    // Line i laid out as on screen (the empty box shows one empty line).
    LineLayout LayoutLine(Index i) const;
    // The place under a client point, the nearest in the text.
    Position Hit(POINT point) const;
    // Where the caret at position is drawn (its row's height, a pixel wide);
    // none when it is not on screen.
    std::optional<RECT> CaretRect(Position position) const;
    // Scrolls just far enough that position is in view.
    void EnsureVisible(Position position);

private:
    Index ShownLineCount() const { return std::max<Index>(1, document_.lineCount()); }
    int Room() const { return height_ - 2 * kMargin; }
    // The lines before below laid out upwards while they fit in room on top
    // of the used pixels below them: the first one that fits, and the pixels used.
    std::pair<Index, int> FitAbove(Index below, int used, int room) const;

    const LogDocument& document_;
    LogViewLayout& layout_;
    int height_ = 0;
    Index value_ = 0;
    Index maximum_ = 0;
    bool endOverflows_ = false;  // the last lines fill more than the view
    mutable std::vector<Shown> shown_;
    mutable bool shownValid_ = false;
};
