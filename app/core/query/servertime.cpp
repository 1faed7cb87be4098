#include "query/servertime.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The words of Ollama's format package, for a span of `ms` milliseconds, 0 or more. The hours
// are rounded, and the days, weeks, months and years are taken from the rounded hours, so that
// the words never go back as the span grows.
QString span(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    if (seconds < 1)
        return u"Less than a second"_s;
    if (seconds == 1)
        return u"1 second"_s;
    if (seconds < 60)
        return u"%1 seconds"_s.arg(seconds);
    const qint64 minutes = ms / 60'000;
    if (minutes == 1)
        return u"About a minute"_s;
    if (minutes < 60)
        return u"%1 minutes"_s.arg(minutes);
    const auto hours = qint64(std::llround(double(ms) / 3'600'000));
    if (hours == 1)
        return u"About an hour"_s;
    if (hours < 48)
        return u"%1 hours"_s.arg(hours);
    if (hours < 24 * 7 * 2)
        return u"%1 days"_s.arg(hours / 24);
    if (hours < 24 * 30 * 2)
        return u"%1 weeks"_s.arg(hours / 24 / 7);
    if (hours < 24 * 365 * 2)
        return u"%1 months"_s.arg(hours / 24 / 30);
    return u"%1 years"_s.arg(hours / 24 / 365);
}

} // namespace

namespace ServerTime {

std::optional<QDateTime> parse(const QString& rfc3339)
{
    // The longest such time, "2025-05-10T15:06:48.123456789+05:30", has 35 characters.
    if (rfc3339.size() > 64)
        return std::nullopt;
    static const QRegularExpression fraction(u"\\.\\d+"_s);
    QString text = rfc3339;
    text.remove(fraction);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? std::optional(time) : std::nullopt;
}

QString relative(const QDateTime& time, const QDateTime& now)
{
    if (time == QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()))
        return u"Never"_s;
    const qint64 ago = time.msecsTo(now);
    if (ago >= 0)
        return span(ago) + u" ago"_s;
    if (-ago / 3'600'000 / 24 / 365 > 20)
        return u"Forever"_s;
    return span(-ago) + u" from now"_s;
}

} // namespace ServerTime
