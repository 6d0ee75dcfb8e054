#include "DownloadRange.h"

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

void Walk(WindowOperations& window, HttpClient& client, AbortSignal& abort, std::int32_t from, std::int32_t to)
{
    // One body buffer and one picture object serve the whole run.
    Bytes body;
    HeaderPicture picture;
    std::string path;
    Text line;
    // The window raises DownloadedCount as it logs each success, possibly after
    // the run has moved on; the run keeps its own tally for its last line.
    std::int32_t saved = 0;
    HttpClient::Hold hold(client, abort);
    // The request for the appid at hand went out while the last one was
    // handled.
    bool sent = false;

    // 64-bit, so a range ending at the largest appid cannot overflow the loop.
    for (std::int64_t appid = from; appid <= to; ++appid) {
        if (window.StopRequested())
            return;
        if (!sent) {
            store::HeaderPath(appid, path);
            client.Send(path);
        }
        const HttpClient::Outcome outcome = client.Receive(body);
        if (window.StopRequested())
            return;
        if (outcome.received) {
            picture.Load(std::move(body));  // EJPEG ends the run, before any further request
            if (window.StopRequested())
                return;
        }
        // The next request goes out before this appid is shown, written and
        // logged, so that the host answers it meanwhile instead of waiting for
        // the disk. Sending it does not wait for the host, and a failure to
        // send it comes out only when its answer is read, after this appid's
        // lines. Without a kept-alive connection to send it on, it waits for
        // its turn at the loop's top.
        sent = false;
        if (appid < to) {
            store::HeaderPath(appid + 1, path);
            sent = client.SendAhead(path);
        }
        if (!outcome.received) {
            window.AppendLine(IsMissingItem(outcome.status) ? line.Of("No item with appid ", appid)
                                                            : line.Of("Connection error at appid ", appid));
            window.StepProgress();
            continue;
        }

        window.ShowPicture(picture);
        // The folder is read right before the write, and once Stop is pressed
        // that read ends the run (a test of the stop request, nothing more):
        // at most the picture being written at that moment stands without
        // its lines. A request sent ahead is then dropped with the connection.
        const bool written = picture.Write(PicturePath(window.ReadFolder(), static_cast<std::int32_t>(appid)));
        window.AppendLine(line.Of("Trying to download app ", appid, " ..."));
        const std::string folderNow = window.ReadFolder();  // read again, even after a failed write
        if (written && Exists(PicturePath(folderNow, static_cast<std::int32_t>(appid)))) {
            window.AppendLineAndCount("Successful", DownloadedCount);
            ++saved;
        } else
            window.AppendLine("Fail");
        window.StepProgress();
    }

    window.AppendLine(line.Of("Completed with ", saved, " images downloaded"));
    window.SetProgressPosition(window.ReadFrom());
}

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
        Walk(window, client, abort, from, to);
    } catch (const RunStopped&) {
        // Stop already said what there is to say.
    }
}

}  // namespace orrindale
