#include "display/rawupdater.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

RawUpdater::RawUpdater(QPlainTextEdit* view)
    : RawUpdater(
        view, [view = QPointer(view)] { return view ? view->document() : nullptr; },
        qsizetype(1) << 20, joinLength)
{
}

RawUpdater::RawUpdater(QTextEdit* view, qsizetype stepLength)
    : RawUpdater(
        view, [view = QPointer(view)] { return view ? view->document() : nullptr; }, stepLength, 0)
{
}

RawUpdater::RawUpdater(QAbstractScrollArea* view, std::function<QTextDocument*()> document,
    qsizetype stepLength, qsizetype joinLength)
    : QObject(view)
    , m_view(view)
    , m_document(std::move(document))
    , m_text(stepLength, joinLength)
{
    // Every update moves the vertical scroll bar, and the view resets both bars' steps, which
    // repaints them. A bar that fills its own background spares the repaint of every widget
    // behind it, up to the window.
    for (QScrollBar* bar : { view->verticalScrollBar(), view->horizontalScrollBar() })
        bar->setAutoFillBackground(true);
    m_steps.setSingleShot(true);
    m_steps.setInterval(0);
    connect(&m_steps, &QTimer::timeout, this, [this] {
        if (holds(m_document()))
            edit([this](QTextDocument* doc) { return m_text.step(doc); });
    });
}

void RawUpdater::show(const QString& text)
{
    QTextDocument* doc = m_document();
    if (!doc)
        return;
    m_doc.follow(doc);
    const bool replace = m_doc.changed();
    edit([&](QTextDocument* doc) { return m_text.show(doc, text, replace); });
}

template <typename Edit> void RawUpdater::edit(Edit&& change)
{
    bool complete = true;
    m_doc.apply([&](QTextDocument* doc) { complete = change(doc); });
    QScrollBar* bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
    if (complete)
        m_steps.stop();
    else
        m_steps.start();
}
