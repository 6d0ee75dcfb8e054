#pragma once

namespace orrindale {

// Each thing the response reader accepts beyond a strict reading of HTTP/1.1,
// named once here, as llhttp names its lenient flags. Every one is a choice
// the client always makes; the reader's code, the README and the fuzz oracle
// (which compares the reader with Beast's parser) refer to them by name.
enum class ReaderLeniency {
    // A line may end in LF alone, as well as in CR LF.
    BareLf,
    // An obsolete folded line (one that starts with a space or tab) is passed
    // over, not joined to the field before it.
    FoldedLinePassedOver,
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

}  // namespace orrindale
