#include "display/answerview.h"

#include "display/inertdocument.h"

AnswerView::AnswerView(QWidget* parent)
    : QTextEdit(parent)
{
}

QVariant AnswerView::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(name)
    // An image like ![x](/dev/zero) or a FIFO would otherwise be read on the GUI thread, and any
    // local path would be opened at the answer's say. The value must not be null either:
    // QTextDocument reads the file itself when the view returns nothing.
    return InertDocument::placeholder(type);
}
