// What a pull has done, from its lines: bytes over all layers seen so far, the rate since the
// first bytes (a resumed pull does not count what it had already), and the time left.

#include "generation/pullmeter.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

struct Line {
    double at; // seconds
    PullProgress progress;
};

PullProgress layer(const char* digest, qint64 total, qint64 completed = 0)
{
    return { u"pulling "_s + QString::fromLatin1(digest),
        u"sha256:"_s + QString::fromLatin1(digest), total, completed };
}

PullProgress status(const char* text) { return { QString::fromLatin1(text), {}, 0, 0 }; }

} // namespace

Q_DECLARE_METATYPE(QList<Line>)

class TestPullMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readings_data()
    {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("completed");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("rate"); // -1: none yet
        QTest::addColumn<double>("remaining");

        QTest::newRow("nothing yet")
            << QList<Line> { { 0, status("pulling manifest") } } << u"pulling manifest"_s
            << qint64(0) << qint64(0) << 0 << -1.0 << -1.0;
        QTest::newRow("over the layers seen so far")
            << QList<Line> { { 0, layer("a", 1000) }, { 1, layer("a", 1000, 1000) },
                   { 1, layer("b", 3000, 1000) } }
            << u"pulling b"_s << qint64(2000) << qint64(4000) << 50 << 2000.0 << 1.0;
        QTest::newRow("a status line keeps the bytes")
            << QList<Line> { { 0, layer("a", 1000, 1000) },
                   { 0, status("verifying sha256 digest") } }
            << u"verifying sha256 digest"_s << qint64(1000) << qint64(1000) << 100 << -1.0 << -1.0;
        QTest::newRow("resumed: the rate counts this pull's bytes only")
            << QList<Line> { { 10, layer("a", 2000, 1000) }, { 12, layer("a", 2000, 1500) } }
            << u"pulling a"_s << qint64(1500) << qint64(2000) << 75 << 250.0 << 2.0;
        QTest::newRow("no rate within the first half second")
            << QList<Line> { { 0, layer("a", 2000, 0) }, { 0.4, layer("a", 2000, 1500) } }
            << u"pulling a"_s << qint64(1500) << qint64(2000) << 75 << -1.0 << -1.0;
        QTest::newRow("completed beyond total is held at total")
            << QList<Line> { { 0, layer("a", 100, 150) } } << u"pulling a"_s << qint64(100)
            << qint64(100) << 100 << -1.0 << -1.0;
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
        PullMeter meter([&] { return now; });
        for (const Line& line : lines) {
            now = line.at;
            meter.add(line.progress);
        }
        const PullMeter::Reading reading = meter.reading();
        QCOMPARE(reading.status, status);
        QCOMPARE(reading.completed, completed);
        QCOMPARE(reading.total, total);
        QCOMPARE(reading.percent(), percent);
        QCOMPARE(reading.rate.value_or(-1), rate);
        QCOMPARE(reading.remaining.value_or(-1), remaining);
    }
};

QTEST_GUILESS_MAIN(TestPullMeter)
#include "tst_pullmeter.moc"
