#pragma once

#include "display/boundedplaintext.h"
#include "display/trackeddocument.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QAbstractScrollArea;
class QPlainTextEdit;
class QTextEdit;

// Shows successive texts exactly as they are, as plain text, in a view, and keeps the view
// scrolled to its end: the answer as received in the raw view, or any text in a rich-text view.
// While each text extends the one shown before (or rewrites only its last characters) and nobody
// else has changed the view's document, only the new part goes in; anything else replaces the whole
// content. Either way the view ends up holding what setPlainText(text) would give it, read as plain
// text, with two departures that no real answer meets (see BoundedPlainText): a line longer than
// BoundedPlainText::maxBlockLength characters is shown as lines of that length, and a text that
// grows by more than one step at once is put in a step a turn of the event loop.
class RawUpdater : public QObject {
    Q_OBJECT

public:
    // The raw view: a plain-text view lays out only the blocks in sight, so a step is a mebibyte,
    // and its lines go into blocks of about joinLength characters: a block a line would cost the
    // answer's cap of short lines some 50 MB.
    // Becomes a child of `view`.
    explicit RawUpdater(QPlainTextEdit* view);
    static constexpr qsizetype joinLength = 1024;
    // A rich-text view, which lays out all new text at once: `stepLength` characters a step.
    // Becomes a child of `view`.
    RawUpdater(QTextEdit* view, qsizetype stepLength);

    void show(const QString& text);

    const QString& text() const { return m_text.text(); }
    // Whether all of the last text is in the view.
    bool complete() const { return m_text.complete(); }
    // Whether `doc` holds what we put there, nobody else having changed it since.
    bool holds(const QTextDocument* doc) const
    {
        return doc == m_doc.document() && !m_doc.changed();
    }

private:
    RawUpdater(QAbstractScrollArea* view, std::function<QTextDocument*()> document,
        qsizetype stepLength, qsizetype joinLength);
    template <typename Edit> void edit(Edit&& change);

    QPointer<QAbstractScrollArea> m_view;
    std::function<QTextDocument*()> m_document; // the view's current document
    TrackedDocument m_doc;
    BoundedPlainText m_text;
    QTimer m_steps; // puts in the rest of a text that one step did not take
};
