/*
 * Turns a byte count into a short text by trying the units from the largest down and stopping at
 * the first one the count reaches.
 */
#include "text/bytesize.h"

#include "json/jsonfigure.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace ByteSize {

QString text(std::optional<double> size, QStringView unknown)
{
    if (!size || !std::isfinite(*size) || *size < 0 || *size > double(JsonFigure::max))
        return unknown.toString();
    const double bytes = *size;
    static constexpr struct {
        double size;
        const char16_t* name;
    } units[] = { { 1e12, u"TB" }, { 1e9, u"GB" }, { 1e6, u"MB" }, { 1e3, u"KB" } };
    for (const auto& unit : units) {
        if (bytes < unit.size)
            continue;
        const double value = bytes / unit.size;
        const QString name = QString::fromUtf16(unit.name);
        // From 10 of a unit up, the cast drops the fraction instead of rounding it: 137.9 MB reads
        // "137 MB".
        if (value >= 10 || value == std::trunc(value))
            return u"%1 %2"_s.arg(qint64(value)).arg(name);
        return u"%1 %2"_s.arg(value, 0, 'f', 1).arg(name);
    }
    return u"%1 B"_s.arg(qint64(bytes));
}

} // namespace ByteSize
