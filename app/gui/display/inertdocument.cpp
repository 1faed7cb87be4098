#include "display/inertdocument.h"

#include <QImage>

InertDocument::InertDocument(QObject* parent)
    : QTextDocument(parent)
{
}

QVariant InertDocument::placeholder(int type)
{
    // Not a null image: Qt's image handler reads the file itself when it gets one. A transparent
    // 1x1 image draws as (almost) nothing. Style sheets and linked documents get an empty text.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QString();
}

QVariant InertDocument::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(name)
    return placeholder(type);
}
