#pragma once
#include <cstddef>
#include <deque>

#include "LogCursor.h"
#include "LogDocument.h"

// The user's edits of the log, for undo and redo. A step is the change an
// edit gave back (LogDocument::Change), which undoes it when applied and
// redoes it when applied again. The run appends after every stretch a change
// names, so its lines are never undone and never move a step.
//
// Keys typed in a row are one step, and so are characters deleted in a row,
// so that undo takes back a word rather than a letter. The history is
// bounded in steps and in bytes: the oldest steps go first, but the newest
// one always stays, however large: a text replaced by mistake is the one the
// user wants back, and its lines left the log when it was made.
class LogHistory {
public:
    static constexpr std::size_t kMaxSteps = 1000;
    static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;

    // What made a change, which says what it may merge with.
    enum class Kind { Typing, DeletingBack, DeletingForward, Other };

    // Keeps change as the newest step, or as part of it; forgets the steps undone.
    void record(LogDocument::Change change, Kind kind);
    // Ends the step that typing or deleting in a row would add to.
    void endStep() { open_ = false; }

    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    // Apply the newest step, or the step undone last, through cursor, which
    // lands after the text put back; the change as applied (it now holds
    // what it replaced), or nullptr when there is none.
    const LogDocument::Change* undo(LogCursor& cursor);
    const LogDocument::Change* redo(LogCursor& cursor);

    std::size_t steps() const { return done_.size() + undone_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Step {
        LogDocument::Change change;
        Kind kind;
        std::size_t bytes;
    };
    static std::size_t BytesOf(const LogDocument::Change& change);
    bool merge(LogDocument::Change& change, Kind kind);
    const LogDocument::Change* move(std::deque<Step>& from, std::deque<Step>& to, LogCursor& cursor);

    std::deque<Step> done_;    // oldest first
    std::deque<Step> undone_;  // the one to redo first last
    std::size_t bytes_ = 0;    // held by both
    bool open_ = false;        // the newest step may take more typing or deleting
};
