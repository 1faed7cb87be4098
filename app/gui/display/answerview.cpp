#include "display/answerview.h"

#include "display/inertdocument.h"

#include <QMimeData>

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

QMimeData* AnswerView::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const std::optional<QString> text = m_selectionText
        ? m_selectionText(selection.selectionStart(), selection.selectionEnd())
        : std::nullopt;
    if (!text)
        return QTextEdit::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(*text);
    return data;
}
