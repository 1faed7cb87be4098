/*
 * Builds each layout by nesting the two-picture join, which draws both parts and the dividing line
 * on a new canvas. The parts come from caption and documentPixmap, whose transparent background
 * lets the canvas's grey show through. An empty part still adds its gap and line.
 */
#include "window/picturecomposer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

namespace PictureComposer {

QPixmap join(const QPixmap& first, const QPixmap& second, bool vertical, bool right)
{
    const int w1 = first.width(), h1 = first.height();
    const int w2 = second.width(), h2 = second.height();
    // For 100×40 above 60×30 the canvas is 100×76, the line at y = 42 and the second picture at y
    // = 46, with `right` at x = 40.
    QPixmap canvas
        = vertical ? QPixmap(qMax(w1, w2), h1 + h2 + 6) : QPixmap(w1 + w2 + 6, qMax(h1, h2));
    canvas.fill(Qt::lightGray);
    QPainter painter(&canvas);
    if (vertical)
        painter.drawLine(0, h1 + 2, canvas.width(), h1 + 2);
    else
        painter.drawLine(w1 + 2, 0, w1 + 2, canvas.height());
    painter.drawPixmap(0, 0, first);
    QPoint at(w1 + 6, 0);
    if (vertical) {
        // Right-aligned under a narrower first image would start left of the canvas; the canvas
        // is then as wide as the second, which is placed at the left edge and so lies wholly on it.
        at = QPoint(right ? qMax(0, w1 - w2) : 0, h1 + 6);
    }
    painter.drawPixmap(at, second);
    painter.end();
    return canvas;
}

QPixmap join(const QPixmap& first, const QPixmap& second, const QPixmap& third, bool vertical)
{
    // Side by side, the final `true` has no effect, since `right` is read only when vertical.
    return join(join(first, second, vertical, false), third, vertical, true);
}

QPixmap caption(const QString& text, const QFont& font, const QRect& widgetRect)
{
    QPixmap pixmap(QFontMetrics(font).size(Qt::TextSingleLine, text));
    pixmap.fill(Qt::transparent);
    // An empty text gives a null pixmap, on which a painter cannot begin.
    if (!pixmap.isNull()) {
        QPainter painter(&pixmap);
        painter.drawText(QRectF(widgetRect), text, QTextOption());
    }
    return pixmap;
}

QPixmap documentPixmap(QTextDocument* document)
{
    const QSizeF size = document->size();
    // Fractions of a pixel are cut off: a height of 50.8 gives 50.
    QPixmap pixmap(int(size.width()), int(size.height()));
    pixmap.fill(Qt::transparent);
    if (!pixmap.isNull()) {
        QPainter painter(&pixmap);
        document->drawContents(&painter);
    }
    return pixmap;
}

QPixmap captionStrip(const Parts& parts) { return join(parts.model, parts.timing); }

QPixmap sideBySide(const Parts& parts)
{
    return join(parts.question, join(parts.answer, captionStrip(parts), true, true));
}

QPixmap stacked(const Parts& parts)
{
    return join(parts.question, parts.answer, captionStrip(parts), true);
}

QPixmap stackedWithServer(const Parts& parts, const QPixmap& server)
{
    // The server caption is right-aligned too, being the third picture of the inner join.
    return join(join(parts.question, parts.answer, server, true), captionStrip(parts), true, true);
}

} // namespace PictureComposer
