// The generation settings in the window's words: each option's label and the values it takes,
// the one-line summary with its "参数: " line, and the tooltip's details.

#include "settings/generationsettingstext.h"

#include <QTest>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

// Pins the exact Chinese wording that the settings are shown in. Labels and ranges are read from
// the rules of GenerationSettings, while the summary tests build whole settings and check four
// renderings of each: the list of items, the items joined, the prefixed line and the multi-line
// details. The renderings must agree with one another, so a change of wording or order in one
// usually has to be made in the expected texts of the others.
class TestGenerationSettingsText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labels();
    void ranges_data();
    void ranges();
    void summary_data();
    void summary();
};

// The dialog's label of each option, in the dialog's order.
void TestGenerationSettingsText::labels()
{
    // Collected by walking rules(), so the order of the rules is tested along with the words, and
    // a new rule fails here until its label is added.
    QStringList labels;
    for (const GenerationSettings::Rule& rule : GenerationSettings::rules())
        labels.append(GenerationSettingsText::label(rule));
    QCOMPARE(labels,
        (QStringList { u"温度"_s, u"Top P"_s, u"Top K"_s, u"种子"_s, u"上下文长度"_s,
            u"最大生成长度"_s, u"重复惩罚"_s, u"停止词"_s }));
}

// The dialog's wording of the values taken: whole numbers written out, -1 named.
void TestGenerationSettingsText::ranges_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("range");
    QTest::newRow("temperature") << "temperature"_ba << u"0 到 2"_s;
    // From -2^31 to 2^32 - 1, which covers signed and unsigned 32-bit seeds; digits are written in
    // full, without an exponent.
    QTest::newRow("seed") << "seed"_ba << u"-2147483648 到 4294967295"_s;
    QTest::newRow("num_ctx") << "num_ctx"_ba << u"256 到 1048576"_s;
    QTest::newRow("num_predict") << "num_predict"_ba << u"-1，或 1 到 1048576"_s;
    QTest::newRow("stop") << "stop"_ba << u"每行一个，不能为空"_s;
}

void TestGenerationSettingsText::ranges()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, range);
    // The keys in the table must be known options, because rule() returns null for others and the
    // result is dereferenced here.
    QCOMPARE(GenerationSettingsText::range(*GenerationSettings::rule(key.toStdString())), range);
}

void TestGenerationSettingsText::summary_data()
{
    QTest::addColumn<GenerationSettings>("settings");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("details");

    // Builds settings inside one expression, so a row can stream them; the generic parameter lets
    // each row pass its own lambda.
    const auto with = [](auto change) {
        GenerationSettings settings;
        change(settings);
        return settings;
    };
    QTest::newRow("nothing set") << GenerationSettings() << QString() << QString();
    // The system prompt comes last in the summary but first in the details. The summary also
    // shortens 上下文长度 to 上下文, while the details add the option's key.
    QTest::newRow("options, then the system prompt")
        << with([](auto& s) {
               s.system = u"你是猫"_s;
               s.setOption("temperature", 0.2);
               s.setOption("seed", 42);
               s.setOption("num_ctx", 8192);
           })
        << u"温度 0.2 · 种子 42 · 上下文 8192 · 系统提示词"_s
        << u"系统提示词: 你是猫\n温度 (temperature): 0.2\n种子 (seed): 42\n"
           "上下文长度 (num_ctx): 8192"_s;
    // keep_alive is assigned first yet listed last, so the order comes from the text code, not
    // from the assignments. mirostat has no rule and appears under its key. Thinking set to false
    // is still shown, unlike thinking left unset.
    QTest::newRow("stop words, an unknown option, think, format, keep_alive")
        << with([](auto& s) {
               s.keepAlive = u"5m"_s;
               s.format = "json";
               s.think = false;
               s.setOption("stop", ordered_json::array({ "a", "b" }));
               s.setOption("mirostat", 1);
           })
        << u"停止词 · mirostat 1 · 思考 关闭 · 格式 JSON · 保持加载 5m"_s
        << u"停止词 (stop): [\"a\",\"b\"]\nmirostat: 1\n思考: 关闭\n输出格式: JSON\n保持加载: 5m"_s;
    // The summary only names the kind of format; the details append the schema as compact JSON. -1
    // stays a number in both.
    QTest::newRow("a schema, thinking on, no limit")
        << with([](auto& s) {
               s.format = *GenerationSettings::parseSchema(u"{\"type\": \"object\"}"_s);
               s.think = true;
               s.setOption("num_predict", -1);
           })
        << u"最大长度 -1 · 思考 开启 · 格式 JSON Schema"_s
        << u"最大生成长度 (num_predict): -1\n思考: 开启\n输出格式: JSON Schema {\"type\":\"object\"}"_s;
    // A long system prompt is one line in the tooltip, cut.
    QTest::newRow("a long system prompt")
        << with([](auto& s) { s.system = u"第一行\n"_s + QString(300, u'猫'); }) << u"系统提示词"_s
        << u"系统提示词: 第一行 "_s + QString(196, u'猫') + u'…';
}

void TestGenerationSettingsText::summary()
{
    QFETCH(GenerationSettings, settings);
    QFETCH(QString, summary);
    QFETCH(QString, details);
    QCOMPARE(GenerationSettingsText::summary(settings), summary);
    QCOMPARE(GenerationSettingsText::summaryItems(settings).join(u" · "_s), summary);
    // With nothing set the line is empty, not a prefix with nothing behind it.
    QCOMPARE(GenerationSettingsText::line(settings),
        summary.isEmpty() ? QString() : u"参数: "_s + summary);
    // For the long prompt of 304 characters, the line feed turns into a space and 4 + 196 = 200
    // characters remain before the ellipsis.
    QCOMPARE(GenerationSettingsText::details(settings), details);
}

QTEST_GUILESS_MAIN(TestGenerationSettingsText)
#include "tst_generationsettingstext.moc"
