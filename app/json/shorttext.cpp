/*
 * Escapes first and cuts second, so the length limit counts the escapes as shown.
 */
#include "json/shorttext.h"

#include "json/terminaltext.h"

using namespace Qt::StringLiterals;

namespace ShortText {

QString line(const QString& text, qsizetype length)
{
    const QString inert = QString::fromUtf8(TerminalText::escaped(text.toUtf8()));
    if (inert.size() <= length)
        return inert;
    qsizetype head = qMax<qsizetype>(0, (length - 1) / 2);
    // With length 48, 23 units stay in front and 24 at the end, which with the ellipsis make 48.
    qsizetype tail = inert.size() - qMax<qsizetype>(0, length - 1 - head);
    // Never half of a character outside the basic plane.
    if (head > 0 && inert.at(head - 1).isHighSurrogate())
        --head;
    if (tail < inert.size() && inert.at(tail).isLowSurrogate())
        ++tail;
    return inert.left(head) + u'…' + inert.mid(tail);
}

} // namespace ShortText
