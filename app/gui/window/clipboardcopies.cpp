/*
 * Text and picture copies go through one shared step that remembers the data object, so that the
 * later check can compare it with what the clipboard holds.
 */
#include "window/clipboardcopies.h"

#include <QClipboard>
#include <QMimeData>
#include <QPixmap>

void ClipboardCopies::putText(QClipboard* clipboard, const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    put(clipboard, data);
}

void ClipboardCopies::putPixmap(QClipboard* clipboard, const QPixmap& pixmap)
{
    auto* data = new QMimeData;
    data->setImageData(pixmap);
    put(clipboard, data);
}

void ClipboardCopies::put(QClipboard* clipboard, QMimeData* data)
{
    // Remembered before the clipboard announces the change: its dataChanged may be delivered
    // from inside setMimeData.
    m_copy = data;
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

bool ClipboardCopies::holdsOwnCopy(const QClipboard* clipboard) const
{
    // A deleted data object leaves m_copy null; without the test for that, it would equal a
    // clipboard that returns no data.
    return clipboard->ownsClipboard() || (m_copy && clipboard->mimeData() == m_copy);
}
