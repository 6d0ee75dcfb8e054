/*
 * Builds named byte strings for the fuzzer to start from: HTTP exchanges, single responses and
 * picture files. One table of raw responses serves two of the lists: HttpSeeds passes its rows
 * through EncodeExchange, alone and in pairs, while ReaderSeeds puts the control byte that
 * CheckResponseReader reads first in front of each. PictureSeeds cuts generated JPEGs at several
 * places and adds data that is no whole picture. Each function builds its list anew and keeps
 * nothing here between calls, so their order is free.
 */
#include "Seeds.h"

#include <string_view>
#include <utility>

#include "HttpExchange.h"
#include "JpegFixtures.h"

namespace orrindale::fuzz {

namespace {

// The caller writes the chunks in full, with size lines, line ends and the closing zero chunk.
// Nothing is checked or added, which is what lets rows such as "zz" or a size line without its end
// through.
std::string Chunked(std::string_view status, std::string_view chunks)
{
    // The views are copied because + does not join a std::string and a string_view before C++26.
    return "HTTP/1.1 " + std::string(status) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunks);
}

// Responses as the client's tests play them, each small enough for quick mutation.
std::vector<std::pair<std::string, std::string>> Responses()
{
    // The order of the rows counts: ReaderSeeds derives each control byte from the row's position,
    // so a row put in the middle changes how all later ones are read. The plain literals become
    // strings up to their first zero byte, so a response holding one would need its length given.
    return {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\npicture"},
        {"chunked", Chunked("200 OK", "4 ignored\r\npict\r\n3;name=value\r\nure\r\nA\r\n0123456789\r\n0\r\n\r\n")},
        {"chunked-list", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"
                         "2\r\nok\r\n0\r\nX-Trailer: t\r\n\r\n"},
        {"to-close", "HTTP/1.1 200 OK\r\n\r\nwhole body"},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n"},
        {"length-0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {"short-length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"},
        {"continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
        {"continue-twice", "HTTP/1.1 100 Continue\r\nX-A: b\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
                           "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
        {"bare-lf", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok"},
        {"302-location", "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/x.jpg\r\nContent-Length: 5\r\n\r\nmoved"},
        {"200-location", "HTTP/1.1 200 OK\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\nbody"},
        {"200-empty-location", "HTTP/1.1 200 OK\r\nLocation:\r\nContent-Length: 4\r\n\r\nbody"},
        {"200-blank-location", "HTTP/1.1 200 OK\r\nLocation: \t \r\nContent-Length: 4\r\n\r\nbody"},
        {"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 500\r\n\r\n"},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 25\r\n\r\n<html>no such item</html>"},
        {"401", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 3\r\n\r\nwho"},
        {"503-chunked", Chunked("503 Busy", "4\r\nbusy\r\n0\r\n\r\n")},
        {"503-to-close", "HTTP/1.1 503 Busy\r\n\r\nbusy"},
        {"101", "HTTP/1.1 101 Switching Protocols\r\n\r\n"},
        {"no-number", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n"},
        {"letter-in-status", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n"},
        {"status-beyond-32-bits", "HTTP/1.1 99999999999 Big\r\nContent-Length: 0\r\n\r\n"},
        {"garbage", "garbage\r\n\r\n"},
        {"cut-in-head", "HTTP/1.1 200 OK\r\nContent-Le"},
        {"bad-chunk-size", Chunked("200 OK", "zz\r\nok\r\n0\r\n\r\n")},
        {"absurd-length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
        {"huge-chunk", Chunked("200 OK", "4000001\r\n")},
        // A size line as long as it may be, unended but for a CR, then one
        // byte longer: only the second fails below HTTP before the close.
        {"chunk-line-at-bound", Chunked("200 OK", "2;" + std::string(16382, 'x') + "\r")},
        {"chunk-line-beyond-bound", Chunked("200 OK", "2;" + std::string(16383, 'x'))},
        {"close", "HTTP/1.1 200 OK\r\nConnection: Keep-Alive, Close\r\nContent-Length: 1\r\n\r\na"},
        {"proxy-close", "HTTP/1.1 404 Not Found\r\nProxy-Connection: close\r\nContent-Length: 4\r\n\r\nnone"},
        {"cookies", "HTTP/1.1 404 Not Found\r\nSet-Cookie: sid=abc; Path=/\r\nSet-Cookie: here=1\r\n"
                    "Set-cookie2: p=\"1\"; Version=\"1\"; Path=\"/v\", q=\"2,3\"; Version=\"1\"; Path=\"/v\"\r\n"
                    "Content-Length: 4\r\n\r\nnone"},
        {"cookie-expires", "HTTP/1.1 200 OK\r\nSet-Cookie: sid=; Path=/; Max-Age=0\r\n"
                           "Set-Cookie: a=b; Domain=.steampowered.com; Expires=Wed, 09 Jun 2100 10:18:14 GMT\r\n"
                           "Content-Length: 1\r\n\r\na"},
        {"stray-bytes",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"},
        {"folded-header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n continued\r\nContent-Length: 2\r\n\r\nok"},
        {"two-lengths", "HTTP/1.1 200 OK\r\nContent-Length: x\r\nContent-Length: 2\r\nContent-Length: 9\r\n\r\nok"},
    };
}

}  // namespace

// The prefixes "one-", "two-", "pieces-" and "stall-" keep the names apart where the same row is
// used more than once.
std::vector<Seed> HttpSeeds()
{
    const auto responses = Responses();
    std::vector<Seed> seeds;
    for (const auto& [name, response] : responses)
        seeds.push_back({"one-" + name, EncodeExchange({response})});

    // The second response over the connection the first left open, or a new one.
    const std::string next = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";
    for (const auto& [name, response] : responses)
        seeds.push_back({"two-" + name, EncodeExchange({response, next})});
    // The loop above always ends with a response framed by Content-Length; here both bodies end
    // with a zero chunk instead.
    seeds.push_back({"two-404-chunked", EncodeExchange({Chunked("404 Not Found", "4\r\nnone\r\n0\r\n\r\n"),
                                                        Chunked("200 OK", "6\r\nsecond\r\n0\r\n\r\n")})});

    // In pieces: inside the status line, between CR and LF, inside a chunk.
    const std::string continued = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    // The first status line is 21 bytes long, so 20 cuts off the last letter of "Continue". The
    // final response starts at 25, so 38 falls 13 bytes into it, just before "OK".
    seeds.push_back({"pieces-continue", EncodeExchange({continued}, {20, 38})});
    const std::string chunked = Chunked("200 OK", "7\r\npartial\r\n4\r\nmore\r\n0\r\n\r\n");
    // The search finds the line end after "more" at 66; adding 1 parts its CR from its LF. The
    // other break, at 72 of 73 bytes, does the same to the very last line end.
    seeds.push_back({"pieces-chunked", EncodeExchange({chunked}, {chunked.find("\r\n0\r\n") + 1, chunked.size() - 1})});
    const std::string length = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nslow";
    // One response is 42 bytes, so the breaks are 40, in the middle of "slow", and 51, which lies
    // 9 bytes past the first response, after the second's "HTTP/1.1 ".
    seeds.push_back({"pieces-two", EncodeExchange({length, length}, {length.size() - 2, length.size() + 9})});

    // The host stalls where the client waits for more, and the Get is aborted.
    const std::string shortLength = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    // The second response promises 100 body bytes and brings 7, so the client is still waiting for
    // 93.
    seeds.push_back({"stall-second", EncodeExchange({length, shortLength}, {}, true)});
    // The break leaves "HTTP/1.1 2" as the first piece; the rest stops at byte 27, within a field
    // name, so the head never ends.
    seeds.push_back({"stall-first-in-head", EncodeExchange({"HTTP/1.1 200 OK\r\nContent-Le", next}, {10}, true)});
    return seeds;
}

std::vector<Seed> ReaderSeeds()
{
    std::vector<Seed> seeds;
    // Row i, counted from 0, gets 9 * i modulo 256. Row 7 gets 63, which WayOf reads as small
    // bounds and single bytes; row 8 gets 72, which sets bit 6 for direct reading. Row 28 gets
    // 252, and the next wraps round to 5.
    std::uint8_t cut = 0;
    for (const auto& [name, response] : Responses()) {
        // The braces matter: they make one element with the value of cut, where parentheses would
        // make cut zero bytes.
        Bytes bytes{cut};
        bytes.insert(bytes.end(), response.begin(), response.end());
        seeds.push_back({name, std::move(bytes)});
        cut = static_cast<std::uint8_t>(cut + 9);  // every cutting in turn, whole and byte by byte among them
    }
    return seeds;
}

// No control byte goes in front here: CheckHeaderLoad and CheckDecode take the whole input as the
// picture.
std::vector<Seed> PictureSeeds()
{
    using test::JpegKind;
    // At 19 x 11 each of these has 209 pixels, far below kMaxDecodedPixels, so CheckDecode does
    // not skip them for their size.
    const std::pair<const char*, JpegKind> kinds[] = {
        {"baseline", JpegKind::Baseline},
        {"progressive", JpegKind::Progressive},
        {"grayscale", JpegKind::Grayscale},
        {"cmyk", JpegKind::Cmyk},
    };
    std::vector<Seed> seeds;
    for (const auto& [name, kind] : kinds) {
        // Sizes that are no multiple of the blocks, so the edges are decoded too.
        const Bytes whole = test::MakeJpeg(19, 11, kind);
        seeds.push_back({name, whole});
        const Bytes header = test::TruncatedAfterHeader(whole);
        seeds.push_back({std::string(name) + "-header-only", header});
        seeds.push_back({std::string(name) + "-half", Bytes(whole.begin(), whole.begin() + whole.size() / 2)});
        // A JPEG closes with the two-byte marker FF D9; without it the picture data is complete
        // but unended. The subtraction needs at least two bytes in whole.
        seeds.push_back({std::string(name) + "-no-end",
                         Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() - 2))});
        seeds.push_back({std::string(name) + "-short-header",
                         Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(header.size() / 2))});
    }
    // Narrower than one 8-pixel block and five blocks high.
    seeds.push_back({"tall-progressive", test::MakeJpeg(3, 40, JpegKind::Progressive, 2)});
    seeds.push_back({"tables-only", test::MakeTablesOnlyJpeg()});
    // This page and the next two entries have no picture to offer. Where Load refuses such data,
    // CheckDecode demands an empty result from DecodeJpeg.
    seeds.push_back({"html", test::HtmlPage()});
    seeds.push_back({"png", test::PngSignature()});
    seeds.push_back({"soi-only", Bytes{0xFF, 0xD8}});
    return seeds;
}

}  // namespace orrindale::fuzz
