#include "LogHistory.h"

#include <string>
#include <utility>

namespace {

// A change that only removed text from one line: nothing of it is left in
// the document, and what it took holds no break.
bool RemovedInLine(const LogDocument::Change& change)
{
    return change.from == change.to && change.text.size() == 1;
}

// The one line of a and the one line of b, end to end.
LogLines Joined(const LogLines& a, const LogLines& b)
{
    std::string line(a.line(0));
    line.append(b.line(0));
    const std::string_view one[] = {line};
    return LogLines::Of(one);
}

}  // namespace

std::size_t LogHistory::BytesOf(const LogDocument::Change& change)
{
    return sizeof(Step) + change.text.capacityBytes();
}

bool LogHistory::merge(LogDocument::Change& change, Kind kind)
{
    if (!open_ || done_.empty() || done_.back().kind != kind)
        return false;
    LogDocument::Change& last = done_.back().change;
    switch (kind) {
    case Kind::Typing: {
        // Typed on where the last keys left off, replacing nothing. Keys
        // typed into nothing brought the break after them, and the caret
        // stayed before it: what is typed on lands inside their stretch.
        if (change.text.size() != 1 || !change.text.line(0).empty())
            return false;
        const bool beforeBreak = last.to.column == 0 && change.from.line + 1 == last.to.line;
        if (change.from != last.to && !beforeBreak)
            return false;
        if (!beforeBreak)
            last.to = change.to;
        return true;
    }
    case Kind::DeletingBack:
        // Backspace again: what it took ends where the last one's began.
        if (!RemovedInLine(change) || !RemovedInLine(last) || change.from.line != last.from.line ||
            change.from.column + static_cast<LogDocument::Index>(change.text.units()) != last.from.column)
            return false;
        last.text = Joined(change.text, last.text);
        last.from = last.to = change.from;
        return true;
    case Kind::DeletingForward:
        // Delete again: what it took followed what the last one took.
        if (!RemovedInLine(change) || !RemovedInLine(last) || change.from != last.from)
            return false;
        last.text = Joined(last.text, change.text);
        return true;
    case Kind::Other: return false;
    }
    return false;
}

void LogHistory::record(LogDocument::Change change, Kind kind)
{
    for (const Step& step : undone_)
        bytes_ -= step.bytes;
    undone_.clear();
    if (merge(change, kind)) {
        Step& last = done_.back();
        bytes_ -= last.bytes;
        last.bytes = BytesOf(last.change);
        bytes_ += last.bytes;
    } else {
        const std::size_t bytes = BytesOf(change);
        done_.push_back({std::move(change), kind, bytes});
        bytes_ += bytes;
    }
    open_ = kind != Kind::Other;
    while (done_.size() > 1 && (done_.size() > kMaxSteps || bytes_ > kMaxBytes)) {
        bytes_ -= done_.front().bytes;
        done_.pop_front();
    }
}

const LogDocument::Change* LogHistory::move(std::deque<Step>& from, std::deque<Step>& to, LogCursor& cursor)
{
    open_ = false;
    if (from.empty())
        return nullptr;
    Step step = std::move(from.back());
    from.pop_back();
    bytes_ -= step.bytes;
    cursor.apply(step.change);
    step.bytes = BytesOf(step.change);
    bytes_ += step.bytes;
    to.push_back(std::move(step));
    return &to.back().change;
}

const LogDocument::Change* LogHistory::undo(LogCursor& cursor)
{
    return move(done_, undone_, cursor);
}

const LogDocument::Change* LogHistory::redo(LogCursor& cursor)
{
    return move(undone_, done_, cursor);
}
