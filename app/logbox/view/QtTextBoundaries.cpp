/*
 * Finds caret stops and word or sentence boundaries in a single UTF-16 line by asking Qt afresh on
 * each call. Caret stops come from a temporary QTextLayout over a copy of the line, boundaries
 * from a QTextBoundaryFinder that reads the line in place. Nothing is kept between calls.
 */
#include "QtTextBoundaries.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "QtText.h"

namespace {

QTextLayout::CursorMode ModeOf(TextBoundaries::Step step)
{
    return step == TextBoundaries::Step::Word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
}

// A finder over line, which it reads in place: line outlives it.
QTextBoundaryFinder FinderAt(std::u16string_view line, std::ptrdiff_t column, TextBoundaries::Unit unit)
{
    QTextBoundaryFinder finder(unit == TextBoundaries::Unit::Sentence ? QTextBoundaryFinder::Sentence
                                                                      : QTextBoundaryFinder::Word,
                               reinterpret_cast<const QChar*>(line.data()), static_cast<qsizetype>(line.size()));
    finder.setPosition(static_cast<qsizetype>(column));
    return finder;
}

}  // namespace

std::ptrdiff_t QtTextBoundaries::NextCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const
{
    // The layout needs no rows, since cursor stops depend on the text alone. By words, "ab cd"
    // goes from column 0 to 3, past the space, while NextBoundary stops at 2.
    return QTextLayout(ToQString(line)).nextCursorPosition(static_cast<int>(column), ModeOf(step));
}

std::ptrdiff_t QtTextBoundaries::PreviousCaretStop(std::u16string_view line, std::ptrdiff_t column, Step step) const
{
    return QTextLayout(ToQString(line)).previousCursorPosition(static_cast<int>(column), ModeOf(step));
}

bool QtTextBoundaries::IsBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const
{
    return FinderAt(line, column, unit).isAtBoundary();
}

std::ptrdiff_t QtTextBoundaries::PreviousBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const
{
    return FinderAt(line, column, unit).toPreviousBoundary();
}

std::ptrdiff_t QtTextBoundaries::NextBoundary(std::u16string_view line, std::ptrdiff_t column, Unit unit) const
{
    // Gives -1, not a column, when no boundary follows, as at the line's end.
    return FinderAt(line, column, unit).toNextBoundary();
}
