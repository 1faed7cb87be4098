#include "display/regioncosts.h"

#include <algorithm>

namespace {

// How much of its start identifies a region's text: enough to tell another answer's region from
// this one's, little enough to hash with every update.
constexpr qsizetype headLength = 64;

size_t headHash(QStringView text) { return qHash(text.first(std::min(text.size(), headLength))); }

} // namespace

qint64 scaledCost(qint64 ns, qsizetype fromSize, qsizetype size)
{
    const double ratio = std::max(1.0, double(size) / double(std::max<qsizetype>(fromSize, 1)));
    return qint64(double(ns) * ratio * ratio);
}

qint64 RegionCosts::predict(qsizetype start, QStringView text) const
{
    const auto found = m_records.constFind(start);
    if (found == m_records.cend() || found->head != headHash(text))
        return -1;
    qint64 predicted = -1;
    for (const Sample& sample : { found->last, found->before }) {
        // A region more than twice as long as when measured may read quite differently.
        if (sample.ns < 0 || sample.size == 0 || text.size() > 2 * sample.size)
            return -1;
        const qint64 ns = scaledCost(sample.ns, sample.size, text.size());
        predicted = predicted < 0 ? ns : std::min(predicted, ns);
    }
    return predicted;
}

void RegionCosts::dropBefore(qsizetype offset)
{
    m_records.removeIf([offset](const auto& record) { return record.key() < offset; });
}

void RegionCosts::record(qsizetype start, QStringView text, qint64 ns)
{
    Record& record = m_records[start];
    const size_t head = headHash(text);
    if (record.head != head)
        record = Record { head, {}, {} };
    record.before = record.last;
    record.last = Sample { text.size(), ns };
}
