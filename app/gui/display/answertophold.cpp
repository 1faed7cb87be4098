/*
 * Sets the scroll bar to zero, then repeats through a zero-interval single-shot timer until the
 * updater reports completion.
 */
#include "display/answertophold.h"

#include "display/markdownupdater.h"

#include <QScrollBar>
#include <QTextEdit>

AnswerTopHold::AnswerTopHold(QTextEdit* view, const MarkdownUpdater* updater)
    : QObject(view)
    , m_view(view)
    , m_updater(updater)
{
    m_again.setSingleShot(true);
    m_again.setInterval(0);
    connect(&m_again, &QTimer::timeout, this, &AnswerTopHold::hold);
}

void AnswerTopHold::hold()
{
    m_view->verticalScrollBar()->setValue(0);
    // Stopping also cancels a turn still pending from an earlier call.
    if (m_updater->complete())
        m_again.stop();
    else
        m_again.start();
}
