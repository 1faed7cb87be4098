// The questions of a file, as "导入…" and `morvane compare --prompts` read them: text by
// paragraphs, JSONL by its "prompt" members, and why a file gives none.
#include "generation/questionfile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestQuestionFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void read();
};

void TestQuestionFile::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("jsonLines");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QString>("refusal"); // in English; empty when taken

    QTest::newRow("paragraphs, a question of two lines")
        << u"Why?\n\nHow?\nOn two lines.\n\n\n\nLast\n"_s << false
        << QStringList { u"Why?"_s, u"How?\nOn two lines."_s, u"Last"_s } << QString();
    QTest::newRow("a blank line of spaces and a tab")
        << u"  A\n \t\nB  "_s << false << QStringList { u"A"_s, u"B"_s } << QString();
    QTest::newRow("Windows line ends")
        << u"A\r\nstill A\r\n\r\nB\r\n"_s << false << QStringList { u"A\nstill A"_s, u"B"_s }
        << QString();
    QTest::newRow("text: nothing but white space")
        << u"\n \n\t\n"_s << false << QStringList() << u"q.txt holds no question"_s;
    QTest::newRow("JSONL, other members and blank lines")
        << u"{\"prompt\":\"A\"}\n\n{\"id\":2,\"prompt\":\"B\\nC\"}\n"_s << true
        << QStringList { u"A"_s, u"B\nC"_s } << QString();
    QTest::newRow("JSONL: a line without a prompt")
        << u"{\"prompt\":\"A\"}\n{\"text\":\"B\"}\n"_s << true << QStringList()
        << u"q.txt line 2 holds no question: a JSON object with a \"prompt\" text"_s;
    QTest::newRow("JSONL: a line that is no JSON")
        << u"Why?\n"_s << true << QStringList()
        << u"q.txt line 1 holds no question: a JSON object with a \"prompt\" text"_s;
    QTest::newRow("JSONL: a prompt that is no text")
        << u"{\"prompt\":42}"_s << true << QStringList()
        << u"q.txt line 1 holds no question: a JSON object with a \"prompt\" text"_s;
    QTest::newRow("JSONL: an empty prompt")
        << u"{\"prompt\":\" \"}"_s << true << QStringList()
        << u"q.txt line 1 holds no question: a JSON object with a \"prompt\" text"_s;
}

void TestQuestionFile::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, jsonLines);
    QFETCH(QStringList, questions);
    QFETCH(QString, refusal);
    const Result<QStringList> read = QuestionFile::parse(text, jsonLines, u"q.txt"_s);
    QCOMPARE(read.has_value(), refusal.isEmpty());
    if (read) {
        QCOMPARE(*read, questions);
        return;
    }
    QCOMPARE(read.error().message(Failure::Language::English), refusal);
    // The window's words say the same in Chinese, naming the file.
    QVERIFY(read.error().message(Failure::Language::Chinese).startsWith(u"q.txt"_s));
    QVERIFY(read.error().message(Failure::Language::Chinese) != refusal);
}

// A file named .jsonl (in any case) is read as JSONL, any other as text; one that cannot be read
// says why in both languages.
void TestQuestionFile::read()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString jsonl = dir.filePath(u"prompts.JSONL"_s);
    QFile file(jsonl);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"prompt\":\"A\"}\n{\"prompt\":\"B\"}\n");
    file.close();
    QCOMPARE(QuestionFile::read(jsonl).value_or(QStringList()), (QStringList { u"A"_s, u"B"_s }));
    QVERIFY(QFile::copy(jsonl, dir.filePath(u"prompts.txt"_s)));
    QCOMPARE(QuestionFile::read(dir.filePath(u"prompts.txt"_s)).value_or(QStringList()),
        QStringList { u"{\"prompt\":\"A\"}\n{\"prompt\":\"B\"}"_s });

    const Result<QStringList> missing = QuestionFile::read(dir.filePath(u"none.txt"_s));
    QVERIFY(!missing);
    QVERIFY2(missing.error().message(Failure::Language::English).startsWith(u"cannot read "_s),
        qPrintable(missing.error().message(Failure::Language::English)));
    QVERIFY2(missing.error().message(Failure::Language::Chinese).startsWith(u"无法读取 "_s),
        qPrintable(missing.error().message(Failure::Language::Chinese)));
}

QTEST_GUILESS_MAIN(TestQuestionFile)
#include "tst_questionfile.moc"
