// The "parameters" text of a model's details as the settings' placeholders read it: keys and
// values as Ollama writes them, a key on several lines, and a reply that repeats one key
// hundreds of thousands of times.

#include "records/modelparameters.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Values = QHash<QString, QString>;

class TestModelParameters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void repeatedKeyKeepsItsFirstValues();
    void manyDistinctKeys();
};

void TestModelParameters::read_data()
{
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<Values>("values");

    QTest::newRow("Ollama's columns")
        << u"num_ctx                        4096\ntemperature                    1\n"
           u"stop                           \"<|start_header_id|>\"\n"
           u"stop                           \"<|eot_id|>\""_s
        << Values { { u"num_ctx"_s, u"4096"_s }, { u"temperature"_s, u"1"_s },
               { u"stop"_s, u"<|start_header_id|>\n<|eot_id|>"_s } };
    QTest::newRow("Go's quoting unquoted")
        << u"stop \"a\\nb\\t\\\"c\\\"\""_s << Values { { u"stop"_s, u"a\nb\t\"c\""_s } };
    QTest::newRow("a quote JSON does not read stays")
        << u"stop \"\\x41\""_s << Values { { u"stop"_s, u"\"\\x41\""_s } };
    QTest::newRow("blank lines, a key alone and CRLF skipped or trimmed")
        << u"\n  \nnum_keep\r\n\ttop_k   20  \r\n"_s << Values { { u"top_k"_s, u"20"_s } };
    QTest::newRow("an empty first value gives way to the next")
        << u"stop \"\"\nstop x"_s << Values { { u"stop"_s, u"x"_s } };
    QTest::newRow("nothing") << QString() << Values {};
}

void TestModelParameters::read()
{
    QFETCH(QString, parameters);
    QFETCH(Values, values);

    QCOMPARE(ModelParameters::read(parameters), values);
}

// A placeholder shows a few values of a key: of 300,000 lines of one key only the first
// maxValues are kept, in their order, and the keys around them are read as usual.
void TestModelParameters::repeatedKeyKeepsItsFirstValues()
{
    QString parameters = u"temperature 0.6\n"_s;
    for (int i = 0; i < 300'000; ++i)
        parameters += u"stop \"w"_s + QString::number(i) + u"\"\n"_s;
    parameters += u"top_k 20"_s;

    const Values values = ModelParameters::read(parameters);
    QStringList first;
    for (qsizetype i = 0; i < ModelParameters::maxValues; ++i)
        first.append(u"w"_s + QString::number(i));
    QCOMPARE(values.value(u"stop"_s), first.join(u'\n'));
    QCOMPARE(values.value(u"temperature"_s), u"0.6"_s);
    QCOMPARE(values.value(u"top_k"_s), u"20"_s);
    QCOMPARE(values.size(), 3);
}

// The bound is per key: each of 300,000 keys keeps its value.
void TestModelParameters::manyDistinctKeys()
{
    QString parameters;
    for (int i = 0; i < 300'000; ++i)
        parameters += u"key"_s + QString::number(i) + u" "_s + QString::number(i) + u'\n';

    const Values values = ModelParameters::read(parameters);
    QCOMPARE(values.size(), 300'000);
    QCOMPARE(values.value(u"key0"_s), u"0"_s);
    QCOMPARE(values.value(u"key299999"_s), u"299999"_s);
}

QTEST_MAIN(TestModelParameters)
#include "tst_modelparameters.moc"
