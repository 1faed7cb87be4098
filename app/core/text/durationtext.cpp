/*
 * Rounds a duration to whole seconds, then splits it by integer division.
 */
#include "text/durationtext.h"

QString DurationText::text(double seconds, const Units& units)
{
    // Rounding before the unit is chosen lets it carry: 59.6 becomes 60 and reads as 1 minute 0
    // seconds.
    const qint64 s = qint64(seconds + 0.5);
    const auto two = [&](const QString& larger, qint64 first, const QString& smaller,
                         qint64 second) -> QString {
        return larger.arg(first) + units.between + smaller.arg(second);
    };
    if (s >= 3600)
        return two(units.hours, s / 3600, units.minutes, s % 3600 / 60);
    if (s >= 60)
        return two(units.minutes, s / 60, units.seconds, s % 60);
    return units.seconds.arg(s);
}
