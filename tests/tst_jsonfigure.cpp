// Bytes, counts and durations as the server writes them: whole numbers from 0 to 2^53 are
// figures, anything else is not known, whatever JSON type the parser gives it.

#include "json/jsonfigure.h"

#include <nlohmann/json.hpp>

#include <QtTest>

class TestJsonFigure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void of_data()
    {
        // Figures are never negative, so -1 can stand for an empty result without clashing with a
        // real one.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("figure"); // -1: not known
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        // Above 2^32 (4294967296), so a figure held in 32 bits would lose it.
        QTest::newRow("a model's size") << QByteArray("4683075271") << qint64(4683075271);
        QTest::newRow("2^53") << QByteArray("9007199254740992") << JsonFigure::max;
        // The parser keeps this as an integer, so the excess of one is visible. As a double it
        // would round to 2^53 and pass the bound.
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << qint64(-1);
        QTest::newRow("beyond qint64, unsigned")
            << QByteArray("18446744073709551615") << qint64(-1);
        QTest::newRow("negative") << QByteArray("-1") << qint64(-1);
        QTest::newRow("the most negative qint64")
            << QByteArray("-9223372036854775808") << qint64(-1);
        // A number with an exponent is parsed as floating point, so this reaches the conversion as
        // the double 1000.0 and must still count as whole.
        QTest::newRow("whole, in exponent form") << QByteArray("1e3") << qint64(1000);
        QTest::newRow("fractional") << QByteArray("2.5") << qint64(-1);
        QTest::newRow("1e18") << QByteArray("1e18") << qint64(-1);
        QTest::newRow("1e300") << QByteArray("1e300") << qint64(-1);
        QTest::newRow("negative zero") << QByteArray("-0.0") << qint64(0);
        QTest::newRow("a string of digits") << QByteArray(R"("12")") << qint64(-1);
        QTest::newRow("null") << QByteArray("null") << qint64(-1);
        QTest::newRow("true") << QByteArray("true") << qint64(-1);
    }
    void of()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, figure);
        // json and ordered_json are different C++ types, so the row is read both ways; value_or
        // turns an empty result into the table's -1.
        QCOMPARE(JsonFigure::of(nlohmann::json::parse(json.toStdString())).value_or(-1), figure);
        QCOMPARE(
            JsonFigure::of(nlohmann::ordered_json::parse(json.toStdString())).value_or(-1), figure);
    }

    void ofDouble_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("figure");
        // JSON has no spelling for infinity or NaN, so these rows go to the double overload
        // directly and not through a parser.
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << qint64(-1);
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << qint64(-1);
        QTest::newRow("2^53") << double(JsonFigure::max) << JsonFigure::max;
        // 2^54 is exact as a double and has no fraction, so the upper bound alone must refuse it.
        QTest::newRow("2^54") << 2.0 * double(JsonFigure::max) << qint64(-1);
    }
    void ofDouble()
    {
        QFETCH(double, value);
        QFETCH(qint64, figure);
        QCOMPARE(JsonFigure::of(value).value_or(-1), figure);
    }
};

QTEST_GUILESS_MAIN(TestJsonFigure)
#include "tst_jsonfigure.moc"
