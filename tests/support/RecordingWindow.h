#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "WindowOperations.h"

namespace orrindale::test {

// Stands in for the window: answers reads from its fields and records, in
// order, every operation carried out. Once stopped, every operation answers
// RunStopped, as the real hand-over does. Only `stopped` may be touched by
// another thread while a run is going on.
class RecordingWindow : public WindowOperations {
public:
    std::int32_t from = 1;
    std::int32_t to = 1;
    std::string folder;
    std::atomic<bool> stopped{false};
    std::vector<std::string> ops;
    std::function<void(RecordingWindow&, const std::string&)> afterOp;  // may stop or change inputs

    std::int32_t ReadFrom() override { return Record("readFrom"), from; }
    std::int32_t ReadTo() override { return Record("readTo"), to; }
    std::string ReadFolder() override { return Record("readFolder"), folder; }
    void SetProgressRange(std::int32_t min, std::int32_t max) override {
        if (max < min) throw EInvalidOperation("range refused");
        Record("range " + std::to_string(min) + ".." + std::to_string(max));
    }
    void SetProgressPosition(std::int32_t position) override { Record("position " + std::to_string(position)); }
    void SetProgressStep(std::int32_t step) override { Record("stepSize " + std::to_string(step)); }
    void StepProgress() override { Record("step"); }
    void AppendLine(std::string_view line) override { Record("line " + std::string(line)); }
    void AppendLineAndCount(std::string_view line, std::atomic<std::int32_t>& count) override {
        Record("line " + std::string(line) + " +1");
        ++count;
    }
    void ShowPicture(const HeaderPicture& picture) override {
        Record("show " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()));
    }
    bool StopRequested() override { return stopped; }

    // The log lines alone, without the "line " in front.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const std::string& op : ops)
            if (op.rfind("line ", 0) == 0) lines.push_back(op.substr(5));
        return lines;
    }

private:
    void Record(std::string op) {
        if (stopped) throw RunStopped();
        ops.push_back(op);
        if (afterOp) afterOp(*this, ops.back());
    }
};

}  // namespace orrindale::test
