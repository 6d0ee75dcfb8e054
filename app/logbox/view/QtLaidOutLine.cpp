#include "QtLaidOutLine.h"

int QtLaidOutLine::RowOf(Index column) const
{
    const QTextLine line = layout_->lineForTextPosition(static_cast<int>(column));
    return line.isValid() ? line.lineNumber() : 0;
}

// A layout with no rows (never one the box makes) has no height.
double QtLaidOutLine::RowTop(int row) const
{
    const QTextLine line = layout_->lineAt(row);
    return line.isValid() ? line.y() : 0;
}

double QtLaidOutLine::RowBottom(int row) const
{
    const QTextLine line = layout_->lineAt(row);
    return line.isValid() ? line.y() + line.height() : 0;
}
