#include "window/infodialog.h"

#include "display/boundedplaintext.h"
#include "json/jsonwriter.h"
#include "records/recordbuilder.h"
#include "records/show.h"
#include "text/servertext.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

class TestInfoDialog : public QObject {
    Q_OBJECT

public:
    // The ways a user can leave the dialog; just Ok accepts, the other three reject.
    enum class Close { Ok, Cancel, Escape, WindowClose };
    Q_ENUM(Close)

private Q_SLOTS:
    void title_data();
    void title();
    void content_data();
    void content();
    void chineseSystemPrompt();
    void summary_data();
    void summary();
    void longSummary();
    void longLinesShownBounded();
    void modalCloses_data();
    void modalCloses();

private:
    static ordered_json loadFixture(const QString& name);
};

namespace {

// The dialog's widgets, looked up by the object names its layout gives them.
struct Widgets {
    // findChild searches by type and name and gives null when either doesn't match. The pointers
    // stay owned by the dialog, so a Widgets must not outlive it.
    explicit Widgets(const QDialog& dialog)
        : tabWidget(dialog.findChild<QTabWidget*>(u"tabWidget"_s))
        , tabSystem(dialog.findChild<QWidget*>(u"tab_system"_s))
        , showEditor(dialog.findChild<QTextEdit*>(u"model_show_editor"_s))
        , modelfileEditor(dialog.findChild<QPlainTextEdit*>(u"model_modelfile_editor"_s))
        , systemEditor(dialog.findChild<QTextEdit*>(u"model_system_editor"_s))
        , buttonBox(dialog.findChild<QDialogButtonBox*>(u"buttonBox"_s))
    {
    }
    // To be checked before any pointer is used: a widget renamed in the layout then fails the test
    // instead of crashing it.
    bool complete() const
    {
        return tabWidget && tabSystem && showEditor && modelfileEditor && systemEditor && buttonBox;
    }

    QTabWidget* tabWidget;
    QWidget* tabSystem;
    QTextEdit* showEditor;
    QPlainTextEdit* modelfileEditor;
    QTextEdit* systemEditor;
    QDialogButtonBox* buttonBox;
};

// The record of a fixture that makes one; the absent record (which the tests' checks then
// fail on) otherwise.
Show show(const ordered_json& object)
{
    return RecordBuilder::build<Show>(object).value_or(Show());
}

} // namespace

// Gives null JSON when the file can't be opened, which callers check for themselves, since QVERIFY
// can't end a test from a function that returns a value. A file that isn't JSON throws from parse.
ordered_json TestInfoDialog::loadFixture(const QString& name)
{
    QFile file(QDir(QStringLiteral(MORVANE_FIXTURES)).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ordered_json::parse(file.readAll().toStdString());
}

void TestInfoDialog::title_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("title");

    QTest::newRow("model name") << u"qwen2.5:0.5b"_s << u"模型信息：qwen2.5:0.5b"_s;
    QTest::newRow("empty model list") << QString() << u"模型信息："_s;
}

void TestInfoDialog::title()
{
    QFETCH(QString, model);
    QFETCH(QString, title);

    InfoDialog dialog;
    const Widgets ui(dialog);
    QVERIFY(ui.complete());
    // The state before any call, so that the checks below show what setModel changed.
    QCOMPARE(dialog.windowTitle(), u"Dialog"_s);
    QVERIFY(dialog.model.isEmpty());
    QCOMPARE(ui.tabWidget->currentIndex(), 0);

    dialog.setModel(model);
    QCOMPARE(dialog.model, model);
    QCOMPARE(dialog.windowTitle(), title);

    // The title names the model selected when the result arrived, whatever the record describes.
    const ordered_json object = loadFixture(u"show-llava-docs.json"_s);
    // Without this check a missing fixture would go unnoticed: show() would give the absent
    // record, and the title would still match.
    QVERIFY(!object.is_null());
    dialog.setModelShow(show(object));
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.model, model);
}

void TestInfoDialog::content_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QVariant>("system"); // replaces the fixture's "system" when valid
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<bool>("systemShown");

    QTest::newRow("llava, no system")
        << u"show-llava-docs.json"_s << QVariant() << QString() << false;
    QTest::newRow("qwen3 thinking, no system")
        << u"show-qwen3-thinking.json"_s << QVariant() << QString() << false;
    QTest::newRow("with system")
        << u"show-with-system.json"_s << QVariant()
        << u"You are Mario from super mario bros, acting as an assistant."_s << true;
    // QVariant(QString()) is valid although its string is null, so "system" is set to "" here; a
    // plain QVariant() leaves the fixture alone. A system prompt that is present but empty keeps
    // its tab.
    QTest::newRow("empty system keeps its page")
        << u"show-with-system.json"_s << QVariant(QString()) << QString() << true;
    QTest::newRow("system with line breaks")
        << u"show-with-system.json"_s << QVariant(u"第一行\n\n\tsecond line"_s)
        << u"第一行\n\n\tsecond line"_s << true;
}

void TestInfoDialog::content()
{
    QFETCH(QString, fixture);
    QFETCH(QVariant, system);
    QFETCH(QString, systemText);
    QFETCH(bool, systemShown);

    ordered_json object = loadFixture(fixture);
    QVERIFY(!object.is_null());
    if (system.isValid())
        object["system"] = system.toString().toStdString();
    const Show shown = show(object);

    InfoDialog dialog;
    const Widgets ui(dialog);
    QVERIFY(ui.complete());

    dialog.setModelShow(shown);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // A reply of more than a few pages goes in over several turns of the event loop.
    QTRY_COMPARE(ui.showEditor->toPlainText(), JsonWriter::indented(object));
    QCOMPARE(ui.modelfileEditor->toPlainText(),
        QString::fromStdString(object["modelfile"].get<std::string>()));
    QCOMPARE(ui.systemEditor->toPlainText(), systemText);
    // What the user sees: the tab itself, in the tab bar; the page is never removed.
    QCOMPARE(ui.tabWidget->isTabVisible(2), systemShown);
    QCOMPARE(ui.tabWidget->tabBar()->tabRect(2).isEmpty(), !systemShown);
    QCOMPARE(ui.tabWidget->count(), 3);
    QCOMPARE(ui.tabWidget->widget(2), ui.tabSystem);
    // Raw JSON and the model definition read in the fixed-width font.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(ui.showEditor->font(), fixed);
    QCOMPARE(ui.modelfileEditor->font(), fixed);
}

void TestInfoDialog::chineseSystemPrompt()
{
    ordered_json object = loadFixture(u"show-with-system.json"_s);
    QVERIFY(!object.is_null());
    object["system"] = u"你是一个乐于助人的助手。"_s.toStdString();

    InfoDialog dialog;
    const Widgets ui(dialog);
    QVERIFY(ui.complete());
    dialog.setModelShow(show(object));

    QCOMPARE(ui.systemEditor->toPlainText(), u"你是一个乐于助人的助手。"_s);
    const QString json = ui.showEditor->toPlainText();
    const QString escaped
        = uR"(\u4f60\u662f\u4e00\u4e2a\u4e50\u4e8e\u52a9\u4eba\u7684\u52a9\u624b\u3002)"_s;
    // Four spaces are one level of indentation; the comma is there because "system" isn't the
    // object's last key.
    QVERIFY(json.contains(u"    \"system\": \""_s + escaped + u"\","_s));
    QVERIFY(!json.contains(u"你"_s));
}

// Above the tabs, one line of what the details say of the model: parameters, quantization, context
// length, capabilities (in the window's words) and family, each where the reply has it.
void TestInfoDialog::summary_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("details"); // replaces the fixture's "details" when not empty
    QTest::addColumn<QString>("summary"); // empty: no summary shown

    QTest::newRow("llava")
        << u"show-llava-docs.json"_s << QByteArray()
        << u"参数: 8.0B · 量化: Q4_0 · 上下文长度: 8192 · 能力: 补全, 视觉 · 系列: llama"_s;
    QTest::newRow("qwen3")
        << u"show-qwen3-thinking.json"_s << QByteArray()
        << u"参数: 8.2B · 量化: Q4_K_M · 上下文长度: 40960 · 能力: 补全, 工具, 思考 · 系列: qwen3"_s;
    QTest::newRow("details only")
        << QString() << QByteArray(R"({"parameter_size":"3.2B","quantization_level":"Q4_K_M"})")
        << u"参数: 3.2B · 量化: Q4_K_M"_s;
    QTest::newRow("a family on two lines")
        << QString() << QByteArray(R"({"family":"llama\nqwen"})") << uR"(系列: llama\nqwen)"_s;
    QTest::newRow("nothing to say") << QString() << QByteArray(R"({"format":"gguf"})") << QString();
    QTest::newRow("no details") << QString() << QByteArray() << QString();
}

void TestInfoDialog::summary()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, details);
    QFETCH(QString, summary);

    ordered_json object
        = fixture.isEmpty() ? ordered_json { { "modelfile", "FROM x" } } : loadFixture(fixture);
    QVERIFY(!object.is_null());
    if (!details.isEmpty())
        object["details"] = ordered_json::parse(details.toStdString());

    InfoDialog dialog;
    const Widgets ui(dialog);
    QVERIFY(ui.complete());
    auto* label = dialog.findChild<QLabel*>(u"label_model_summary"_s);
    QVERIFY(label);
    dialog.setModelShow(show(object));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(label->text(), summary);
    QCOMPARE(label->isVisible(), !summary.isEmpty());
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // An addition above the tabs: the layout's own widgets keep their order below it.
    auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->indexOf(label), 0);
    QCOMPARE(layout->indexOf(ui.tabWidget), 1);
    QCOMPARE(layout->indexOf(ui.buttonBox), 2);
}

// A server's texts of a megabyte: the summary is one cut line, and the dialog as wide as before.
void TestInfoDialog::longSummary()
{
    ordered_json object = loadFixture(u"show-qwen3-thinking.json"_s);
    QVERIFY(!object.is_null());
    const std::string huge(1'000'000, 'f');
    object["details"]["family"] = huge;
    object["capabilities"] = ordered_json::array();
    for (int i = 0; i < 10'000; ++i)
        object["capabilities"].push_back(huge.substr(0, 50));

    InfoDialog plain;
    InfoDialog dialog;
    dialog.setModelShow(show(object));
    auto* label = dialog.findChild<QLabel*>(u"label_model_summary"_s);
    QVERIFY(label);
    QVERIFY(label->text().size() <= ServerText::lineChars);
    QVERIFY(label->text().endsWith(u"…"_s));
    QVERIFY(label->text().startsWith(u"参数: 8.2B · 量化: Q4_K_M · 上下文长度: 40960 · 能力: "_s));
    QCOMPARE(dialog.minimumSizeHint().width(), plain.minimumSizeHint().width());
}

// A Modelfile and a system prompt of one line of megabytes, without a break opportunity, as a
// hostile server sends them: each view shows every character, a line feed after each 8,192 of
// a line (Qt lays out a long line all at once whenever it is shown, and wraps one without spaces
// in time growing with the square of its length), and opens at its start as setPlainText leaves
// it, with nothing to undo.
void TestInfoDialog::longLinesShownBounded()
{
    ordered_json object = loadFixture(u"show-with-system.json"_s);
    QVERIFY(!object.is_null());
    const QString modelfile(2 << 20, u'x');
    const QString system = u"你好 "_s.repeated(100'000) + QString(20'000, u'y');
    object["modelfile"] = modelfile.toStdString();
    object["system"] = system.toStdString();

    InfoDialog dialog;
    const Widgets ui(dialog);
    QVERIFY(ui.complete());
    dialog.setModelShow(show(object));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QString json = JsonWriter::indented(object);
    QVERIFY(!BoundedPlainText::fits(json));
    QTRY_COMPARE(ui.showEditor->toPlainText(), BoundedPlainText::bounded(json));
    QTRY_COMPARE(ui.modelfileEditor->toPlainText(), BoundedPlainText::bounded(modelfile));
    QTRY_COMPARE(ui.systemEditor->toPlainText(), BoundedPlainText::bounded(system));
    QCOMPARE(ui.modelfileEditor->document()->blockCount(), 256);
    for (QAbstractScrollArea* view : std::initializer_list<QAbstractScrollArea*> {
             ui.showEditor, ui.modelfileEditor, ui.systemEditor })
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    QVERIFY(!ui.showEditor->document()->isUndoAvailable());
    QVERIFY(!ui.modelfileEditor->document()->isUndoAvailable());
    QVERIFY(!ui.systemEditor->document()->isUndoAvailable());
}

void TestInfoDialog::modalCloses_data()
{
    QTest::addColumn<Close>("close");
    QTest::addColumn<int>("result");

    QTest::newRow("Ok") << Close::Ok << int(QDialog::Accepted);
    QTest::newRow("Cancel") << Close::Cancel << int(QDialog::Rejected);
    QTest::newRow("Escape") << Close::Escape << int(QDialog::Rejected);
    QTest::newRow("window closed") << Close::WindowClose << int(QDialog::Rejected);
}

void TestInfoDialog::modalCloses()
{
    QFETCH(Close, close);
    QFETCH(int, result);

    const ordered_json object = loadFixture(u"show-with-system.json"_s);
    QVERIFY(!object.is_null());
    InfoDialog dialog;
    const Widgets ui(dialog);
    QVERIFY(ui.complete());
    dialog.setModel(u"mario:latest"_s);
    dialog.setModelShow(show(object));

    // exec() blocks until the dialog closes, so the closing is queued beforehand and runs inside
    // its event loop. The locals captured by reference are still alive then, as exec() hasn't
    // returned.
    QTimer::singleShot(0, this, [&] {
        // Whatever fails in here, the modal loop must end or the test would hang.
        auto endLoop = qScopeGuard([&] {
            // Also reached when the check below fails and leaves the lambda early. -1 is neither
            // Accepted (1) nor Rejected (0), so the comparison after exec() fails as well.
            if (dialog.isVisible())
                dialog.done(-1);
        });
        // Waits until the dialog is the active modal one, so that the click or key meets it as a
        // user's would.
        QTRY_COMPARE(qApp->activeModalWidget(), static_cast<QWidget*>(&dialog));
        switch (close) {
        case Close::Ok:
            ui.buttonBox->button(QDialogButtonBox::Ok)->click();
            break;
        case Close::Cancel:
            ui.buttonBox->button(QDialogButtonBox::Cancel)->click();
            break;
        case Close::Escape:
            QTest::keyClick(&dialog, Qt::Key_Escape);
            break;
        case Close::WindowClose:
            dialog.close();
            break;
        }
    });

    QCOMPARE(dialog.exec(), result);
    QVERIFY(!dialog.isVisible());
    // Closing must also release the modal state, or other windows would stay blocked.
    QCOMPARE(qApp->activeModalWidget(), nullptr);
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestInfoDialog)
#include "tst_infodialog.moc"
