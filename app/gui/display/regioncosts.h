#pragma once

#include <QHash>
#include <QStringView>

// What rendering and splicing the regions of one answer has cost, for predicting what rendering
// them again at a new size will cost. A record belongs to a region's text: it is found by the
// region's start and its first characters, so that a region that now begins differently, or
// the first region of another answer, starts without one. One slow render is not a prediction:
// a one-off cost (the first layout of a script that needs a fallback font, the thread being
// preempted) would otherwise be taken for the region's own, and grown with the square of its
// length, for the rest of the answer. A prediction needs two measurements of the region and
// comes from the cheaper of them.
class RegionCosts {
public:
    // Another answer: nothing recorded says anything about it.
    void clear() { m_records.clear(); }
    // The regions before `offset` are settled: nothing renders them again as they grow.
    void dropBefore(qsizetype offset);

    // The predicted cost of rendering `text`, a region starting at `start`, or -1 where two
    // measurements of it do not say.
    qint64 predict(qsizetype start, QStringView text) const;
    void record(qsizetype start, QStringView text, qint64 ns);

private:
    struct Sample {
        qsizetype size = 0;
        qint64 ns = -1;
    };
    struct Record {
        size_t head = 0; // the hash of the region's first characters
        Sample last;
        Sample before;
    };

    QHash<qsizetype, Record> m_records; // by the region's start
};

// The cost of `size` characters given `ns` for `fromSize`, if it grows with the square.
qint64 scaledCost(qint64 ns, qsizetype fromSize, qsizetype size);
