#include "inertdocument.h"

#include <QImage>

InertDocument::InertDocument(QObject* parent)
    : QTextDocument(parent)
{
}

QVariant InertDocument::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(name)
    // Not a null image: Qt's image handler reads the file itself when it gets one.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QString();
}
