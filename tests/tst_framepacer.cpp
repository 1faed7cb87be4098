// The frame pacer of the window: at most one render a display frame, the first at once, none
// while the window is hidden or minimised and the one asked for then as soon as it is shown.

#include "window/framepacer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <vector>

using namespace std::chrono;

class TestFramePacer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstAtOnceThenOncePerFrame();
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
