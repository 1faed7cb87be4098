/*
 * Lays out rows of text cells in two passes: the first finds the widest cell of each column, the
 * second pads the cells to it. Both measure with the same function, in terminal columns rather
 * than UTF-16 units.
 */
#include "text/terminaltable.h"

#include <algorithm>

namespace {

// Columns on a terminal: a character of the wide East Asian ranges takes two.
qsizetype displayWidth(const QString& text)
{
    qsizetype width = 0;
    // UCS-4 joins surrogate pairs, so a character from U+20000 up counts once, as two columns.
    for (const char32_t c : text.toUcs4()) {
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF)
            || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
            || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
            || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

} // namespace

namespace TerminalTable {

QString aligned(const QList<QStringList>& lines)
{
    QList<qsizetype> widths;
    for (const QStringList& line : lines) {
        widths.resize(std::max(widths.size(), line.size()), 0);
        for (qsizetype column = 0; column < line.size(); ++column)
            widths[column] = std::max(widths[column], displayWidth(line[column]));
    }
    QString text;
    for (const QStringList& line : lines) {
        QString out;
        for (qsizetype column = 0; column < line.size(); ++column) {
            out += line[column];
            // With a widest cell of 5 columns, a cell of 2 gets 3 + 4 = 7 spaces.
            if (column + 1 < line.size())
                out += QString(widths[column] - displayWidth(line[column]) + 4, u' ');
        }
        // Empty cells at the end of a line would otherwise leave the padding before them.
        while (out.endsWith(u' '))
            out.chop(1);
        text += out + u'\n';
    }
    return text;
}

} // namespace TerminalTable
