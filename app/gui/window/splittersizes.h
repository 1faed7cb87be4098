#pragma once

#include <QList>
#include <QObject>

class QSplitter;

// Gives a splitter its sizes when it first gets its real size, as the window is shown: set in the
// constructor, QSplitter::setSizes would ask every widget in it for its size hints and lay the
// splitter out at a size that the first show replaces anyway. The sizes are shared out in their
// proportions, as setSizes does for any other total.
class SplitterSizes : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `splitter`.
    SplitterSizes(QSplitter* splitter, const QList<int>& sizes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSplitter* m_splitter;
    QList<int> m_sizes;
};
