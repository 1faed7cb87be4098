// The window's check of a server that answers: due after the interval while the window is idle,
// put off while it is busy, and never a second one before the first has been answered.

#include "window/serverwatch.h"

#include <QTest>

using namespace std::chrono_literals;

class TestServerWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dueOnceUntilAnswered()
    {
        int asked = 0;
        ServerWatch watch([&] { return ++asked, true; }, nullptr, 5ms);
        int due = 0;
        connect(&watch, &ServerWatch::due, this, [&] { ++due; });
        QVERIFY(!watch.isWaiting()); // nothing known of the server yet
        watch.answered();
        QTRY_COMPARE(due, 1);
        // The check is on its way: nothing more is due until it is answered.
        QVERIFY(!watch.isWaiting());
        watch.answered();
        QTRY_COMPARE(due, 2);
        QCOMPARE(asked, 2);
    }

    // While busy, each interval asks again, and the check comes once the window is idle.
    void busyPutsItOff()
    {
        bool idle = false;
        int asked = 0;
        ServerWatch watch([&] { return ++asked, idle; }, nullptr, 5ms);
        int due = 0;
        connect(&watch, &ServerWatch::due, this, [&] { ++due; });
        watch.answered();
        QTRY_VERIFY(asked >= 3);
        QCOMPARE(due, 0);
        QVERIFY(watch.isWaiting());
        idle = true;
        QTRY_COMPARE(due, 1);
    }

    void stopEndsTheWait()
    {
        ServerWatch watch([] { return true; }, nullptr, 5ms);
        watch.answered();
        watch.stop();
        QVERIFY(!watch.isWaiting());
    }
};

QTEST_MAIN(TestServerWatch)
#include "tst_serverwatch.moc"
