#include "Seeds.h"

#include <string_view>
#include <utility>

#include "HttpCases.h"
#include "HttpExchange.h"
#include "JpegFixtures.h"

namespace orrindale::fuzz {

namespace {

using test::Chunked;

// The longest case that makes a seed: a line at its bound, not a head block
// beyond its own, which would slow every mutation of it down.
constexpr std::size_t kLongestSeed = 20000;

// The table of cases the reader's and the client's tests check, each named
// for a file: its place in the table and its name in lowercase words.
std::vector<std::pair<std::string, std::string>> Responses()
{
    std::vector<std::pair<std::string, std::string>> responses;
    std::size_t index = 0;
    for (const test::HttpCase& c : test::HttpCases()) {
        ++index;
        if (c.bytes.size() > kLongestSeed)
            continue;
        std::string name = (index < 10 ? "00" : index < 100 ? "0" : "") + std::to_string(index) + "-";
        for (const char ch : c.name) {
            const bool word = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
            if (word || (ch >= 'A' && ch <= 'Z'))
                name += word ? ch : static_cast<char>(ch - 'A' + 'a');
            else if (name.back() != '-')
                name += '-';
        }
        responses.emplace_back(name, c.bytes);
    }
    return responses;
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
