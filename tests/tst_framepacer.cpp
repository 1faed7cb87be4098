// The frame pacer of the window: at most one render a display frame, the first at once, fewer when
// renders cost the GUI thread much, none while the window is hidden or minimised and the one asked
// for then as soon as it is shown.

#include "window/framepacer.h"

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace std::chrono;

class TestFramePacer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstAtOnceThenOncePerFrame();
    void costlyRendersComeLessOften_data();
    void costlyRendersComeLessOften();
    void waitsWhileNotShown_data();
    void waitsWhileNotShown();
};

namespace {

// True once `frames` frames of `pacer` have passed, by a timer of the event loop. The timer is
// this function's own: given up on, it goes with it.
bool framesPassed(const FramePacer& pacer, int frames)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ceil<milliseconds>(pacer.frameInterval() * frames));
    return QTest::qWaitFor([&] { return !timer.isActive(); }, 5000);
}

// Clocks that the test runs: nothing costs or takes time unless the test says so.
struct FakeClocks {
    nanoseconds cpu {};
    nanoseconds wall {};
    Clock cpuTime()
    {
        return [this] { return cpu; };
    }
    Clock wallTime()
    {
        return [this] { return wall; };
    }
};

} // namespace

// With the real clocks.
void TestFramePacer::firstAtOnceThenOncePerFrame()
{
    nanoseconds lastWall {}; // the pacer's last reading of the wall clock: when due was emitted
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* pacer = new FramePacer(&window, threadCpuTime, [&] { return lastWall = steadyTime(); });
    QVERIFY(pacer->frameInterval() > 0ns && pacer->frameInterval() <= 1s);
    std::vector<qint64> dueNs;
    connect(pacer, &FramePacer::due, pacer, [&] { dueNs.push_back(lastWall.count()); });

    pacer->request();
    QCOMPARE(dueNs.size(), size_t(1)); // nothing rendered lately: at once
    pacer->request();
    pacer->request();
    QCOMPARE(dueNs.size(), size_t(1));
    QVERIFY(pacer->pending());

    // Asked for all the time, as by a fast stream: one a frame, never sooner.
    QTimer asking;
    connect(&asking, &QTimer::timeout, pacer, &FramePacer::request);
    asking.start(1);
    QTRY_VERIFY_WITH_TIMEOUT(dueNs.size() >= 6, 5000);
    asking.stop();
    for (size_t i = 1; i < dueNs.size(); ++i)
        QVERIFY2(nanoseconds(dueNs[i] - dueNs[i - 1]) >= pacer->frameInterval(),
            qPrintable(QString::number(dueNs[i] - dueNs[i - 1])));

    // Every request is served, the last one too.
    QTRY_VERIFY(!pacer->pending());
}

void TestFramePacer::costlyRendersComeLessOften_data()
{
    QTest::addColumn<int>("costMs");
    QTest::addColumn<nanoseconds>("gap"); // from one due to the next
    QTest::newRow("a cheap render") << 0 << nanoseconds(0); // a frame
    QTest::newRow("a costly render") // its share sets the pace
        << 4 << duration_cast<nanoseconds>(4ms / FramePacer::busyShare);
    QTest::newRow("a very costly render") // held back no longer than the longest wait
        << 20 << duration_cast<nanoseconds>(FramePacer::longestWait);
}

// What a render costs the GUI thread, after each due, sets when the next may come.
void TestFramePacer::costlyRendersComeLessOften()
{
    QFETCH(int, costMs);
    QFETCH(nanoseconds, gap);
    FakeClocks clocks;
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* pacer = new FramePacer(&window, clocks.cpuTime(), clocks.wallTime());
    gap = std::max(gap, pacer->frameInterval());
    int due = 0;
    connect(pacer, &FramePacer::due, pacer, [&] {
        ++due;
        clocks.cpu += milliseconds(costMs);
    });

    for (int render = 1; render <= 3; ++render) {
        pacer->request();
        if (render > 1) {
            clocks.wall += gap - 1us;
            // The pacer's timer comes and goes by real time; the wall clock it reads still says
            // too early.
            QVERIFY(framesPassed(*pacer, int(gap / pacer->frameInterval()) + 2));
            QCOMPARE(due, render - 1);
            clocks.wall += 1us;
        }
        QTRY_COMPARE(due, render);
    }
}

void TestFramePacer::waitsWhileNotShown_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("hidden") << false;
    QTest::newRow("minimised") << true;
}

void TestFramePacer::waitsWhileNotShown()
{
    QFETCH(bool, minimised);
    QWidget window;
    auto* pacer = new FramePacer(&window);
    int due = 0;
    connect(pacer, &FramePacer::due, pacer, [&] { ++due; });
    if (minimised) {
        window.show();
        window.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(window.isMinimized());
    }

    pacer->request();
    QVERIFY(framesPassed(*pacer, 3));
    QCOMPARE(due, 0);
    QVERIFY(pacer->pending());

    if (minimised)
        window.setWindowState(Qt::WindowNoState);
    else
        window.show();
    QTRY_COMPARE(due, 1);
    QVERIFY(framesPassed(*pacer, 2));
    QCOMPARE(due, 1);
}

QTEST_MAIN(TestFramePacer)
#include "tst_framepacer.moc"
