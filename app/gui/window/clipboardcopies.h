#pragma once

#include <QPointer>

class QClipboard;
class QMimeData;
class QPixmap;
class QString;

// The copies that the window itself puts on the system clipboard, and whether the clipboard
// still holds one of them. The clipboard watcher asks about texts copied elsewhere; a copy made
// in this program (its text and picture copies, or a copy from one of its views) must not come
// back as a question. Where the platform tells who owns the clipboard (X11), that decides;
// elsewhere the clipboard still holding the data object put there last says the same.
class ClipboardCopies {
public:
    void putText(QClipboard* clipboard, const QString& text);
    void putPixmap(QClipboard* clipboard, const QPixmap& pixmap);

    bool holdsOwnCopy(const QClipboard* clipboard) const;

private:
    void put(QClipboard* clipboard, QMimeData* data);

    QPointer<QMimeData> m_copy; // owned by the clipboard until the next copy replaces it
};
