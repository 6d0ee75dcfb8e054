#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "Decimal.h"
#include "HttpText.h"

namespace orrindale {

// Each thing the response reader accepts beyond a strict reading of HTTP/1.1,
// named once here, as llhttp names its lenient flags. Every one is a choice
// the client always makes; the reader applies each through the function of
// the same name below, and the README and the fuzz oracle (which compares the
// reader with Beast's parser) refer to them by name.
enum class ReaderLeniency {
    // A line may end in LF alone, as well as in CR LF.
    BareLf,
    // An obsolete folded line (one that starts with a space or tab) is passed
    // over, not joined to the field before it.
    FoldedLinePassedOver,
    // A head's line without a ':' names no field: it is passed over.
    LineWithoutColonPassedOver,
    // A field's name is whatever stands before its first ':', its value
    // whatever follows, each without the spaces and tabs around it: neither is
    // checked for the bytes HTTP allows there (a token, visible text).
    FieldTextUnchecked,
    // Of several Content-Length fields the first that is a number counts; one
    // that is not a number is no length; an absurd one saturates, and so is
    // beyond the body bound.
    FirstContentLength,
    // "chunked" anywhere in a Transfer-Encoding value, in any case and even
    // inside another word, makes the body chunked, and wins over a length.
    ChunkedAnywhere,
    // A chunk size line is read up to the first space, tab or ';': whatever
    // follows (extensions or not) is passed over.
    ChunkSizeCut,
    // Whatever stands before the line end after a chunk's data is passed over.
    ChunkEndText,
    // A status code that is no decimal number reads as -1 (a failure status);
    // a version that does not read as "HTTP/<digits>.<digits>" keeps the rules
    // of HTTP/1.1.
    AnyStatusLine,
    // A body the listener drops is read as it arrives, whatever its length,
    // and the host's close ends it wherever it stands: the status has said
    // all there is to say.
    DroppedBodyAnyLength,
};

// The reader's code for each leniency, named after it.
namespace leniency {

// The text of a line without its line end: without the CR before its LF, if
// there is one. Given the start of a line whose LF has not come, what it
// holds at least: a CR at its end may be the start of its line end.
constexpr std::string_view BareLf(std::string_view beforeLf) noexcept
{
    return !beforeLf.empty() && beforeLf.back() == '\r' ? beforeLf.substr(0, beforeLf.size() - 1) : beforeLf;
}

constexpr bool FoldedLinePassedOver(std::string_view line) noexcept
{
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

constexpr bool LineWithoutColonPassedOver(std::string_view line) noexcept
{
    return line.find(':') == std::string_view::npos;
}

struct FieldText {
    std::string_view name;
    std::string_view value;
};
// A line with a ':' (LineWithoutColonPassedOver), split at the first.
inline FieldText FieldTextUnchecked(std::string_view line)
{
    const auto colon = line.find(':');
    return {Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))};
}

// The length a head says, given what its Content-Length fields said so far
// and the value of one more.
constexpr std::optional<std::uint64_t> FirstContentLength(std::optional<std::uint64_t> sofar,
                                                          std::string_view value) noexcept
{
    return sofar ? sofar : ReadDecimal<std::uint64_t>(value, {.saturate = true});
}

// Whether a Transfer-Encoding value makes the body chunked.
constexpr bool ChunkedAnywhere(std::string_view codings) noexcept
{
    return ContainsNoCase(codings, "chunked");
}

// What a chunk size line gives to be read as the size.
constexpr std::string_view ChunkSizeCut(std::string_view line) noexcept
{
    return line.substr(0, line.find_first_of(" \t;"));
}

// Whether the line after a chunk's data ends the chunk: any does, whatever
// stands before its line end (a strict reader takes an empty one only).
constexpr bool ChunkEndText(std::string_view) noexcept
{
    return true;
}

// A status line's code as read, or -1 when it is no decimal number; its
// version as read, or HTTP/1.1 (Version's default) when it does not read.
constexpr std::int32_t AnyStatusLine(std::optional<std::int32_t> code) noexcept
{
    return code.value_or(-1);
}
template <class Version> constexpr Version AnyStatusLine(std::optional<Version> version) noexcept
{
    return version.value_or(Version{});
}

// Whether a body goes unbounded, and ends wherever the host's close finds
// it: one the listener drops (it gave the reader no place to keep it).
constexpr bool DroppedBodyAnyLength(const void* kept) noexcept
{
    return kept == nullptr;
}

}  // namespace leniency

}  // namespace orrindale
