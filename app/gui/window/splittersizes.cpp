#include "window/splittersizes.h"

#include <QEvent>
#include <QSplitter>

SplitterSizes::SplitterSizes(QSplitter* splitter, const QList<int>& sizes)
    : QObject(splitter)
    , m_splitter(splitter)
    , m_sizes(sizes)
{
    splitter->installEventFilter(this);
}

bool SplitterSizes::eventFilter(QObject* watched, QEvent* event)
{
    // The first resize comes as the window is shown, before the splitter's own handling and
    // before its children are shown, so that they are laid out once, at these sizes.
    if (watched == m_splitter
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        m_splitter->removeEventFilter(this);
        m_splitter->setSizes(m_sizes);
        deleteLater();
    }
    return QObject::eventFilter(watched, event);
}
