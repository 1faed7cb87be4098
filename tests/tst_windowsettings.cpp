// The generation settings through the window (设置 → 生成参数…): what the dialog's fields add to
// the request body, what they refuse and why, the summary on the status bar, the model's own values
// as placeholders, a server that refuses a setting, and the settings kept with each answer in the
// history, put back and exported.

#include "windowharness.h"

#include "history/answerhistory.h"
#include "history/historyexport.h"
#include "settings/generationsettingstext.h"
#include "window/generationsettingsdialog.h"
#include "window/historydialog.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTreeView>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

namespace {

const QByteArray plainBody = R"({"model": "test-model", "prompt": "hi"})";

// An input of the dialog as a user makes it: "name=text" types into a spin box or a text box,
// picks the entry of that text in a combo box (types it into an editable one), or checks ("1")
// and unchecks ("0") a box.
void enter(QWidget* dialog, const QString& input)
{
    const qsizetype equals = input.indexOf(u'=');
    const QString name = input.left(equals);
    const QString text = input.mid(equals + 1);
    QWidget* widget = dialog->findChild<QWidget*>(name);
    if (!widget)
        qFatal("the settings dialog has no %s", qPrintable(name));
    if (auto* number = qobject_cast<QAbstractSpinBox*>(widget)) {
        number->clear();
        QTest::keyClicks(number, text);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        box->setPlainText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (combo->isEditable())
            combo->setCurrentText(text);
        else
            combo->setCurrentIndex(combo->findText(text));
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        check->setChecked(text == u"1"_s);
    } else {
        qFatal("%s is no input", qPrintable(name));
    }
}

} // namespace

class TestWindowSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void menuEntry();
    void bodyCarriesTheSettings_data();
    void bodyCarriesTheSettings();
    void refusedInTheDialog_data();
    void refusedInTheDialog();
    void resetAndSummary();
    void everyWayOfAskingCarriesThem();
    void placeholdersFromTheModel();
    void refusalByTheServer();
    void keptWithTheAnswer();
    void keepsItsWidth();

private:
    GenerationSettingsDialog* openDialog() const
    {
        s.window->findChild<QAction*>(u"action_generation_settings"_s)->trigger();
        auto* dialog = s.window->findChild<GenerationSettingsDialog*>();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    // Sends "hi" with 发送 and returns the body that the server received for it.
    QByteArray sendHi()
    {
        const qsizetype before = s.generated().size();
        s.textInput()->setPlainText(u"hi"_s);
        s.button(u"btn_send"_s)->click();
        if (!QTest::qWaitFor([&] { return s.generated().size() > before; }, 10000))
            return "(not sent)";
        if (!QTest::qWaitFor([&] { return !s.worker()->isRunning(); }, 10000))
            return "(still running)";
        return s.generated().last().body;
    }

    QLabel* summary() const { return s.widget<QLabel>(u"label_generation_settings"_s); }

    QAbstractItemModel* history() const { return s.window->findChild<AnswerHistory*>(); }

    Fixture s;
};

// "生成参数…" opens a dialog that leaves the window usable; "配置服务器" stays before it.
void TestWindowSettings::menuEntry()
{
    s.open();
    auto* menu = s.window->findChild<QMenu*>(u"menu"_s);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[0]->text(), u"配置服务器"_s);
    QCOMPARE(menu->actions()[1]->text(), u"生成参数…"_s);
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowTitle(), u"生成参数"_s);
    // Typing goes into the system prompt, and Tab goes down the fields as they are laid out.
    QCOMPARE(dialog->focusWidget()->objectName(), u"edit_system_prompt"_s);
    QStringList chain;
    for (QWidget* w = dialog->focusWidget()->nextInFocusChain(); chain.size() < 4;
         w = w->nextInFocusChain()) {
        // As Tab goes: a spin box's focus is its text's.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
            auto* number = qobject_cast<QAbstractSpinBox*>(w->parentWidget());
            chain.append(number ? number->objectName() : w->objectName());
        }
    }
    QCOMPARE(chain,
        (QStringList {
            u"check_temperature"_s, u"edit_temperature"_s, u"check_top_p"_s, u"edit_top_p"_s }));
    // Opened again, the same dialog, as it was left.
    enter(dialog, u"edit_seed=7"_s);
    dialog->close();
    QCOMPARE(openDialog(), dialog);
    QCOMPARE(dialog->findChild<QAbstractSpinBox*>(u"edit_seed"_s)->text(), u"7"_s);
    QVERIFY(dialog->findChild<QCheckBox*>(u"check_seed"_s)->isChecked());
    QVERIFY(s.window->generationSettings().options == nlohmann::ordered_json({ { "seed", 7 } }));
}

void TestWindowSettings::bodyCarriesTheSettings_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // the summary

    const auto row = [](const char* name, const QStringList& inputs, const QByteArray& members,
                         const QString& summary) {
        QTest::newRow(name) << inputs
                            << QByteArray(
                                   R"({"model": "test-model", "prompt": "hi")" + members + '}')
                            << summary;
    };
    row("nothing set", {}, "", QString());
    row("temperature", { u"edit_temperature=0.2"_s }, R"(, "options": {"temperature": 0.2})",
        u"温度 0.2"_s);
    row("the summary's example",
        { u"edit_temperature=0.2"_s, u"edit_seed=42"_s, u"edit_num_ctx=8192"_s,
            u"edit_system_prompt=Be brief."_s },
        R"(, "system": "Be brief.", "options": {"temperature": 0.2, "seed": 42, "num_ctx": 8192})",
        u"温度 0.2 · 种子 42 · 上下文 8192 · 系统提示词"_s);
    row("every option at its bounds, in the dialog's order",
        { u"edit_repeat_penalty=2"_s, u"edit_num_predict=-1"_s, u"edit_num_ctx=1048576"_s,
            u"edit_seed=-5"_s, u"edit_top_k=1000"_s, u"edit_top_p=0"_s, u"edit_temperature=2"_s },
        R"(, "options": {"temperature": 2, "top_p": 0, "top_k": 1000, "seed": -5, "num_ctx": 1048576, "num_predict": -1, "repeat_penalty": 2})",
        u"温度 2 · Top P 0 · Top K 1000 · 种子 -5 · 上下文 1048576 · 最大长度 -1 · 重复惩罚 2"_s);
    row("stop words, one a line, empty lines skipped", { u"edit_stop=<|end|>\n\nUser:"_s },
        R"(, "options": {"stop": ["<|end|>", "User:"]})", u"停止词"_s);
    row("unchecked: typed but not sent", { u"edit_top_k=40"_s, u"check_top_k=0"_s }, "", QString());
    row("think on", { u"comb_think=开启"_s }, R"(, "think": true)", u"思考 开启"_s);
    row("think off", { u"comb_think=关闭"_s }, R"(, "think": false)", u"思考 关闭"_s);
    row("think back to the default", { u"comb_think=关闭"_s, u"comb_think=默认"_s }, "", QString());
    row("format JSON", { u"comb_format=JSON"_s }, R"(, "format": "json")", u"格式 JSON"_s);
    row("format schema, typed: the schema chosen",
        { uR"(edit_format_schema={"type": "object", "required": ["a"]})"_s },
        R"(, "format": {"type": "object", "required": ["a"]})", u"格式 JSON Schema"_s);
    row("schema typed, then text chosen",
        { uR"(edit_format_schema={"type": "object"})"_s, u"comb_format=文本"_s }, "", QString());
    row("keep alive 5m", { u"comb_keep_alive=5m"_s }, R"(, "keep_alive": "5m")", u"保持加载 5m"_s);
    row("keep alive typed 1h30m", { u"comb_keep_alive=1h30m"_s }, R"(, "keep_alive": "1h30m")",
        u"保持加载 1h30m"_s);
    row("keep alive 0 unloads", { u"comb_keep_alive=0"_s }, R"(, "keep_alive": 0)",
        u"保持加载 0"_s);
    row("keep alive -1 keeps", { u"comb_keep_alive=-1"_s }, R"(, "keep_alive": -1)",
        u"保持加载 -1"_s);
    row("keep alive back to 默认", { u"comb_keep_alive=5m"_s, u"comb_keep_alive=默认"_s }, "",
        QString());
    row("all of them, in the body's order",
        { u"comb_keep_alive=1h"_s, u"comb_format=JSON"_s, u"comb_think=关闭"_s,
            u"edit_num_predict=128"_s, u"edit_system_prompt=s"_s },
        R"(, "system": "s", "think": false, "format": "json", "options": {"num_predict": 128}, "keep_alive": "1h")",
        u"最大长度 128 · 系统提示词 · 思考 关闭 · 格式 JSON · 保持加载 1h"_s);
    row("a system prompt of blanks is none", { u"edit_system_prompt=  \n "_s }, "", QString());
}

// Each input adds exactly its member, the summary beside the figures says them, and nothing set
// leaves the body as it always was.
void TestWindowSettings::bodyCarriesTheSettings()
{
    QFETCH(QStringList, inputs);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    s.open();
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    for (const QString& input : inputs)
        enter(dialog, input);
    QCOMPARE(sendHi(), body);
    QCOMPARE(GenerationSettingsText::summary(s.window->generationSettings()), expected);
    // The label says it whole, or its start where it is too long.
    const QString shown = summary()->text();
    QVERIFY2(shown == expected || (shown.endsWith(u'…') && expected.startsWith(shown.chopped(1))),
        qPrintable(shown));
    QCOMPARE(summary()->isVisible(), !expected.isEmpty());
    QCOMPARE(summary()->toolTip(), GenerationSettingsText::details(s.window->generationSettings()));
    QCOMPARE(dialog->settings(), s.window->generationSettings());
}

void TestWindowSettings::refusedInTheDialog_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("errorLabel");
    QTest::addColumn<QString>("reason");

    QTest::newRow("temperature above 2")
        << u"edit_temperature=2.5"_s << u"label_temperature_error"_s << u"须在 0 到 2 之间"_s;
    QTest::newRow("temperature not a number")
        << u"edit_temperature=warm"_s << u"label_temperature_error"_s
        << u"须为数字，在 0 到 2 之间"_s;
    QTest::newRow("top_p above 1")
        << u"edit_top_p=1.01"_s << u"label_top_p_error"_s << u"须在 0 到 1 之间"_s;
    QTest::newRow("top_k 0") << u"edit_top_k=0"_s << u"label_top_k_error"_s
                             << u"须在 1 到 1000 之间"_s;
    QTest::newRow("top_k not whole")
        << u"edit_top_k=1.5"_s << u"label_top_k_error"_s << u"须为整数，在 1 到 1000 之间"_s;
    QTest::newRow("seed not whole") << u"edit_seed=4.2"_s << u"label_seed_error"_s
                                    << u"须为整数，在 -2147483648 到 4294967295 之间"_s;
    QTest::newRow("num_ctx below 256")
        << u"edit_num_ctx=255"_s << u"label_num_ctx_error"_s << u"须在 256 到 1048576 之间"_s;
    QTest::newRow("num_ctx above the cap")
        << u"edit_num_ctx=1048577"_s << u"label_num_ctx_error"_s << u"须在 256 到 1048576 之间"_s;
    QTest::newRow("num_predict 0")
        << u"edit_num_predict=0"_s << u"label_num_predict_error"_s << u"须为 -1，或 1 到 1048576"_s;
    QTest::newRow("num_predict -2") << u"edit_num_predict=-2"_s << u"label_num_predict_error"_s
                                    << u"须为 -1，或 1 到 1048576"_s;
    QTest::newRow("repeat_penalty negative")
        << u"edit_repeat_penalty=-0.1"_s << u"label_repeat_penalty_error"_s
        << u"须在 0 到 2 之间"_s;
    QTest::newRow("schema not an object")
        << u"edit_format_schema=[1, 2]"_s << u"label_format_error"_s << u"须为 JSON 对象"_s;
    QTest::newRow("schema not JSON")
        << uR"(edit_format_schema={"type": )"_s << u"label_format_error"_s << u"须为 JSON 对象"_s;
    QTest::newRow("keep alive in words")
        << u"comb_keep_alive=5 minutes"_s << u"label_keep_alive_error"_s
        << u"须为时长，如 5m、1h30m，或秒数"_s;
    QTest::newRow("keep alive without a unit after a unit")
        << u"comb_keep_alive=1h30"_s << u"label_keep_alive_error"_s
        << u"须为时长，如 5m、1h30m，或秒数"_s;
}

// A value out of range says why beside its field, and is not sent; corrected, it is.
void TestWindowSettings::refusedInTheDialog()
{
    QFETCH(QString, input);
    QFETCH(QString, errorLabel);
    QFETCH(QString, reason);
    s.open();
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    enter(dialog, input);
    auto* error = dialog->findChild<QLabel*>(errorLabel);
    QVERIFY(error);
    QCOMPARE(error->text(), reason);
    QVERIFY(s.window->generationSettings().isDefault());
    QCOMPARE(sendHi(), plainBody);
    QVERIFY(!summary()->isVisible());

    // Emptied, the field is the model's own again and says nothing.
    const QString name = input.left(input.indexOf(u'='));
    enter(dialog, name + u'=');
    QCOMPARE(error->text(), QString());
    if (auto* use = dialog->findChild<QCheckBox*>(u"check_"_s + name.mid(5)))
        QVERIFY(!use->isChecked());

    // A number's box left with a refused text puts back what it held, here "not set".
    if (auto* number = dialog->findChild<QAbstractSpinBox*>(name)) {
        enter(dialog, input);
        QCOMPARE(error->text(), reason);
        QTest::keyClick(number, Qt::Key_Return);
        QCOMPARE(number->text(), number->specialValueText());
        QCOMPARE(error->text(), QString());
        QVERIFY(s.window->generationSettings().isDefault());
    }
}

// "恢复默认" clears every field and the summary with them; a long summary is cut to fit, its
// tooltip whole.
void TestWindowSettings::resetAndSummary()
{
    s.open();
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(!summary()->isVisible());
    for (const QString& input :
        { u"edit_temperature=0.7"_s, u"edit_top_p=0.9"_s, u"edit_top_k=40"_s,
            u"edit_seed=123456789"_s, u"edit_num_ctx=32768"_s, u"edit_num_predict=4096"_s,
            u"edit_repeat_penalty=1.1"_s, u"edit_stop=END"_s, u"edit_system_prompt=Be brief."_s,
            u"comb_think=开启"_s, u"comb_format=JSON"_s, u"comb_keep_alive=10m"_s })
        enter(dialog, input);
    const GenerationSettings all = s.window->generationSettings();
    QCOMPARE(GenerationSettingsText::summaryItems(all).size(), 12);
    QVERIFY(summary()->isVisible());
    QVERIFY(summary()->text().endsWith(u'…'));
    QVERIFY(summary()->sizeHint().width() <= 400);
    QCOMPARE(summary()->toolTip(), GenerationSettingsText::details(all));
    QVERIFY(summary()->toolTip().contains(u"保持加载: 10m"_s));

    dialog->findChild<QPushButton*>(u"btn_reset_defaults"_s)->click();
    QVERIFY(s.window->generationSettings().isDefault());
    QVERIFY(!summary()->isVisible());
    auto* temperature = dialog->findChild<QAbstractSpinBox*>(u"edit_temperature"_s);
    QVERIFY(temperature->specialValueText().startsWith(u"默认"_s));
    QCOMPARE(temperature->text(), temperature->specialValueText());
    QVERIFY(!dialog->findChild<QCheckBox*>(u"check_temperature"_s)->isChecked());
    QCOMPARE(dialog->findChild<QPlainTextEdit*>(u"edit_system_prompt"_s)->toPlainText(), QString());
    QCOMPARE(dialog->findChild<QComboBox*>(u"comb_think"_s)->currentText(), u"默认"_s);
    QCOMPARE(dialog->findChild<QComboBox*>(u"comb_format"_s)->currentText(), u"文本"_s);
    QCOMPARE(dialog->findChild<QComboBox*>(u"comb_keep_alive"_s)->currentText(), u"默认"_s);
    QCOMPARE(sendHi(), plainBody);

    // Up and Down step a number from the one typed, by 0.05 for the temperature; num_predict
    // goes from 1 to -1 and back, past the 0 it does not take. What the steps give is sent.
    enter(dialog, u"edit_temperature=0.7"_s);
    QTest::keyClick(temperature, Qt::Key_Up);
    QTest::keyClick(temperature, Qt::Key_Up);
    QCOMPARE(temperature->text(), u"0.8"_s);
    auto* predict = dialog->findChild<QAbstractSpinBox*>(u"edit_num_predict"_s);
    enter(dialog, u"edit_num_predict=1"_s);
    QTest::keyClick(predict, Qt::Key_Down);
    QCOMPARE(predict->text(), u"-1"_s);
    QTest::keyClick(predict, Qt::Key_Up);
    QCOMPARE(predict->text(), u"1"_s);
    QVERIFY(s.window->generationSettings().options
        == nlohmann::ordered_json({ { "temperature", 0.8 }, { "num_predict", 1 } }));
    // Below its range a number is not set again.
    QTest::keyClick(predict, Qt::Key_Down);
    QTest::keyClick(predict, Qt::Key_Down);
    QCOMPARE(predict->text(), predict->specialValueText());
    QVERIFY(!dialog->findChild<QCheckBox*>(u"check_num_predict"_s)->isChecked());
    QVERIFY(s.window->generationSettings().options
        == nlohmann::ordered_json({ { "temperature", 0.8 } }));
}

// The greeting, a sample question, a quick action and the clipboard watcher all pass the same
// way, so all go with the settings.
void TestWindowSettings::everyWayOfAskingCarriesThem()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
    s.open();
    // Set before the model list comes, which brings the greeting.
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    enter(dialog, u"edit_seed=42"_s);
    const QByteArray member = R"(, "options": {"seed": 42}})";
    QTRY_COMPARE_WITH_TIMEOUT(s.generated().size(), 1, 10000);
    QVERIFY(s.generated()[0].body.endsWith(member));
    QTRY_VERIFY_WITH_TIMEOUT(!s.worker()->isRunning(), 10000);

    const auto asked = [&](const std::function<void()>& ask) {
        const qsizetype before = s.generated().size();
        ask();
        return QTest::qWaitFor([&] { return s.generated().size() > before; }, 10000)
            && QTest::qWaitFor([&] { return !s.worker()->isRunning(); }, 10000)
            && s.generated().last().body.endsWith(member);
    };
    QVERIFY(asked([&] { s.button(u"btn_random"_s)->click(); }));
    QVERIFY(asked([&] { s.button(u"btn_simple"_s)->click(); }));
    s.clipboardAction()->setCurrentIndex(1);
    QVERIFY(asked([] { QGuiApplication::clipboard()->setText(u"copied"_s); }));
}

// The model's own values are the placeholders of what is left unset, from its details, asked
// when the dialog opens and again when the model changes; the details dialog does not open.
void TestWindowSettings::placeholdersFromTheModel()
{
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList({ { u"qwen3"_s, 10 }, { u"mario"_s, 20 } })));
    s.fake->routeWhen(
        "POST", "/api/show",
        [](const FakeOllama::Request& request) { return request.body.contains("mario"); },
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-with-system.json"_s)));
    s.fake->route("POST", "/api/show",
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-qwen3-thinking.json"_s)));
    Responder responder;
    s.open();
    QTRY_COMPARE_WITH_TIMEOUT(s.models()->count(), 2, 10000);
    QCOMPARE(qwen_model.get(), u"qwen3"_s);
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    // Shown while the option is not set.
    const auto placeholder = [&](const QString& key) {
        auto* number = dialog->findChild<QAbstractSpinBox*>(u"edit_"_s + key);
        return number->text() == number->specialValueText() ? number->text() : u"(set)"_s;
    };
    auto* system = dialog->findChild<QPlainTextEdit*>(u"edit_system_prompt"_s);
    auto* stop = dialog->findChild<QPlainTextEdit*>(u"edit_stop"_s);
    QTRY_COMPARE(placeholder(u"temperature"_s), u"默认 (0.6)"_s);
    QCOMPARE(placeholder(u"top_k"_s), u"默认 (20)"_s);
    QCOMPARE(placeholder(u"top_p"_s), u"默认 (0.95)"_s);
    QCOMPARE(placeholder(u"repeat_penalty"_s), u"默认 (1)"_s);
    QCOMPARE(placeholder(u"num_ctx"_s), u"默认"_s);
    QCOMPARE(stop->placeholderText(), u"<|im_start|>\n<|im_end|>"_s);
    QCOMPARE(system->placeholderText(), QString());

    // What is being typed stays when the model's own values change under it.
    enter(dialog, u"edit_top_p=warm"_s);
    s.models()->setCurrentText(u"mario"_s);
    QTRY_COMPARE(system->placeholderText(),
        u"You are Mario from super mario bros, acting as an assistant."_s);
    QCOMPARE(placeholder(u"num_ctx"_s), u"默认 (4096)"_s);
    QCOMPARE(placeholder(u"temperature"_s), u"默认 (1)"_s);
    QCOMPARE(placeholder(u"top_k"_s), u"默认"_s);
    QCOMPARE(dialog->findChild<QAbstractSpinBox*>(u"edit_top_p"_s)->text(), u"warm"_s);
    QCOMPARE(
        dialog->findChild<QLabel*>(u"label_top_p_error"_s)->text(), u"须为数字，在 0 到 1 之间"_s);
    QCOMPARE(stop->placeholderText(), u"<|start_header_id|>\n<|end_header_id|>\n<|eot_id|>"_s);
    // Placeholders only: nothing is set by them.
    QVERIFY(s.window->generationSettings().isDefault());
    // Steps from an option not set start at the model's own value.
    QTest::keyClick(dialog->findChild<QAbstractSpinBox*>(u"edit_temperature"_s), Qt::Key_Down);
    QCOMPARE(placeholder(u"temperature"_s), u"(set)"_s);
    QVERIFY(s.window->generationSettings().options
        == nlohmann::ordered_json({ { "temperature", 0.95 } }));
    QVERIFY(s.queriesPerformed());
    QCOMPARE(responder.dialogs, QStringList());
}

// A server that refuses a setting says so in its own words on the status bar, as for any failed
// request; the settings stay for the next question.
void TestWindowSettings::refusalByTheServer()
{
    s.fake->route("POST", "/api/generate",
        FakeOllama::Reply::json(FakeOllama::fixture(u"error-think-unsupported.json"_s), 400));
    s.open();
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    enter(dialog, u"comb_think=开启"_s);
    QCOMPARE(sendHi(), QByteArray(R"({"model": "test-model", "prompt": "hi", "think": true})"));
    QTRY_VERIFY(s.status().startsWith(u"Ollama API: "_s));
    QVERIFY2(
        s.status().contains(uR"("llama3.2" does not support thinking)"_s), qPrintable(s.status()));
    // The answer says why too, below the status: the status bar may be out of sight.
    QCOMPARE(s.rawOutput()->toPlainText(),
        u"请求失败，状态码: 400\n"_s + uR"("llama3.2" does not support thinking)"_s);
    QVERIFY(s.window->generationSettings().think == std::optional(true));
    QCOMPARE(dialog->findChild<QComboBox*>(u"comb_think"_s)->currentText(), u"开启"_s);
    QCOMPARE(summary()->text(), u"思考 开启"_s);

    s.fake->route("POST", "/api/generate",
        FakeOllama::Reply::json(FakeOllama::fixture(u"error-think-invalid-value.json"_s), 400));
    QCOMPARE(sendHi(), QByteArray(R"({"model": "test-model", "prompt": "hi", "think": true})"));
    QTRY_VERIFY(s.status().contains(u"invalid think value"_s));
    QCOMPARE(summary()->text(), u"思考 开启"_s);
}

// Each answer keeps the settings it was asked with: the history dialog says them, the put-back
// shows them, "使用这些参数" makes them current (in the dialog too), and the export writes them
// under the answer's heading.
void TestWindowSettings::keptWithTheAnswer()
{
    // A model on the server to put answers back to; its greeting is the oldest entry.
    s.fake->route(
        "GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"test-model"_s, 10 } })));
    s.open();
    QTRY_VERIFY_WITH_TIMEOUT(history() && history()->rowCount() == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!s.worker()->isRunning(), 10000);
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    enter(dialog, u"edit_temperature=0.2"_s);
    enter(dialog, u"edit_seed=42"_s);
    const GenerationSettings asked = s.window->generationSettings();
    QVERIFY(sendHi().endsWith(R"(, "options": {"temperature": 0.2, "seed": 42}})"));
    QTRY_COMPARE(history()->rowCount(), 2);
    dialog->findChild<QPushButton*>(u"btn_reset_defaults"_s)->click();
    QCOMPARE(sendHi(), plainBody);
    QTRY_COMPARE(history()->rowCount(), 3);
    auto* entries = qobject_cast<AnswerHistory*>(history());
    QCOMPARE(entries->entry(1).settings, asked);
    QVERIFY(entries->entry(0).settings.isDefault());

    s.window->findChild<QAction*>(u"action_answer_history"_s)->trigger();
    auto* historyDialog = s.window->findChild<HistoryDialog*>();
    QVERIFY(historyDialog && historyDialog->isVisible());
    auto* view = historyDialog->findChild<QTreeView*>(u"view_history"_s);
    auto* line = historyDialog->findChild<QLabel*>(u"label_history_settings"_s);
    view->setCurrentIndex(view->model()->index(1, 0));
    QCOMPARE(line->text(), u"参数: 温度 0.2 · 种子 42"_s);
    QVERIFY(line->isVisible());
    QCOMPARE(line->toolTip(), GenerationSettingsText::details(asked));
    view->setCurrentIndex(view->model()->index(0, 0));
    QVERIFY(!line->isVisible());

    // Put back: the status bar says them; the current settings stay until they are taken.
    view->setCurrentIndex(view->model()->index(1, 0));
    historyDialog->findChild<QPushButton*>(u"btn_history_restore"_s)->click();
    QVERIFY2(s.status().endsWith(u" · 参数: 温度 0.2 · 种子 42"_s), qPrintable(s.status()));
    QVERIFY(s.window->generationSettings().isDefault());
    historyDialog->findChild<QPushButton*>(u"btn_use_settings"_s)->click();
    QCOMPARE(s.window->generationSettings(), asked);
    QCOMPARE(dialog->settings(), asked);
    QCOMPARE(dialog->findChild<QAbstractSpinBox*>(u"edit_temperature"_s)->text(), u"0.2"_s);
    QVERIFY(dialog->findChild<QCheckBox*>(u"check_seed"_s)->isChecked());
    QCOMPARE(summary()->text(), u"温度 0.2 · 种子 42"_s);
    QVERIFY(sendHi().endsWith(R"(, "options": {"temperature": 0.2, "seed": 42}})"));
    QTRY_COMPARE(history()->rowCount(), 4);

    // The newest without settings: taking its settings clears them.
    view->setCurrentIndex(view->model()->index(1, 0));
    historyDialog->findChild<QPushButton*>(u"btn_use_settings"_s)->click();
    QVERIFY(s.window->generationSettings().isDefault());
    QVERIFY(!summary()->isVisible());

    // The export: the summary line under the heading of the answer that had settings only.
    const QString text = HistoryExport::markdown(
        { entries->turns(1), entries->turns(2) }, GenerationSettingsText::line);
    const QString server = u"服务器: "_s + s.fake->url();
    QVERIFY(!text.section(u"\n## "_s, 1, 1).contains(u"参数"_s));
    QVERIFY2(text.section(u"\n## "_s, 2, 2)
                 .contains(u"\n\n参数: 温度 0.2 · 种子 42\n\n"_s + server + u"\n\n> hi\n"_s),
        qPrintable(text));
    QCOMPARE(text.count(u"参数: "_s), 1);
}

// The dialog keeps its width as its texts change: a system prompt of one long line wraps in its
// box, and a reason that comes beside a field (a refused value, a model that cannot think) wraps
// in its column.
void TestWindowSettings::keepsItsWidth()
{
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList({ { u"m"_s, 10 } })));
    const auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    FakeOllama::Reply cannotThink;
    cannotThink.waitFor(gate);
    cannotThink.steps
        += FakeOllama::Reply::json(FakeOllama::fixture(u"show-with-system.json"_s)).steps;
    s.fake->route("POST", "/api/show", cannotThink);
    const auto release = qScopeGuard([&] { gate->open = true; });
    s.open();
    QTRY_COMPARE(s.models()->count(), 1);
    GenerationSettingsDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    const int width = dialog->width();
    const auto settled = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };

    auto* system = dialog->findChild<QPlainTextEdit*>(u"edit_system_prompt"_s);
    system->setFocus();
    const QString line = u"You are a helpful assistant. "_s.repeated(69).left(2000);
    QTest::keyClicks(system, line);
    settled();
    QCOMPARE(dialog->width(), width);
    QCOMPARE(s.window->generationSettings().system, line);

    enter(dialog, u"edit_num_predict=abc"_s);
    settled();
    QVERIFY(!dialog->findChild<QLabel*>(u"label_num_predict_error"_s)->text().isEmpty());
    QCOMPARE(dialog->width(), width);

    gate->open = true;
    QTRY_VERIFY(!dialog->findChild<QLabel*>(u"label_think_support"_s)->text().isEmpty());
    settled();
    QCOMPARE(dialog->width(), width);
}

QTEST_MAIN(TestWindowSettings)
#include "tst_windowsettings.moc"
