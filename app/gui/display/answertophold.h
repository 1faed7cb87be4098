#pragma once

#include <QObject>
#include <QTimer>

class MarkdownUpdater;
class QTextEdit;

// Holds an answer view at its top while its Markdown goes in. The updater keeps its view at the
// end, as a streaming answer wants, and renders a long answer a bounded part at each turn of the
// event loop; an answer read from its beginning (one of the history's, a blind pair's) is taken
// back to its top at every turn until it is rendered whole.
class AnswerTopHold : public QObject {
    Q_OBJECT
public:
    // `updater` renders into `view`, which outlives this, its parent.
    AnswerTopHold(QTextEdit* view, const MarkdownUpdater* updater);

    // For the answer just shown: to its top now, and at each turn until it is whole.
    void hold();

private:
    QTextEdit* m_view;
    const MarkdownUpdater* m_updater;
    QTimer m_again;
};
