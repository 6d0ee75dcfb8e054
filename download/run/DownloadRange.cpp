#include "DownloadRange.h"

#include "PictureFile.h"
#include "StoreAddress.h"

#include <charconv>
#include <string>
#include <string_view>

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

// One run's walk over the range.
class Walk {
public:
    Walk(WindowOperations& window, HttpClient& client, AbortSignal& abort)
        : window_(window), client_(client), hold_(client, abort)
    {}

    void Run(std::int64_t from, std::int64_t to)
    {
        if (!WalkedToTheEnd(from, to))
            return;
        window_.AppendLine(line_.Of("Completed with ", saved_, " images downloaded"));
        window_.SetProgressPosition(window_.ReadFrom());
    }

private:
    // Walks the range; false once Stop was pressed, which ends the walk at
    // once, before the next window operation.
    bool WalkedToTheEnd(std::int64_t from, std::int64_t to)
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
            if (outcome.received)
                SavePicture(appid);
            else
                LogFailure(appid, outcome.status);
        }
        return true;
    }

    void LogFailure(std::int64_t appid, std::int32_t status)
    {
        window_.AppendLine(IsMissingItem(status) ? line_.Of("No item with appid ", appid)
                                                 : line_.Of("Connection error at appid ", appid));
        window_.StepProgress();
    }

    // Shows, writes and logs the picture just loaded. The folder is read
    // right before the write, and once Stop is pressed that read ends the
    // run (a test of the stop request, nothing more): at most the picture
    // being written at that moment stands without its lines. A request sent
    // ahead is then dropped with the connection.
    void SavePicture(std::int64_t appid)
    {
        window_.ShowPicture(picture_);
        const bool written =
            writer_.Write(PicturePath(window_.ReadFolder(), static_cast<std::int32_t>(appid)), picture_.Data());
        window_.AppendLine(line_.Of("Trying to download app ", appid, " ..."));
        // Read again, even after a failed write: the picture counts where
        // the folder field now points.
        const std::string folderNow = window_.ReadFolder();
        if (written && Exists(PicturePath(folderNow, static_cast<std::int32_t>(appid)))) {
            window_.AppendLineAndCount("Successful", DownloadedCount);
            ++saved_;
        } else
            window_.AppendLine("Fail");
        window_.StepProgress();
    }

    WindowOperations& window_;
    HttpClient& client_;
    HttpClient::Hold hold_;
    // One body buffer and one picture object serve the whole run.
    Bytes body_;
    HeaderPicture picture_;
    // Which also keeps the run's record of what crashes left in its folders.
    PictureWriter writer_;
    std::string path_;
    Text line_;
    // The window raises DownloadedCount as it logs each success, possibly
    // after the run has moved on; the run keeps its own tally for its last line.
    std::int32_t saved_ = 0;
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
