/*
 * Ties change tracking to one document at a time, flagging edits that arrive while apply() is not
 * running.
 */
#include "display/trackeddocument.h"

TrackedDocument::TrackedDocument(QObject* parent)
    : QObject(parent)
{
}

void TrackedDocument::follow(QTextDocument* doc)
{
    if (doc == m_doc)
        return;
    disconnect(m_watch);
    m_doc = doc;
    m_changed = true;
    m_watch = connect(doc, &QTextDocument::contentsChange, this, [this] {
        if (!m_applying)
            m_changed = true;
    });
}
