// The frame pacer of the window: at most one render a display frame, the first at once, fewer when
// renders cost the GUI thread much, none while the window is hidden or minimised and the one asked
// for then as soon as it is shown.

#include "window/framepacer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <ctime>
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

// True once `frames` frames of `pacer` have passed, by a timer of the event loop.
bool framesPassed(const FramePacer& pacer, int frames)
{
    bool passed = false;
    QTimer::singleShot(ceil<milliseconds>(pacer.frameInterval() * frames), [&] { passed = true; });
    return QTest::qWaitFor([&] { return passed; }, 5000);
}

// Keeps the calling thread busy for `cpu` of its own CPU time, as a costly render does.
void burn(nanoseconds cpu)
{
    const auto now = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return seconds(t.tv_sec) + nanoseconds(t.tv_nsec);
    };
    const nanoseconds end = now() + cpu;
    while (now() < end) { }
}

} // namespace

void TestFramePacer::firstAtOnceThenOncePerFrame()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* pacer = new FramePacer(&window);
    QVERIFY(pacer->frameInterval() > 0ns && pacer->frameInterval() <= 1s);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> dueNs;
    connect(pacer, &FramePacer::Due, pacer, [&] { dueNs.push_back(clock.nsecsElapsed()); });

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
    QTest::newRow("a costly render") << 4; // its share sets the pace
    QTest::newRow("a very costly render") << 20; // held back no longer than the longest wait
}

void TestFramePacer::costlyRendersComeLessOften()
{
    QFETCH(int, costMs);
    const nanoseconds cost = milliseconds(costMs);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* pacer = new FramePacer(&window);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> dueNs;
    connect(pacer, &FramePacer::Due, pacer, [&] {
        dueNs.push_back(clock.nsecsElapsed());
        burn(cost);
    });
    QTimer asking;
    connect(&asking, &QTimer::timeout, pacer, &FramePacer::request);
    asking.start(1);
    QTRY_VERIFY_WITH_TIMEOUT(dueNs.size() >= 8, 10000);
    asking.stop();

    const nanoseconds shareGap = duration_cast<nanoseconds>(cost / FramePacer::busyShare);
    const nanoseconds least = std::min<nanoseconds>(shareGap, FramePacer::longestWait);
    std::vector<qint64> gaps;
    for (size_t i = 1; i < dueNs.size(); ++i) {
        gaps.push_back(dueNs[i] - dueNs[i - 1]);
        QVERIFY2(nanoseconds(gaps.back()) >= least, qPrintable(QString::number(gaps.back())));
    }
    // A render that costs more than the longest wait allows for still comes about that often.
    if (shareGap > FramePacer::longestWait) {
        std::sort(gaps.begin(), gaps.end());
        QVERIFY2(nanoseconds(gaps[gaps.size() / 2]) < (shareGap + FramePacer::longestWait) / 2,
            qPrintable(QString::number(gaps[gaps.size() / 2])));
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
    connect(pacer, &FramePacer::Due, pacer, [&] { ++due; });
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
