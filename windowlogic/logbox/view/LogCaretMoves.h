#pragma once
#include <memory>

#include "LaidOutLine.h"
#include "LogCaretMove.h"
#include "LogCursor.h"
#include "LogDocument.h"

// Where the caret's moves take it, those that need the layout among them:
// up and down a row keep the x the caret had when they began (the goal x),
// so that passing a short row does not pull it left for good; Home and End
// stop at the row's edges. The editor of each shell maps its keys to moves
// and moves its cursor where this says.
class LogCaretMoves {
public:
    using Index = LogDocument::Index;
    using Position = LogDocument::Position;

    // The box's layout, as the moves need it.
    class Lines {
    public:
        virtual std::unique_ptr<LaidOutLine> LayOutLine(Index line) const = 0;  // as on screen
        virtual int PageRows() const = 0;                                       // the rows one page moves

    protected:
        ~Lines() = default;
    };

    // Where a move lands, and the rows the view scrolls with it (a page's).
    struct Moved {
        Position caret;
        int scrolledRows = 0;
    };

    LogCaretMoves(const LogDocument& document, const Lines& lines) : document_(document), lines_(lines) {}

    // The move from cursor's caret; select: it extends the selection, else
    // Left and Right over a selection land at its edge.
    Moved Make(LogCaretMove move, const LogCursor& cursor, bool select);
    // Anything but a vertical move ends the goal x: a click, an edit.
    void ForgetGoal() { goalX_ = -1; }

    Position RowEdge(Position from, bool end) const;
    Position RowsAway(Position from, int rows);

private:
    const LogDocument& document_;
    const Lines& lines_;
    double goalX_ = -1;  // x kept over up/down moves, < 0 when not moving so
};
