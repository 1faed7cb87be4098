#pragma once

// A composed picture as it must come out, drawn from its description, and where a picture
// differs from it: for the picture copy's joins and layouts, fed with solid-colour images.

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPainter>
#include <QPair>
#include <QPixmap>
#include <QRect>
#include <QString>

namespace ExpectedPicture {

inline const QRgb fill = qRgb(0xc0, 0xc0, 0xc0); // Qt::lightGray
inline const QRgb line = qRgb(0, 0, 0);

inline QPixmap solid(int width, int height, Qt::GlobalColor colour)
{
    QPixmap pixmap(width, height);
    pixmap.fill(colour);
    return pixmap;
}

inline QRgb rgb(Qt::GlobalColor colour) { return QColor(colour).rgb(); }

// Its size, the rectangles that each image covers, and the separator pixels; everything else is
// the light-grey fill.
struct Expected {
    QSize size;
    QList<QPair<QRect, QRgb>> images;
    QList<QRect> separators;

    QImage image() const
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(fill);
        QPainter painter(&picture);
        for (const QRect& separator : separators)
            painter.fillRect(separator, QColor(line));
        for (const auto& [rect, colour] : images)
            painter.fillRect(rect, QColor(colour));
        return picture;
    }
};

// Where two images differ first, or an empty text when they are the same.
inline QString difference(const QImage& actual, const QImage& expected)
{
    using namespace Qt::StringLiterals;
    if (actual.size() != expected.size())
        return u"size %1x%2, expected %3x%4"_s.arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != e.pixel(x, y))
                return u"pixel (%1, %2) is #%3, expected #%4"_s.arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y) & 0xffffff, 6, 16, QChar(u'0'))
                    .arg(e.pixel(x, y) & 0xffffff, 6, 16, QChar(u'0'));
        }
    }
    return QString();
}

} // namespace ExpectedPicture

Q_DECLARE_METATYPE(ExpectedPicture::Expected)
