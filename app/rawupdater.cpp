#include "rawupdater.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

RawUpdater::RawUpdater(QPlainTextEdit* view)
    : QObject(view)
    , m_view(view)
{
}

void RawUpdater::attach(QTextDocument* doc)
{
    disconnect(m_watch);
    m_doc = doc;
    m_stale = true;
    // Any change that is not ours (the user typing, someone calling setPlainText) means the
    // document no longer holds what we appended to.
    m_watch = connect(doc, &QTextDocument::contentsChange, this, [this] {
        if (!m_applying)
            m_stale = true;
    });
}

void RawUpdater::show(const QString& text)
{
    if (!m_view)
        return;
    QTextDocument* doc = m_view->document();
    if (doc != m_doc)
        attach(doc);

    m_applying = true;
    if (!m_stale && text.size() >= m_shown.size() && text.startsWith(m_shown)) {
        if (text.size() > m_shown.size()) {
            // Appending is an edit like the user's: keep it out of the undo history, as
            // setPlainText does.
            const bool undo = doc->isUndoRedoEnabled();
            doc->setUndoRedoEnabled(false);
            QTextCursor cursor(doc);
            cursor.movePosition(QTextCursor::End);
            qsizetype from = m_shown.size();
            // "\r\n" is one line break, "\r" then "\n" two: a trailing "\r" is read again with
            // what follows it.
            if (m_shown.endsWith(u'\r')) {
                cursor.deletePreviousChar();
                --from;
            }
            cursor.insertText(text.sliced(from));
            doc->setUndoRedoEnabled(undo);
            doc->setModified(false);
        }
    } else {
        m_view->setPlainText(text);
    }
    m_applying = false;
    m_shown = text;
    m_stale = false;
}
