#pragma once

// The caret's moves a key makes, whatever the toolkit calls the key. A row
// is a row on screen, a line one of the log's lines however many rows it
// wraps to.
enum class LogCaretMove {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    NextRow,
    PreviousRow,
    RowStart,
    RowEnd,
    LineStart,
    LineEnd,
    DocumentStart,
    DocumentEnd,
    NextPage,
    PreviousPage
};
