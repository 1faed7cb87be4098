#include "answerview.h"

#include <QImage>
#include <QTextDocument>

AnswerView::AnswerView(QWidget* parent)
    : QTextEdit(parent)
{
}

QVariant AnswerView::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(name)
    // An image like ![x](/dev/zero) or a FIFO would otherwise be read on the GUI thread, and any
    // local path would be opened at the answer's say. The value must not be null either:
    // QTextDocument reads the file itself when the view returns nothing, and the image handler
    // tries again on a null image. A transparent 1x1 image draws as (almost) nothing.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    // Style sheets and linked documents: an empty text.
    return QString();
}
