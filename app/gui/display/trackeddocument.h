#pragma once

#include <QObject>
#include <QPointer>
#include <QTextDocument>

// The document of an answer view, with our edits told apart from everyone else's. Whatever the
// user types into the view, or any other change we did not make, means the document may no
// longer hold what we put there.
class TrackedDocument : public QObject {
    Q_OBJECT

public:
    explicit TrackedDocument(QObject* parent = nullptr);

    // Follows `doc` from now on; a document not followed before counts as changed.
    void follow(QTextDocument* doc);
    QTextDocument* document() const { return m_doc; }

    // Whether the document may have changed since our last edit.
    bool changed() const { return m_changed; }
    void setChanged() { m_changed = true; }

    // Runs `edit` on the document as setPlainText or setMarkdown would: out of the undo history,
    // leaving the document unmodified. Afterwards the document counts as ours again.
    template <typename Edit> void apply(Edit&& edit)
    {
        QTextDocument* doc = m_doc;
        m_applying = true;
        const bool undo = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        edit(doc);
        doc->setUndoRedoEnabled(undo);
        doc->setModified(false);
        m_applying = false;
        m_changed = false;
    }

private:
    QPointer<QTextDocument> m_doc;
    QMetaObject::Connection m_watch;
    bool m_changed = true;
    bool m_applying = false;
};
