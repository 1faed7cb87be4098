// The checks made again while the server does not answer: when the next is due, and what a
// success after failures says. The waits and the back-off as the window runs them are in
// tst_windowqueries.

#include "window/reconnector.h"

#include <QTest>

using namespace std::chrono_literals;

class TestReconnector : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Several checks on their way at once (an address typed character by character) fail
    // together: one check is due, after the first wait, not after a wait doubled for each.
    void failuresTogetherWaitOnce()
    {
        Reconnector reconnector(nullptr, 1h, 8h);
        for (int i = 0; i < 5; ++i)
            reconnector.failed();
        QVERIFY(reconnector.isWaiting());
        QCOMPARE(reconnector.wait(), 1h);
    }

    // A success tells whether the server came back, once, and nothing is due after it.
    void successAfterFailures()
    {
        Reconnector reconnector(nullptr, 1h, 8h);
        QVERIFY(!reconnector.succeeded()); // a first connection
        reconnector.failed();
        QVERIFY(reconnector.succeeded());
        QVERIFY(!reconnector.isWaiting());
        QVERIFY(!reconnector.succeeded());
    }

    // Another address: nothing due, no failure remembered, and the waits from the first again.
    void resetStartsOver()
    {
        Reconnector reconnector(nullptr, 5ms, 1h);
        int due = 0;
        connect(&reconnector, &Reconnector::due, this, [&] {
            if (++due == 1)
                reconnector.failed();
        });
        reconnector.failed();
        QTRY_COMPARE(due, 2); // after 5 and 10 ms
        reconnector.failed();
        QCOMPARE(reconnector.wait(), 20ms);
        reconnector.reset();
        QVERIFY(!reconnector.isWaiting());
        QVERIFY(!reconnector.succeeded());
        reconnector.failed();
        QCOMPARE(reconnector.wait(), 5ms);
        reconnector.reset();
    }
};

QTEST_MAIN(TestReconnector)
#include "tst_reconnector.moc"
