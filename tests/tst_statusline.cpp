// The status line's rules over a run of events, without a window or a server: which message wins
// when a failed query meets a running answer, how a stop reads before and after the first chunk,
// an answer put back from the history, and a server's reason kept on one line.

#include "window/statusline.h"

#include <QStatusBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString timing = u"耗时：3.14s (42.7 token/s)"_s;
const QString queryFailure = u"Ollama API: 请求模型列表出错"_s;

} // namespace

class TestStatusLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void events_data();
    void events();
};

void TestStatusLine::events_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("message");

    QTest::newRow("an answer shows its time and rate")
        << QStringList { u"started"_s, u"shown"_s } << timing;
    QTest::newRow("a failed query outlasts the answer running meanwhile")
        << QStringList { u"started"_s, u"queryFailed"_s, u"shown"_s, u"shown"_s } << queryFailure;
    QTest::newRow("the next answer covers a failed query")
        << QStringList { u"queryFailed"_s, u"started"_s, u"shown"_s } << timing;
    QTest::newRow("stopped after its first chunk")
        << QStringList { u"started"_s, u"shown"_s, u"stopped"_s } << timing + u" · 已停止"_s;
    // The figures on hand would be the earlier answer's.
    QTest::newRow("stopped before its first chunk")
        << QStringList { u"started"_s, u"shown"_s, u"started"_s, u"stopped"_s } << u"已停止"_s;
    QTest::newRow("restored with the server's figures")
        << QStringList { u"restored"_s } << u"耗时：1.00s (5.0 token/s) · 生成 9.9 token/s"_s;
    QTest::newRow("restored without figures")
        << QStringList { u"restoredBare"_s } << u"耗时：1.00s (5.0 token/s)"_s;
    QTest::newRow("stopped after a restored answer")
        << QStringList { u"restored"_s, u"stopped"_s } << timing + u" · 已停止"_s;
    QTest::newRow("a server that answers again takes its failure away")
        << QStringList { u"unreachable"_s, u"answered"_s } << QString();
    QTest::newRow("the next answer shows its timing after that")
        << QStringList { u"unreachable"_s, u"answered"_s, u"started"_s, u"shown"_s } << timing;
    QTest::newRow("another message stays when the server answers")
        << QStringList { u"unreachable"_s, u"queryFailed"_s, u"answered"_s } << queryFailure;
    // The server's text must not break the one line of the bar.
    QTest::newRow("a reason with line breaks") << QStringList { u"started"_s, u"shown"_s,
        u"answerFailed"_s } << u"Ollama API: 回答中断: first\\nsecond\\r\\x1b[2J"_s;
}

void TestStatusLine::events()
{
    QFETCH(QStringList, events);
    QFETCH(QString, message);
    QStatusBar bar;
    auto* line = new StatusLine(&bar, [] { return StatusLine::Timing { 3.14159, 42.66 }; });

    for (const QString& event : events) {
        if (event == u"started"_s)
            line->answerStarted();
        else if (event == u"shown"_s)
            line->answerShown();
        else if (event == u"queryFailed"_s)
            line->queryFailed(queryFailure);
        else if (event == u"unreachable"_s)
            line->serverUnreachable(u"Ollama API: 请求模型版本出错"_s);
        else if (event == u"answered"_s)
            line->serverAnswered();
        else if (event == u"answerFailed"_s)
            line->answerFailed(u"回答中断: first\nsecond\r\x1b[2J"_s);
        else if (event == u"stopped"_s)
            line->stopped();
        else if (event == u"restored"_s)
            line->restored(u"耗时：1.00s (5.0 token/s)"_s, u"生成 9.9 token/s"_s);
        else if (event == u"restoredBare"_s)
            line->restored(u"耗时：1.00s (5.0 token/s)"_s, QString());
        else
            QFAIL(qPrintable(u"unknown event "_s + event));
    }
    QCOMPARE(bar.currentMessage(), message);
}

QTEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
