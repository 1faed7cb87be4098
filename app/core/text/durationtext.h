#pragma once

#include <QString>

// A duration in its two largest units, rounded to the second: an hour and more in hours and
// minutes, a minute and more in minutes and seconds, else in seconds. The figures are worked out
// here; the words are those of whoever shows them.
namespace DurationText {

// How each unit is written, "%1" its count, and what stands between the two: the command line's
// "1h20m", the window's "1 小时 20 分".
struct Units {
    QString hours;
    QString minutes;
    QString seconds;
    QString between;
};

QString text(double seconds, const Units& units);

} // namespace DurationText
