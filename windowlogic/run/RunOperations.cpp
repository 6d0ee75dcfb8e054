#include "RunOperations.h"

namespace run_operations {

void Batch::Add(const Op& op, std::string_view lineText, const orrindale::HeaderPicture* picture)
{
    ops.push_back(op);
    text.append(lineText);
    if (picture)
        pictures.push_back(*picture);  // shares the picture's bytes
}

void Batch::Clear() noexcept
{
    ops.clear();
    text.clear();
    pictures.clear();
}

void CarryOut(orrindale::WindowOperations& window, const Batch& batch, bool onlyLastPicture,
              const std::function<bool()>& keepGoing)
{
    const std::string_view text(batch.text);
    std::size_t textAt = 0;
    std::size_t pictureAt = 0;
    const auto nextLine = [&](std::size_t length) {
        const std::string_view line = text.substr(textAt, length);
        textAt += length;
        return line;
    };
    const std::size_t firstShown = onlyLastPicture && !batch.pictures.empty() ? batch.pictures.size() - 1 : 0;
    for (const Op& op : batch.ops) {
        if (!keepGoing())
            return;
        switch (op.kind) {
        case Kind::SetPosition: window.SetProgressPosition(op.first); break;
        case Kind::SetStep: window.SetProgressStep(op.first); break;
        case Kind::Step: window.StepProgress(); break;
        case Kind::Line: window.AppendLine(nextLine(op.length)); break;
        case Kind::LineAndCount: window.AppendLineAndCount(nextLine(op.length), *op.count); break;
        case Kind::ResetCount: window.ResetCount(*op.count); break;
        case Kind::Picture:
            if (pictureAt >= firstShown)
                window.ShowPicture(batch.pictures[pictureAt]);
            ++pictureAt;
            break;
        case Kind::ReadFrom:
        case Kind::ReadTo:
        case Kind::ReadFolder:
        case Kind::SetRange: break;  // asked one at a time, never batched
        }
    }
}

Answer Ask(orrindale::WindowOperations& window, const Op& question)
{
    Answer answer;
    answer.carriedOut = true;
    try {
        switch (question.kind) {
        case Kind::ReadFrom: answer.number = window.ReadFrom(); break;
        case Kind::ReadTo: answer.number = window.ReadTo(); break;
        case Kind::ReadFolder: answer.text = window.ReadFolder(); break;
        case Kind::SetRange: window.SetProgressRange(question.first, question.second); break;
        case Kind::SetPosition:
        case Kind::SetStep:
        case Kind::Step:
        case Kind::Line:
        case Kind::LineAndCount:
        case Kind::ResetCount:
        case Kind::Picture: break;  // never asked: nothing waits for them
        }
    } catch (...) {
        answer.error = std::current_exception();
    }
    return answer;
}

}  // namespace run_operations
