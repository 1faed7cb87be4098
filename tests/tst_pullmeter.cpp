// What a pull has done, from its lines: bytes over all layers seen so far, the rate since the
// first bytes (a resumed pull does not count what it had already), and the time left.

#include "json/jsonfigure.h"
#include "pull/pullmeter.h"
#include "text/durationtext.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// One line of a pull together with the clock's time when the meter gets it.
struct Line {
    double at; // seconds
    PullProgress progress;
};

// The digest appears in the status text and, prefixed, as the layer's key. Lines with the same
// digest therefore speak of the same layer.
PullProgress layer(const char* digest, qint64 total, qint64 completed = 0)
{
    return { u"pulling "_s + QString::fromLatin1(digest),
        u"sha256:"_s + QString::fromLatin1(digest), total, completed };
}

// A layer's line with the figures as the server wrote them, read as ModelPull reads them.
PullProgress sent(const QString& digest, double total, double completed)
{
    // The figures pass through JsonFigure::of, so a row can use values such as 1e30 or 0.5 that do
    // not fit a qint64.
    return { u"pulling "_s + digest, u"sha256:"_s + digest, JsonFigure::of(total),
        JsonFigure::of(completed) };
}

// `count` layers of `total` bytes each, `completed` of each done, all at time 0.
QList<Line> layers(int count, double total, double completed)
{
    // The digests are "0" to count - 1, so no two lines share a layer and the last status is
    // "pulling" with count - 1.
    QList<Line> lines;
    for (int i = 0; i < count; ++i)
        lines.append({ 0, sent(QString::number(i), total, completed) });
    return lines;
}

// A line without a digest belongs to no layer and carries no bytes.
PullProgress status(const char* text) { return { QString::fromLatin1(text), {}, 0, 0 }; }

constexpr double petabytes9 = double(JsonFigure::max); // the largest figure there is

} // namespace

// Lets a list of lines be a column of the table.
Q_DECLARE_METATYPE(QList<Line>)

class TestPullMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the lines in order of time and the reading expected straight after the last
    // one.
    void readings_data()
    {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("completed"); // -1: not known
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("rate"); // -1: none yet
        QTest::addColumn<double>("remaining");

        // With no layer seen the sums are a known 0, not unknown, and 0 of 0 reads as 0 percent.
        QTest::newRow("nothing yet")
            << QList<Line> { { 0, status("pulling manifest") } } << u"pulling manifest"_s
            << qint64(0) << qint64(0) << 0 << -1.0 << -1.0;
        // The last lines of a and b give 1000 + 1000 of 1000 + 3000, so 50 percent. That is 2000
        // bytes in one second, and the 2000 left take one more.
        QTest::newRow("over the layers seen so far")
            << QList<Line> { { 0, layer("a", 1000) }, { 1, layer("a", 1000, 1000) },
                   { 1, layer("b", 3000, 1000) } }
            << u"pulling b"_s << qint64(2000) << qint64(4000) << 50 << 2000.0 << 1.0;
        // Only the status text changes. No time has passed since the first bytes, so there is no
        // rate.
        QTest::newRow("a status line keeps the bytes")
            << QList<Line> { { 0, layer("a", 1000, 1000) },
                   { 0, status("verifying sha256 digest") } }
            << u"verifying sha256 digest"_s << qint64(1000) << qint64(1000) << 100 << -1.0 << -1.0;
        // 500 new bytes in 2 seconds make 250 a second, and the 500 left take 2 seconds. Counting
        // the 1000 bytes already there would give 750.
        QTest::newRow("resumed: the rate counts this pull's bytes only")
            << QList<Line> { { 10, layer("a", 2000, 1000) }, { 12, layer("a", 2000, 1500) } }
            << u"pulling a"_s << qint64(1500) << qint64(2000) << 75 << 250.0 << 2.0;
        // At 0.4 seconds the rate is withheld, and the time left with it, while the bytes are
        // already counted.
        QTest::newRow("no rate within the first half second")
            << QList<Line> { { 0, layer("a", 2000, 0) }, { 0.4, layer("a", 2000, 1500) } }
            << u"pulling a"_s << qint64(1500) << qint64(2000) << 75 << -1.0 << -1.0;
        QTest::newRow("completed beyond total is held at total")
            << QList<Line> { { 0, layer("a", 100, 150) } } << u"pulling a"_s << qint64(100)
            << qint64(100) << 100 << -1.0 << -1.0;

        // Figures no server should send: none of them may overflow, wrap or exceed 100 %.
        QTest::newRow("total 1e18, completed 5e17: beyond 2^53, not known")
            << QList<Line> { { 0, sent(u"a"_s, 1e18, 0) }, { 1, sent(u"a"_s, 1e18, 5e17) } }
            << u"pulling a"_s << qint64(-1) << qint64(-1) << 0 << -1.0 << -1.0;
        QTest::newRow("three layers of 5e18") << layers(3, 5e18, 5e18) << u"pulling 2"_s
                                              << qint64(-1) << qint64(-1) << 0 << -1.0 << -1.0;
        // One figure that is not known makes both sums unknown, even though this total of 1000 is
        // fine.
        QTest::newRow("completed 1e30")
            << QList<Line> { { 0, sent(u"a"_s, 1000, 1e30) } } << u"pulling a"_s << qint64(-1)
            << qint64(-1) << 0 << -1.0 << -1.0;
        QTest::newRow("negative and fractional figures")
            << QList<Line> { { 0, sent(u"a"_s, -1000, 0) }, { 0, sent(u"b"_s, 1000, 0.5) } }
            << u"pulling b"_s << qint64(-1) << qint64(-1) << 0 << -1.0 << -1.0;
        // The unknown state is not kept: the layer's later line replaces the bad one, giving 400
        // of 1000.
        QTest::newRow("a layer known again counts again")
            << QList<Line> { { 0, sent(u"a"_s, 1000, 1e30) }, { 0, sent(u"a"_s, 1000, 400) } }
            << u"pulling a"_s << qint64(400) << qint64(1000) << 40 << -1.0 << -1.0;
        // The sum is about 4.5e17 and fits a qint64, but 100 times that is about 4.5e19, past the
        // limit of about 9.2e18.
        QTest::newRow("50 layers of 2^53 half done: a percent beyond qint64 times 100")
            << layers(50, petabytes9, petabytes9 / 2) << u"pulling 49"_s
            << qint64(25 * JsonFigure::max) << qint64(50 * JsonFigure::max) << 50 << -1.0 << -1.0;
        // 1024 times 2^53 is already 2^63, one more than a qint64 holds. Each layer's own figure
        // is still valid.
        QTest::newRow("1,100 layers of 2^53: more bytes than a qint64 counts")
            << layers(1100, petabytes9, 0) << u"pulling 1099"_s << qint64(-1) << qint64(-1) << 0
            << -1.0 << -1.0;
        // 2 bytes in 2 seconds is 1 byte a second, which would leave about 9e15 seconds.
        QTest::newRow("a time left beyond maxRemaining: the rate alone")
            << QList<Line> { { 0, sent(u"a"_s, petabytes9, 0) },
                   { 2, sent(u"a"_s, petabytes9, 2) } }
            << u"pulling a"_s << qint64(2) << qint64(JsonFigure::max) << 0 << 1.0 << -1.0;
    }
    void readings()
    {
        QFETCH(QList<Line>, lines);
        QFETCH(QString, status);
        QFETCH(qint64, completed);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QFETCH(double, rate);
        QFETCH(double, remaining);
        double now = 0;
        // The meter asks this function for the time, so the test sets the clock through now.
        PullMeter meter([&] { return now; });
        for (const Line& line : lines) {
            // The clock has to be moved before add(), or the line would be counted at the previous
            // line's time.
            now = line.at;
            meter.add(line.progress);
        }
        const PullMeter::Reading reading = meter.reading();
        QCOMPARE(reading.status, status);
        // A missing value reads as -1, the mark used in the table.
        QCOMPARE(reading.completed.value_or(-1), completed);
        QCOMPARE(reading.total.value_or(-1), total);
        QCOMPARE(reading.percent(), percent);
        QCOMPARE(reading.rate.value_or(-1), rate);
        QCOMPARE(reading.remaining.value_or(-1), remaining);
    }

    // Each line replaces its layer's share of the sums: after every layer has been seen twice
    // the sums are those of the later lines alone.
    void manyLayers()
    {
        constexpr int count = 100'000;
        PullMeter meter([] { return 0.0; });
        for (int pass = 1; pass <= 2; ++pass)
            for (int i = 0; i < count; ++i)
                meter.add({ u"pulling"_s, u"sha256:%1"_s.arg(i), 1000 + i, pass * (i % 500) });
        const PullMeter::Reading reading = meter.reading();
        // 100,000,000 + 4,999,950,000 = 5,099,950,000. This passes a 32-bit int, hence the qint64
        // factors. Adding the second pass instead of replacing the first would double it.
        QCOMPARE(reading.total, qint64(count) * 1000 + qint64(count) * (count - 1) / 2);
        // 200 groups of 500 layers, each summing 0 to 499 = 124,750, twice over for the second
        // pass: 49,900,000.
        QCOMPARE(reading.completed, qint64(count / 500) * 2 * (499 * 500 / 2));
    }

    // The time left in its two largest units, rounded to the second, in the words given: the
    // command line's and the window's.
    void timeLeft_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("window");
        QTest::newRow("under half a second") << 0.4 << u"0s"_s << u"0 秒"_s;
        QTest::newRow("seconds") << 42.4 << u"42s"_s << u"42 秒"_s;
        QTest::newRow("rounded up to a minute") << 59.5 << u"1m0s"_s << u"1 分 0 秒"_s;
        QTest::newRow("minutes and seconds") << 3599.4 << u"59m59s"_s << u"59 分 59 秒"_s;
        QTest::newRow("rounded up to an hour") << 3599.5 << u"1h0m"_s << u"1 小时 0 分"_s;
        QTest::newRow("hours and minutes, the seconds dropped")
            << 90059.0 << u"25h0m"_s << u"25 小时 0 分"_s;
    }

    void timeLeft()
    {
        QFETCH(double, seconds);
        QFETCH(QString, terminal);
        QFETCH(QString, window);
        QCOMPARE(DurationText::text(seconds, { u"%1h"_s, u"%1m"_s, u"%1s"_s, {} }), terminal);
        QCOMPARE(
            DurationText::text(seconds, { u"%1 小时"_s, u"%1 分"_s, u"%1 秒"_s, u" "_s }), window);
    }
};

QTEST_GUILESS_MAIN(TestPullMeter)
#include "tst_pullmeter.moc"
