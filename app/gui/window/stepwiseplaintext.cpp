/*
 * A new text and each later step both go through edit(), whose outcome starts the timer again or
 * stops it. What remains of the text is kept in m_text, so the timer carries no data. The public
 * constructors differ just in the step length.
 */
#include "window/stepwiseplaintext.h"

#include <QPlainTextEdit>
#include <QTextEdit>

StepwisePlainText::StepwisePlainText(QPlainTextEdit* view)
    : StepwisePlainText(view, view->document(), qsizetype(1) << 20)
{
}

// A block of the longest length without a break opportunity wraps in some 20 ms.
StepwisePlainText::StepwisePlainText(QTextEdit* view)
    : StepwisePlainText(view, view->document(), 2 * BoundedPlainText::maxBlockLength)
{
}

StepwisePlainText::StepwisePlainText(QObject* view, QTextDocument* doc, qsizetype stepLength)
    : QObject(view)
    , m_text(stepLength)
{
    m_doc.follow(doc);
    m_steps.setSingleShot(true);
    m_steps.setInterval(0);
    connect(&m_steps, &QTimer::timeout, this,
        [this] { edit([this](QTextDocument* doc) { return m_text.step(doc); }); });
}

void StepwisePlainText::show(const QString& text)
{
    edit([&](QTextDocument* doc) { return m_text.show(doc, text, true); });
}

template <typename Edit> void StepwisePlainText::edit(Edit&& change)
{
    if (!m_doc.document())
        return;
    bool complete = true;
    // A new text that fits in one step also cancels the step still pending for the text before it.
    m_doc.apply([&](QTextDocument* doc) { complete = change(doc); });
    if (complete)
        m_steps.stop();
    else
        m_steps.start();
}
