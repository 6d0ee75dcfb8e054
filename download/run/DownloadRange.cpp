#include "DownloadRange.h"

#include "PictureFile.h"
#include "StoreAddress.h"
#include "WriteBehind.h"

#include <chrono>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace orrindale {

std::atomic<std::int32_t> DownloadedCount{0};

namespace {

// Builds the run's texts in one reused buffer: they are made for every appid.
class Text {
public:
    std::string_view Of(std::string_view prefix, std::int64_t number, std::string_view suffix = {})
    {
        text_.assign(prefix);
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text_.append(digits, end);
        text_.append(suffix);
        return text_;
    }

private:
    std::string text_;
};

bool IsMissingItem(std::int32_t status)
{
    return status == 404 || status == 400;
}

// How long a picture written behind may keep its lines back while the run
// waits for the next answer: the window shows lines a frame at a time, so
// within this they are as timely as those of a run that waited for the disk.
constexpr std::chrono::milliseconds kLinesHeldAtMost{10};

// One run's walk over the range.
class Walk {
public:
    Walk(WindowOperations& window, HttpClient& client, AbortSignal& abort)
        : window_(window), client_(client), hold_(client, abort)
    {}

    void Run(std::int64_t from, std::int64_t to)
    {
        try {
            if (!Appids(from, to))
                return;
        } catch (const RunStopped&) {
            throw;
        } catch (...) {
            // What ends the run comes after the lines of the picture before
            // it, as in a run that waited for the disk; a Stop shows nothing.
            if (!window_.StopRequested())
                CatchUp();
            throw;
        }
        window_.AppendLine(line_.Of("Completed with ", saved_, " images downloaded"));
        window_.SetProgressPosition(window_.ReadFrom());
    }

private:
    // False once Stop was pressed: the walk then ends at once, the write
    // behind ends whole (the walk's end waits for it), and what it held back
    // is never shown.
    bool Appids(std::int64_t from, std::int64_t to)
    {
        // The request for the appid at hand went out while the last one was
        // handled.
        bool sent = false;
        // 64-bit, so a range ending at the largest appid cannot overflow the loop.
        for (std::int64_t appid = from; appid <= to; ++appid) {
            if (window_.StopRequested())
                return false;
            if (!sent) {
                store::HeaderPath(appid, path_);
                client_.Send(path_);
            }
            // A picture written behind holds its lines back only while the
            // next answer is on its way; a host that takes its time gets them
            // out first.
            if (behind_.InFlight() && !behind_.Ended() && !client_.AnswerArriving(kLinesHeldAtMost))
                CatchUp();
            const HttpClient::Outcome outcome = client_.Receive(body_);
            if (window_.StopRequested())
                return false;
            if (outcome.received) {
                picture_.Load(std::move(body_));  // EJPEG ends the run, before any further request
                if (window_.StopRequested())
                    return false;
            }
            // The next request goes out before this appid is shown, written
            // and logged, so that the host answers it meanwhile instead of
            // waiting for the disk. Sending it does not wait for the host, and
            // a failure to send it comes out only when its answer is read,
            // after this appid's lines. Without a kept-alive connection to
            // send it on, it waits for its turn at the loop's top.
            sent = false;
            if (appid < to) {
                store::HeaderPath(appid + 1, path_);
                sent = client_.SendAhead(path_);
            }
            if (behind_.InFlight() && behind_.Ended())
                CatchUp();
            if (!outcome.received) {
                LogFailure(appid, outcome.status);
                continue;
            }

            // One picture's write at a time, in the order of the appids.
            CatchUp();
            window_.ShowPicture(picture_);
            // The folder is read right before the write, and once Stop is
            // pressed that read ends the run (a test of the stop request,
            // nothing more): at most the picture being written at that
            // moment stands without its lines. A request sent ahead is then
            // dropped with the connection.
            const std::string file = PicturePath(window_.ReadFolder(), static_cast<std::int32_t>(appid));
            // A picture that replaces one waits for the disk: written behind,
            // the next answers are read meanwhile.
            if (WriteWaitsForTheDisk(file) && behind_.Start(picture_, file)) {
                behindAppid_ = appid;
                continue;
            }
            EndPicture(appid, picture_.Write(file));
        }
        CatchUp();
        return true;
    }

    // A failure status's line, or held back after a picture written behind.
    void LogFailure(std::int64_t appid, std::int32_t status)
    {
        if (behind_.InFlight()) {
            held_.push_back({appid, status});
            return;
        }
        window_.AppendLine(IsMissingItem(status) ? line_.Of("No item with appid ", appid)
                                                 : line_.Of("Connection error at appid ", appid));
        window_.StepProgress();
    }

    // A picture's lines once its write has ended.
    void EndPicture(std::int64_t appid, bool written)
    {
        window_.AppendLine(line_.Of("Trying to download app ", appid, " ..."));
        // Read again, even after a failed write.
        const std::string folderNow = window_.ReadFolder();
        if (written && Exists(PicturePath(folderNow, static_cast<std::int32_t>(appid)))) {
            window_.AppendLineAndCount("Successful", DownloadedCount);
            ++saved_;
        } else
            window_.AppendLine("Fail");
        window_.StepProgress();
    }

    // Waits for the picture written behind, if any, then gives the window its
    // lines and those held back after them.
    void CatchUp()
    {
        if (!behind_.InFlight())
            return;
        EndPicture(behindAppid_, behind_.Wait());
        for (const Held& held : held_)
            LogFailure(held.appid, held.status);
        held_.clear();
    }

    struct Held {
        std::int64_t appid;
        std::int32_t status;
    };

    WindowOperations& window_;
    HttpClient& client_;
    // The client is let go of only once the write behind has ended.
    HttpClient::Hold hold_;
    // One body buffer and one picture object serve the whole run.
    Bytes body_;
    HeaderPicture picture_;
    std::string path_;
    Text line_;
    // The window raises DownloadedCount as it logs each success, possibly
    // after the run has moved on; the run keeps its own tally for its last line.
    std::int32_t saved_ = 0;
    // Last, so that the walk's end waits for the write before anything else goes.
    WriteBehind behind_;
    std::int64_t behindAppid_ = 0;
    std::vector<Held> held_;  // the failure statuses after it, in order
};

}  // namespace

void DownloadRange(WindowOperations& window, HttpClient& client)
{
    AbortSignal abort;
    DownloadRange(window, client, abort);
}

void DownloadRange(WindowOperations& window, HttpClient& client, AbortSignal& abort)
{
    try {
        const std::int32_t to = window.ReadTo();
        const std::int32_t from = window.ReadFrom();
        window.SetProgressRange(from, to);  // refuses From > To: the run ends here
        window.SetProgressPosition(from);
        window.SetProgressStep(1);
        window.ResetCount(DownloadedCount);
        Walk(window, client, abort).Run(from, to);
    } catch (const RunStopped&) {
        // Stop already said what there is to say.
    }
}

}  // namespace orrindale
