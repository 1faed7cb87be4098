// What the models can do, as the window learns it: from a newer server's model list or from each
// model's details, asked one at a time after the list and at most ModelCapabilities::maxAsked of
// them; a model that only embeds is listed but not offered for asking (model box, comparison),
// and the model greeted is the smallest that answers; the settings dialog marks 思考 for a model
// that cannot think.

#include "windowharness.h"

#include "compare/comparewindow.h"
#include "window/generationsettingsdialog.h"
#include "window/modelbox.h"
#include "window/modelcapabilities.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QStandardItemModel>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

namespace {

const QString embedder = u"nomic-embed-text:latest"_s;

// The details of each model as Ollama gives them: the embedding model's own, a thinking model's
// for the rest.
void serveDetails(FakeOllama& fake)
{
    fake.routeWhen(
        "POST", "/api/show",
        [](const FakeOllama::Request& request) { return request.body.contains("nomic-embed"); },
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-embedding.json"_s)));
    fake.routeWhen(
        "POST", "/api/show",
        [](const FakeOllama::Request& request) { return request.body.contains("llama3.2"); },
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-with-system.json"_s)));
    fake.route("POST", "/api/show",
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-qwen3-thinking.json"_s)));
}

QString modelOf(const FakeOllama::Request& request)
{
    return bodyOf(request).value(u"model"_s).toString();
}

} // namespace

class TestWindowCapabilities : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void embeddingModelIsNotOffered_data();
    void embeddingModelIsNotOffered();
    void detailsAskedOneAtATime();
    void detailsAskedOfBoundedList();
    void thinkingMarkedInTheSettings();

private:
    Fixture s;
};

// The smallest model only embeds: it is listed, cannot be chosen, says why, and the next
// smallest is greeted; the comparison lists it unchecked and not to be checked.
void TestWindowCapabilities::embeddingModelIsNotOffered_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("detailsAsked");
    QTest::newRow("the list says (newer servers)")
        << FakeOllama::fixture(u"tags-v0.30.json"_s) << 0;
    // As older servers list them: no capabilities; the two smallest are asked before the greeting.
    QTest::newRow("the model's details say") << modelList({ { u"qwen3:8b"_s, 5225388164 },
        { u"llama3.2:latest"_s, 2019393189 }, { embedder, 274302450 } })
                                             << 3;
}

void TestWindowCapabilities::embeddingModelIsNotOffered()
{
    QFETCH(QByteArray, list);
    QFETCH(int, detailsAsked);
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(list));
    serveDetails(*s.fake);
    s.open();
    QTRY_COMPARE(s.generated().size(), 1);
    QCOMPARE(modelOf(s.generated()[0]), u"llama3.2:latest"_s);
    QCOMPARE(ModelBox::current(s.models()), u"llama3.2:latest"_s);

    const int index = s.models()->findData(embedder);
    QVERIFY(index >= 0);
    QTRY_VERIFY(!qobject_cast<QStandardItemModel*>(s.models()->model())->item(index)->isEnabled());
    QVERIFY(s.models()
                ->itemData(index, Qt::ToolTipRole)
                .toString()
                .endsWith(u"\n仅支持嵌入（embedding），不能用于提问"_s));
    QVERIFY(s.queriesPerformed());
    QCOMPARE(s.fake->requests("/api/show").size(), detailsAsked);
    if (detailsAsked > 0) {
        // Smallest first.
        QCOMPARE(modelOf(s.fake->requests("/api/show")[0]), embedder);
        QCOMPARE(modelOf(s.fake->requests("/api/show")[1]), u"llama3.2:latest"_s);
    }

    s.widget<QAction>(u"action_compare_models"_s)->trigger();
    auto* compare = s.window->findChild<CompareWindow*>();
    QVERIFY(compare);
    auto* compared = compare->findChild<QListWidget*>(u"list_compare_models"_s);
    compare->findChild<QPushButton*>(u"btn_compare_select_all"_s)->click();
    QListWidgetItem* entry = nullptr;
    for (int i = 0; i < compared->count(); ++i) {
        if (compared->item(i)->text().startsWith(embedder))
            entry = compared->item(i);
    }
    QVERIFY(entry);
    QVERIFY(!(entry->flags() & Qt::ItemIsEnabled));
    QCOMPARE(entry->checkState(), Qt::Unchecked);
    QVERIFY(entry->toolTip().endsWith(u"仅支持嵌入（embedding），不能用于提问"_s));
}

// The details go one at a time: a check of the server asked meanwhile waits behind one of them,
// not behind all.
void TestWindowCapabilities::detailsAskedOneAtATime()
{
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(
            modelList({ { u"a:1b"_s, 1 }, { u"b:1b"_s, 2 }, { u"c:1b"_s, 3 } })));
    const auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    FakeOllama::Reply held;
    held.waitFor(gate);
    held.steps += FakeOllama::Reply::json(FakeOllama::fixture(u"show-qwen3-thinking.json"_s)).steps;
    s.fake->routeOnce("POST", "/api/show", held);
    const auto release = qScopeGuard([&] { gate->open = true; });
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/show").size(), 1);
    Q_EMIT s.manager()->version();
    gate->open = true;
    QTRY_COMPARE(s.fake->requests("/api/show").size(), 3);
    QStringList order;
    for (const FakeOllama::Request& request : s.fake->requests())
        order.append(QString::fromUtf8(request.path));
    const qsizetype firstShow = order.indexOf(u"/api/show"_s);
    QCOMPARE(order.mid(firstShow, 3),
        (QStringList { u"/api/show"_s, u"/api/version"_s, u"/api/show"_s }));
}

// A long list: the first ModelCapabilities::maxAsked models are asked, the rest offered unknown.
void TestWindowCapabilities::detailsAskedOfBoundedList()
{
    QList<QPair<QString, qint64>> many;
    for (int i = 0; i < 100; ++i)
        many.append({ u"m%1:1b"_s.arg(i), 1000 + i });
    s.fake->route("GET", "/api/tags", FakeOllama::Reply::json(modelList(many)));
    s.fake->route("POST", "/api/show",
        FakeOllama::Reply::json(R"({"modelfile":"","capabilities":["completion"]})"));
    s.open();
    QTRY_COMPARE_WITH_TIMEOUT(
        s.fake->requests("/api/show").size(), int(ModelCapabilities::maxAsked), 10000);
    QVERIFY(s.queriesPerformed());
    QCOMPARE(s.fake->requests("/api/show").size(), int(ModelCapabilities::maxAsked));
    QCOMPARE(s.models()->count(), 100);
    QCOMPARE(modelOf(s.generated().value(0)), u"m0:1b"_s);
}

// 思考 says when the model selected cannot think, from its details.
void TestWindowCapabilities::thinkingMarkedInTheSettings()
{
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(
            modelList({ { u"qwen3:8b"_s, 20 }, { u"llama3.2:latest"_s, 10 } })));
    serveDetails(*s.fake);
    s.open();
    QTRY_COMPARE(ModelBox::current(s.models()), u"llama3.2:latest"_s);
    s.window->findChild<QAction*>(u"action_generation_settings"_s)->trigger();
    auto* dialog = s.window->findChild<GenerationSettingsDialog*>();
    QVERIFY(dialog);
    auto* mark = dialog->findChild<QLabel*>(u"label_think_support"_s);
    QVERIFY(mark);
    QTRY_COMPARE(mark->text(), u"当前模型不支持思考（开启会被服务器拒绝）"_s);
    s.models()->setCurrentIndex(s.models()->findData(u"qwen3:8b"_s));
    QTRY_COMPARE(mark->text(), QString());
}

QTEST_MAIN(TestWindowCapabilities)
#include "tst_windowcapabilities.moc"
