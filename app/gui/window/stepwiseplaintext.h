#pragma once

#include "display/boundedplaintext.h"
#include "display/trackeddocument.h"

#include <QObject>
#include <QString>
#include <QTimer>

class QPlainTextEdit;
class QTextEdit;

// Shows a text that a server sent in a dialog's text view, as setPlainText would, within the
// bounds of the raw view (see BoundedPlainText): a line longer than
// BoundedPlainText::maxBlockLength characters is shown as lines of that length (a copy from the
// view has a line break at each of those places; nothing is left out), and a long text goes in a
// step a turn of the event loop. A model's details may hold a line of megabytes, which a view
// lays out whole (twice where it does not wrap: 0.2 s for 2 MiB) and wraps, where it has no
// spaces, in time growing with the square of its length (a Modelfile line of 2 MiB of "x": 43 s
// once its tab is shown).
//
// Unlike the raw view, the view stays at the start of the text, and the steps leave nothing to
// undo and the document unmodified. What the user types meanwhile stays; the rest of the text
// goes in after it.
class StepwisePlainText : public QObject {
    Q_OBJECT

public:
    // A plain-text view lays out only the blocks in sight: a step is a mebibyte. Becomes a
    // child of `view`.
    explicit StepwisePlainText(QPlainTextEdit* view);
    // A rich-text view lays out all new text at once: a step is two blocks of the longest
    // length. Becomes a child of `view`.
    explicit StepwisePlainText(QTextEdit* view);

    void show(const QString& text);
    // Whether all of the last text is in the view.
    bool complete() const { return m_text.complete(); }

private:
    StepwisePlainText(QObject* view, QTextDocument* doc, qsizetype stepLength);
    template <typename Edit> void edit(Edit&& change);

    TrackedDocument m_doc;
    BoundedPlainText m_text;
    QTimer m_steps; // puts in the rest of a text that one step did not take
};
