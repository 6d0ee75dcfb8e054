/*
 * Builds one table of raw HTTP responses, each with the reading expected of its bytes and, derived
 * from that, the outcome expected of a whole Fetch. Kept, Dropped and Fails make the three sorts
 * of reading: a body that is returned, a failure status whose body is thrown away, and a response
 * that cannot be read to its end. ExpectedReading and Expected work out from a row what a check
 * compares, so a result is stated in one place. HttpCases builds the table on the first call and
 * hands out the same one after that.
 */
#include "HttpCases.h"

#include <ostream>
#include <utility>

#include "LoopbackServer.h"
#include "ResponseLimits.h"

namespace orrindale::test {

// status is the code with its reason phrase, as in "404 Not Found". chunks goes in untouched, with
// its size lines, line ends and last chunk, so a row can damage or leave out any of them:
// "7\r\npart" announces seven bytes and brings four.
std::string Chunked(std::string_view status, std::string_view chunks)
{
    return "HTTP/1.1 " + std::string(status) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunks);
}

std::ostream& operator<<(std::ostream& out, const HttpReading& r)
{
    // -1 marks a reading without a failure; a failure appears as its number in the enum. The
    // status line and the body are written raw, so line ends or NUL bytes in them reach the output
    // as they are.
    return out << "{failure " << (r.failure ? static_cast<int>(*r.failure) : -1) << ", status " << r.status << " \""
               << r.statusLine << "\", body \"" << r.body << "\", taken " << r.taken << ", endedByClose "
               << r.endedByClose << "}";
}

// The reading of a response whose body the caller gets, with body as it comes out once the chunk
// framing is gone. taken is how many of the case's bytes the response uses up, or kAllBytes; a
// smaller number means that the bytes after it must be left for the next response.
HttpReading Kept(std::string body, std::size_t taken, bool endedByClose, std::int32_t status)
{
    HttpReading r;
    r.status = status;
    // Any status but 200 gets the reason No Content, which fits 204 alone. A row with another
    // status or version has to set statusLine itself, as http10 does in MakeCases.
    r.statusLine = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " No Content");
    r.body = std::move(body);
    r.taken = taken;
    r.endedByClose = endedByClose;
    return r;
}

// Leaves body empty even where the case's bytes carry one, because a body under a failure status
// is read past and not kept. The status line is passed in whole, since it need not equal the one
// sent: a status that does not read is expected as -1, so "HTTP/1.1 2x0 OK" becomes "HTTP/1.1 -1
// OK".
HttpReading Dropped(std::int32_t status, std::string statusLine, std::size_t taken, bool endedByClose)
{
    HttpReading r;
    r.status = status;
    r.statusLine = std::move(statusLine);
    r.taken = taken;
    r.endedByClose = endedByClose;
    return r;
}

// Sets nothing but the failure; the other fields keep the defaults of HttpReading, and a
// comparison of whole readings expects those.
HttpReading Fails(TransportError failure)
{
    HttpReading r;
    r.failure = failure;
    return r;
}

HttpReading HttpCase::ExpectedReading() const
{
    HttpReading expected = reading;
    // kAllBytes stands for the whole input, so most rows need not count their bytes. Other values
    // stay: the row with "next" behind an empty body says 38, which is 17 bytes of status line, 19
    // of "Content-Length: 0" and 2 of blank line, line ends included.
    if (expected.taken == kAllBytes)
        expected.taken = bytes.size();
    return expected;
}

FetchOutcome HttpCase::Expected() const
{
    // An outcome given by the row goes first, for responses where Fetch and the reading differ: a
    // 200 with a Location has its body read as Kept, yet Fetch is to end as Status(200).
    if (fetched)
        return *fetched;
    if (reading.failure)
        return Transport(*reading.failure);
    // The whole 2xx range counts as received, so the 204 rows expect an empty Body. What is left
    // falls to Status below, with -1, 101 and 304 among it.
    if (reading.status >= 200 && reading.status <= 299)
        return Body(reading.body);
    return Status(reading.status);
}

bool HttpCase::EndsAtTheClose() const
{
    // True where the bytes do not settle the result and the host's close has to. The three
    // failures differ in how far the response got: no byte at all is ClosedBeforeAnswering, a head
    // cut off, or a 100 with nothing after it, is CutShort, and a kept body cut off is
    // ClosedInBody. Failures such as BadChunkSize and LineBeyondBound are left out, as they are
    // known before any close.
    return reading.endedByClose || reading.failure == TransportError::ClosedBeforeAnswering ||
           reading.failure == TransportError::CutShort || reading.failure == TransportError::ClosedInBody;
}

namespace {

// Chunk size lines: hexadecimal digits up to the first space, tab or ';'.
// Each in a 200 and in a 404.
void AddChunkSizeLines(std::vector<HttpCase>& cases)
{
    // One size line and what it leads to. A line without a failure must read as 4, because the
    // loop below sends the four bytes "pict" after it.
    struct SizeLine {
        std::string line;
        std::optional<TransportError> failure;  // for a kept body; a dropped one's is the same unless noted
        bool dropsPastTheBound = false;         // only the kept body's bound refuses it
    };
    // At least one digit has to come before the first space, tab or ';', so "4 " is 4 but " 4" has
    // no size. A sign, a 0x or a stray letter as in "4g" spoils the line, while leading zeros add
    // nothing to the value, however many there are. The row with the NUL needs its length given:
    // made from the plain literal, the string would end at the NUL and become the valid "4".
    const std::vector<SizeLine> sizeLines = {
        {"", TransportError::BadChunkSize},
        {" 4", TransportError::BadChunkSize},
        {"\t4", TransportError::BadChunkSize},
        {"-4", TransportError::BadChunkSize},
        {"+4", TransportError::BadChunkSize},
        {"0x4", TransportError::BadChunkSize},
        {"4g", TransportError::BadChunkSize},
        {"4.0", TransportError::BadChunkSize},
        {"\xef\xbc\x94", TransportError::BadChunkSize},  // a full-width digit four
        {std::string("4\0", 2), TransportError::BadChunkSize},
        {"10000000000000000", TransportError::BadChunkSize},  // 2^64: beyond 64 bits
        {"fffffffffffffff", TransportError::BodyBeyondBound, true},
        {"0000000000000000000000004", std::nullopt},
        {"4 ", std::nullopt},
        {"4\t;x=y", std::nullopt},
        {"4;", std::nullopt},
        {"4 trailing words", std::nullopt},
        {"zz", TransportError::BadChunkSize},
    };
    for (const SizeLine& s : sizeLines) {
        // For "4;" this gives the chunk "pict", then the size 0 and the blank line that ends the
        // response, so a good size line uses up the whole text.
        const std::string chunks = s.line + "\r\npict\r\n0\r\n\r\n";
        const std::string name = "size line \"" + s.line + "\", ";
        cases.push_back({name + "200", Chunked("200 OK", chunks), s.failure ? Fails(*s.failure) : Kept("pict")});
        // A dropped body has no bound on its size, so a huge size that still reads is no failure
        // here: the reader takes all the bytes there are and ends at the close. For the other rows
        // the last argument is false.
        const HttpReading dropped = Dropped(404, "HTTP/1.1 404 Not Found", kAllBytes, s.dropsPastTheBound);
        // A size that does not read fails under a 404 too, since the end of the body cannot be
        // found without it.
        cases.push_back({name + "404", Chunked("404 Not Found", chunks),
                         s.failure && !s.dropsPastTheBound ? Fails(*s.failure) : dropped});
    }
}

// Lines at their bound and beyond it.
void AddBounds(std::vector<HttpCase>& cases)
{
    // Taken from ResponseLimits, so most rows follow the bound when it changes. The 16384 and
    // 16385 in the case names and the 16000 below are fixed and have to be changed by hand.
    constexpr std::size_t max = ResponseLimits{}.line;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string fill(max - 8, 'a');  // "X-Fill: " and the fill: a line at the bound
    // Each X-Fill line, 16000 bytes and a short name, stays under the bound for one line, so only
    // their sum can be refused: 70 × 16000 is 1,120,000, against 1,048,576 in 1 MiB.
    std::string bigHeaders = ok;
    for (int i = 0; i < 70; ++i)  // 70 lines of 16000 bytes: beyond 1 MiB in all
        bigHeaders += "X-Fill-" + std::to_string(i) + ": " + std::string(16000, 'b') + "\r\n";
    // The block ends properly and its body fits the length, which leaves its size as the one
    // reason to refuse it.
    bigHeaders += "Content-Length: 2\r\n\r\nok";
    // Lengths count a line without its line end. "X: " is 3 bytes, so max - 3 more make exactly
    // max, which passes, and max - 2 make one too many; likewise "HTTP/1.1 200 " is 13 bytes and
    // "2;" is 2. A line past the bound is refused without waiting for its end, but at the bound a
    // CR may still begin the line end, so the reader waits on. The Content-Length row sends no
    // body, as the announced length is enough to refuse it.
    const std::vector<HttpCase> bounds = {
        {"a header line at the bound", ok + "X: " + std::string(max - 3, 'a') + "\r\nContent-Length: 0\r\n\r\n",
         Kept("")},
        {"a header line beyond it", ok + "X: " + std::string(max - 2, 'a') + "\r\nContent-Length: 0\r\n\r\n",
         Fails(TransportError::LineBeyondBound)},
        {"header line of 16384 bytes", HttpResponse(200, "ok", {{"X-Fill", fill}}), Kept("ok")},
        {"header line of 16385 bytes", HttpResponse(200, "ok", {{"X-Fill", fill + "a"}}),
         Fails(TransportError::LineBeyondBound)},
        {"a status line beyond it", "HTTP/1.1 200 " + std::string(max, 'a') + "\n\n",
         Fails(TransportError::LineBeyondBound)},
        {"status line of 16385 bytes",
         "HTTP/1.1 200 " + std::string(max + 1 - 13, 'K') + "\r\nContent-Length: 2\r\n\r\nok",
         Fails(TransportError::LineBeyondBound)},
        {"chunk size line of 16385 bytes", Chunked("200 OK", "2;" + std::string(max - 1, 'x') + "\r\nok\r\n0\r\n\r\n"),
         Fails(TransportError::LineBeyondBound)},
        // Within the bound, the line waits for its end: only the close ends it.
        {"a chunk line at the bound, unended but for a CR", Chunked("200 OK", "2;" + std::string(max - 2, 'x') + "\r"),
         Fails(TransportError::ClosedInBody)},
        {"a chunk line beyond it, unended", Chunked("200 OK", "2;" + std::string(max - 1, 'x')),
         Fails(TransportError::LineBeyondBound)},
        {"header block beyond its bound", bigHeaders, Fails(TransportError::HeaderBeyondBound)},
        {"Content-Length beyond the body bound",
         ok + "Content-Length: " + std::to_string(ResponseLimits{}.body + 1) + "\r\n\r\n",
         Fails(TransportError::BodyBeyondBound)},
    };
    cases.insert(cases.end(), bounds.begin(), bounds.end());
}

std::vector<HttpCase> MakeCases()
{
    const std::string length = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\npicture";
    // The sizes 4, 3 and A, which is ten, give "pict", "ure" and "0123456789". The XX lies past
    // the three bytes of its chunk and before the line end, so it is passed over and must not show
    // up in the body.
    const std::string chunked =
        Chunked("200 OK", "4 ignored\r\npict\r\n3;name=value\r\nureXX\r\nA\r\n0123456789\r\n0\r\n\r\n");
    // Two interim heads in a row, the first with a header line, so the reader has to skip whole
    // heads and more than one of them.
    const std::string continued = "HTTP/1.1 100 Continue\r\nX-A: b\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n";
    // This head and the next two have no body, whatever length they name. Reading stops at their
    // blank line, which is why the rows that put bytes behind them give the head's own size as
    // taken.
    const std::string head204 = "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n";
    const std::string head304 = "HTTP/1.1 304 Not Modified\r\nContent-Length: 500\r\n\r\n";
    const std::string head101 = "HTTP/1.1 101 Switching Protocols\r\nContent-Length: 2\r\n\r\n";
    // The 199 names a length of 3 that must not be believed: three bytes taken as its body would
    // eat the "HTT" of the final status line.
    const std::string interims = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                                 "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 199 Odd\r\nContent-Length: 3\r\n\r\n" +
                                 length;
    const std::string stray = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na";
    const std::string notFound = "HTTP/1.1 404 Not Found";
    // Kept writes an HTTP/1.1 status line, so the version is replaced here; the rest is read as
    // under HTTP/1.1.
    HttpReading http10 = Kept("ok");
    http10.statusLine = "HTTP/1.0 200 OK";

    // A row is a name, the bytes the host sends, the reading and, where Fetch differs from it, an
    // outcome. Status lines are expected as rebuilt from what was read, so "HTTP/1.00" comes back
    // as "HTTP/1.0" and "HTTP/1.x" as "HTTP/1.1". The chunk sizes around the body bound are
    // literals, 4000001 being 67,108,865 and 3FFFFFF being 67,108,863, so they need a change by
    // hand if that bound moves past either of them.
    std::vector<HttpCase> cases = {
        // Framing.
        {"200 with Content-Length", length, Kept("picture")},
        {"the next response's bytes stay", length + "HTTP/1.1 200 OK\r\n", Kept("picture", length.size())},
        {"200 chunked, size up to space or ';', hex in both cases",
         Chunked("200 OK", "4 ignored\r\npict\r\n3;name=value\r\nure\r\nA\r\n0123456789\r\n0\r\n\r\n"),
         Kept("picture0123456789")},
        {"chunked, with extensions and text before a chunk's line end", chunked + "next",
         Kept("picture0123456789", chunked.size())},
        {"chunked found inside a list, beats Content-Length",
         HttpResponse(200, "2\r\nok\r\n0\r\nX-Trailer: t\r\n\r\n",
                      {{"Content-Length", "3"}, {"Transfer-Encoding", "gzip, Chunked"}}),
         Kept("ok")},
        {"chunked anywhere in the codings wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: "
         "t\r\n\r\n",
         Kept("ok")},
        {"200 up to close", "HTTP/1.1 200 OK\r\n\r\nwhole body", Kept("whole body", kAllBytes, true)},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", Kept("", kAllBytes, false, 204)},
        {"204 has no body even with Content-Length", head204 + "hello", Kept("", head204.size(), false, 204)},
        {"Content-Length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Kept("")},
        {"length 0, the next response's bytes stay", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nnext", Kept("", 38)},
        {"the first usable length counts",
         "HTTP/1.1 200 OK\r\nContent-Length: x\r\nContent-Length: 2\r\nContent-Length: 9\r\n\r\nok", Kept("ok")},
        {"a folded line says nothing", "HTTP/1.1 200 OK\r\nX-A: 1\r\n Content-Length: 1\r\nContent-Length: 2\r\n\r\nok",
         Kept("ok")},
        {"a folded line continues nothing", "HTTP/1.1 200 OK\r\nX-A: 1\r\n continued\r\nContent-Length: 2\r\n\r\nok",
         Kept("ok")},
        {"a line without a colon says nothing",
         "HTTP/1.1 200 OK\r\nContent-Length 5\r\nno colon\r\nContent-Length: 2\r\n\r\nok", Kept("ok")},
        {"field names and values are taken as they stand",
         "HTTP/1.1 200 OK\r\nX\x01(y): \x7f\x80v\x02\r\n\"Content-Length\" : 5\r\nContent-Length: 2\r\n\r\nok",
         Kept("ok")},
        {"Connection close changes no framing",
         "HTTP/1.1 200 OK\r\nConnection: Keep-Alive, Close\r\nContent-Length: 1\r\n\r\na", Kept("a")},
        {"Proxy-Connection close changes no framing",
         "HTTP/1.1 404 Not Found\r\nProxy-Connection: close\r\nContent-Length: 4\r\n\r\nnone", Dropped(404, notFound)},
        {"bytes beyond the response", stray + "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale",
         Kept("a", stray.size())},
        {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", Kept("ok")},

        // Cut short by the host's close.
        {"short Content-Length then close", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial",
         Fails(TransportError::ClosedInBody)},
        {"chunked body cut by close", Chunked("200 OK", "7\r\npartial\r\n10\r\nmore"),
         Fails(TransportError::ClosedInBody)},
        {"a chunk the host cuts short", Chunked("200 OK", "7\r\npart"), Fails(TransportError::ClosedInBody)},
        {"cut before a chunk's line end", Chunked("200 OK", "4\r\npict"), Fails(TransportError::ClosedInBody)},
        {"chunked body closed before the last chunk", Chunked("200 OK", "7\r\npartial\r\n"),
         Fails(TransportError::ClosedInBody)},
        {"cut before the last chunk", Chunked("200 OK", "4\r\npict\r\n"), Fails(TransportError::ClosedInBody)},
        {"404 with a short Content-Length then close", "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nnone",
         Dropped(404, notFound, kAllBytes, true)},
        {"a dropped chunk the host cuts short", Chunked("404 Not Found", "7\r\nnone"),
         Dropped(404, notFound, kAllBytes, true)},
        // The start of a line stays with the caller until its end comes.
        {"a trailer the host cuts short", Chunked("200 OK", "2\r\nok\r\n0\r\nX-T"),
         Kept("ok", Chunked("200 OK", "2\r\nok\r\n0\r\n").size(), true)},
        {"closed before answering", "", Fails(TransportError::ClosedBeforeAnswering)},
        {"cut in the status line", "HTTP/1.1 2", Fails(TransportError::CutShort)},
        {"closed in the middle of the header", "HTTP/1.1 200 OK\r\nContent-Le", Fails(TransportError::CutShort)},
        {"cut after a 100", "HTTP/1.1 100 Continue\r\n\r\n", Fails(TransportError::CutShort)},
        {"cut after a 103", "HTTP/1.1 103 Early Hints\r\n\r\n", Fails(TransportError::CutShort)},

        // Interim heads.
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", Kept("ok")},
        {"two 100s then 200", continued + "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", Kept("hello")},
        {"100 Continue is passed over", continued + length, Kept("picture")},
        {"103 and 102 then 200",
         "HTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         Kept("ok")},
        {"every interim head is passed over", interims, Kept("picture")},

        // Failure statuses, and the heads without a body.
        {"302 with Location", HttpResponse(302, "moved", {{"Location", "http://elsewhere/x.jpg"}}),
         Dropped(302, "HTTP/1.1 302 Found")},
        {"a dropped length", "HTTP/1.1 302 Found\r\nLocation: /x.jpg\r\nContent-Length: 5\r\n\r\nmoved",
         Dropped(302, "HTTP/1.1 302 Found")},
        {"a dropped body to the close", "HTTP/1.1 302 Found\r\nLocation: /\r\n\r\nmoved",
         Dropped(302, "HTTP/1.1 302 Found", kAllBytes, true)},
        {"301 without Location", HttpResponse(301, "moved"), Dropped(301, "HTTP/1.1 301 Moved Permanently")},
        {"200 with Location", HttpResponse(200, "body", {{"Location", "/elsewhere"}}), Kept("body"), Status(200)},
        {"200 with an empty Location", "HTTP/1.1 200 OK\r\nLocation:\r\nContent-Length: 4\r\n\r\nbody", Kept("body"),
         Status(200)},
        {"200 with a blank Location", "HTTP/1.1 200 OK\r\nlocation : \t \r\nContent-Length: 4\r\n\r\nbody",
         Kept("body"), Status(200)},
        {"200 with a Location of blanks", "HTTP/1.1 200 OK\r\nLocation: \t \r\nContent-Length: 4\r\n\r\nbody",
         Kept("body"), Status(200)},
        {"304 has no body even with Content-Length", head304, Dropped(304, "HTTP/1.1 304 Not Modified")},
        {"304 has no body, the next response's bytes stay", head304 + "next",
         Dropped(304, "HTTP/1.1 304 Not Modified", head304.size())},
        {"101 is a failure status", "HTTP/1.1 101 Switching Protocols\r\n\r\n",
         Dropped(101, "HTTP/1.1 101 Switching Protocols")},
        {"101 has no body", head101 + "ok", Dropped(101, "HTTP/1.1 101 Switching Protocols", head101.size())},
        {"404 with body", HttpResponse(404, "<html>no such item</html>"), Dropped(404, notFound)},
        {"400 with body", HttpResponse(400, "bad"), Dropped(400, "HTTP/1.1 400 Bad Request")},
        {"401 with body", HttpResponse(401, "who", {{"WWW-Authenticate", "Basic realm=\"x\""}}),
         Dropped(401, "HTTP/1.1 401 Unauthorized")},
        {"403 with body", HttpResponse(403, "no"), Dropped(403, "HTTP/1.1 403 Forbidden")},
        {"407 with body", HttpResponse(407, "proxy"), Dropped(407, "HTTP/1.1 407 Proxy Authentication Required")},
        {"500 with body", HttpResponse(500, "oops"), Dropped(500, "HTTP/1.1 500 Internal Server Error")},
        {"503 with chunked body", Chunked("503 Busy", "4\r\nbusy\r\n0\r\n\r\n"), Dropped(503, "HTTP/1.1 503 Busy")},
        {"503 with body up to close", "HTTP/1.1 503 Busy\r\n\r\nbusy",
         Dropped(503, "HTTP/1.1 503 Busy", kAllBytes, true)},
        {"cookies on a failure",
         "HTTP/1.1 404 Not Found\r\nSet-Cookie: sid=abc; Path=/\r\nSet-Cookie: here=1\r\n"
         "Set-cookie2: p=\"1\"; Version=\"1\"; Path=\"/v\", q=\"2,3\"; Version=\"1\"; Path=\"/v\"\r\n"
         "Content-Length: 4\r\n\r\nnone",
         Dropped(404, notFound)},
        {"cookies that expire",
         "HTTP/1.1 200 OK\r\nSet-Cookie: sid=; Path=/; Max-Age=0\r\n"
         "Set-Cookie: a=b; Domain=.steampowered.com; Expires=Wed, 09 Jun 2100 10:18:14 GMT\r\n"
         "Content-Length: 1\r\n\r\na",
         Kept("a")},

        // Status lines that do not read.
        {"status line without a number", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n", Dropped(-1, "HTTP/1.1 -1 ")},
        {"status with a letter", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", Dropped(-1, "HTTP/1.1 -1 OK")},
        {"status beyond 32 bits", "HTTP/1.1 99999999999 Big\r\nContent-Length: 0\r\n\r\n",
         Dropped(-1, "HTTP/1.1 -1 Big")},
        {"no status line at all", "garbage\r\n\r\n", Dropped(-1, "HTTP/1.1 -1 ", kAllBytes, true)},
        // The version as the policy needs it: one that does not read is HTTP/1.1's.
        {"HTTP/0.9", "HTTP/0.9 404 Not Found\r\nContent-Length: 0\r\n\r\n", Dropped(404, "HTTP/0.9 404 Not Found")},
        {"HTTP/1.00", "HTTP/1.00 404 Not Found\r\nContent-Length: 0\r\n\r\n", Dropped(404, "HTTP/1.0 404 Not Found")},
        {"a version that does not read", "HTTP/1.x 404 Not Found\r\nContent-Length: 0\r\n\r\n", Dropped(404, notFound)},
        {"no version", "XYZ 404 Not Found\r\nContent-Length: 0\r\n\r\n", Dropped(404, notFound)},
        {"an HTTP/1.0 head frames as any", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", http10},

        // The body's bound.
        {"absurd Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         Fails(TransportError::BodyBeyondBound)},
        {"chunk beyond the body bound", Chunked("200 OK", "4000001\r\n"), Fails(TransportError::BodyBeyondBound)},
        // Not refused by the bound: only the close ends it.
        {"a chunk just within the body bound", Chunked("200 OK", "3FFFFFF\r\n"), Fails(TransportError::ClosedInBody)},
        // A dropped body is read as it arrives: no bound on its size.
        {"a dropped body's absurd length",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 99999999999999999999999\r\n\r\nnone",
         Dropped(404, notFound, kAllBytes, true)},
        {"a dropped chunk beyond the body bound", Chunked("404 Not Found", "4000001\r\nnone"),
         Dropped(404, notFound, kAllBytes, true)},
    };
    AddChunkSizeLines(cases);
    AddBounds(cases);
    return cases;
}

}  // namespace

const std::vector<HttpCase>& HttpCases()
{
    // Initialized once, even if several threads make the first call together, and kept to the end
    // of the program, so callers may hold on to the reference and to the cases in it.
    static const std::vector<HttpCase> cases = MakeCases();
    return cases;
}

}  // namespace orrindale::test
