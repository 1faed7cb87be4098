#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;
class QTextDocument;

// Shows the answer so far, exactly as received, in a plain-text view. While each answer extends
// the one shown before and nobody else has changed the view's document, only the new part is
// appended; anything else replaces the whole content, as setPlainText does. Either way the view
// holds what setPlainText(text) would give it.
class RawUpdater : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `view`.
    explicit RawUpdater(QPlainTextEdit* view);

    void show(const QString& text);

private:
    void attach(QTextDocument* doc);

    QPointer<QPlainTextEdit> m_view;
    QPointer<QTextDocument> m_doc;
    QMetaObject::Connection m_watch;
    QString m_shown;
    bool m_stale = true; // the document no longer holds m_shown, as far as we know
    bool m_applying = false;
};
