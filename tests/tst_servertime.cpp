// Times as Ollama writes them, and as its command line prints how long ago they were.

#include "query/servertime.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

class TestServerTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("time"); // invalid: none
        const QDateTime utc(QDate(2025, 5, 10), QTime(15, 6, 48), QTimeZone::utc());
        QTest::newRow("nine digits of fraction and an offset")
            << u"2025-05-10T08:06:48.639712648-07:00"_s << utc;
        QTest::newRow("Z") << u"2025-05-10T15:06:48Z"_s << utc;
        QTest::newRow("Go's zero time") << u"0001-01-01T00:00:00Z"_s
                                        << QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
        QTest::newRow("no time") << u"yesterday"_s << QDateTime();
        QTest::newRow("longer than any time")
            << u"2025-05-10T15:06:48"_s + QString(46, u' ') + u'Z' << QDateTime();
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, time);
        QCOMPARE(ServerTime::parse(text).value_or(QDateTime()), time);
    }

    // The bounds of Ollama's words: seconds and minutes cut, hours rounded, and the longer spans
    // taken from the rounded hours.
    void relative_data()
    {
        QTest::addColumn<qint64>("ago"); // milliseconds; below 0: ahead
        QTest::addColumn<QString>("text");
        constexpr qint64 s = 1000, min = 60 * s, h = 60 * min, day = 24 * h;
        const auto row = [](const char* text, qint64 ago) {
            QTest::addRow("%s (%lld ms)", text, ago) << ago << QString::fromLatin1(text);
        };
        row("Less than a second ago", 999);
        row("1 second ago", s);
        row("59 seconds ago", 59 * s + 999);
        row("About a minute ago", min);
        row("About a minute ago", 2 * min - 1);
        row("59 minutes ago", 60 * min - 1);
        row("About an hour ago", h);
        row("About an hour ago", h + 29 * min);
        row("2 hours ago", h + 30 * min);
        row("47 hours ago", 47 * h + 29 * min);
        row("2 days ago", 47 * h + 30 * min);
        row("13 days ago", 14 * day - 31 * min);
        row("2 weeks ago", 14 * day);
        row("8 weeks ago", 60 * day - 31 * min);
        row("2 months ago", 60 * day);
        row("24 months ago", 17519 * h + 20 * min);
        row("2 years ago", 17519 * h + 30 * min);
        row("Less than a second from now", -800);
        row("2 days from now", -48 * h);
        row("20 years from now", -20 * 365 * day);
        row("Forever", -21 * 365 * day);
    }
    void relative()
    {
        QFETCH(qint64, ago);
        QFETCH(QString, text);
        const QDateTime now(QDate(2025, 10, 26), QTime(17, 15, 10), QTimeZone::utc());
        QCOMPARE(ServerTime::relative(now.addMSecs(-ago), now), text);
    }

    void zeroTimeIsNever()
    {
        QCOMPARE(ServerTime::relative(*ServerTime::parse(u"0001-01-01T00:00:00Z"_s),
                     QDateTime::currentDateTimeUtc()),
            u"Never"_s);
    }
};

QTEST_GUILESS_MAIN(TestServerTime)
#include "tst_servertime.moc"
