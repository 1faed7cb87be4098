// The window against a server that sends what no model writes: lines of megabytes, answers that
// never end. For each shape it prints the longest time the GUI thread went without turning its
// event loop (a 10 ms timer on the GUI thread measures how late it fires), the peak resident
// memory of the process, the time the display took to show all of the answer, and the time that
// closing the window takes in that state (its destructor: both threads stop). Goals: under
// 250 ms, under 500 MB, closing under 1 s.
//
// Shapes: one reply line of 1 MiB of "x"; the same in 1,024 lines of 1 KiB; one reply line of
// 4 MiB of words; 16,000 reply lines of 8 characters without spaces; endless reply lines of
// 1 MiB; endless short lines at full speed. The endless ones run for 20 s and are closed while
// the answer streams; the others until the answer is shown in full (at most 120 s).
//
// Then the server's texts outside the answer, each until all of it is shown: a pull whose 200
// progress lines (one every 50 ms) carry a status of a million "x" (or of words), ending in an
// error of a million "x"; an answer's error line of a million "x", four million "x" and four
// million characters of Chinese words after some text; the tooltip of a model whose parameter
// size is a megabyte, hovered in the open model box; 100,000 running models in their dialog; a
// pull of 100,000 distinct layers, until its dialog says it is done; a model's details whose
// Modelfile is one line of 2 MiB (of "x", and of words) in the dialog of 模型信息, until all of
// it is in and its Modelfile tab is shown; details whose "parameters" repeat one stop word
// 300,000 times (4.2 MB), until 生成参数… shows it as a placeholder; a comparison of 300 models
// whose server goes away after 150, until the sweep has ended. The CPU time is the process's,
// user and system, from the question or the action to the end.
//
// Beside the longest block it names the longest single event and what received it, which tells
// the display's own work (the plain-text steps are timer events of the answer views' updaters,
// an answer is a queued call to the window) from the rest. A modal dialog runs its own event
// loop inside the queued call that opened it: for 模型信息 that call is the longest event
// whatever happens in the dialog, and the longest block is the figure.
//
// Each shape runs in a process of its own, against the stand-in server in that process (its
// replies repeat one shared buffer, so it holds a few megabytes at most).
//   bench_hostile              every shape (QT_QPA_PLATFORM defaults to offscreen; under
//                              xvfb-run -a the window is a real X11 one)
//   bench_hostile SHAPE        one shape, by its number

#include "compare/comparewindow.h"
#include "display/markdownupdater.h"
#include "display/rawupdater.h"
#include "fakeollama.h"
#include "generation/worker.h"
#include "processstatus.h"
#include "settings/settings.h"
#include "sweep/modelsweep.h"
#include "window/infodialog.h"
#include "window/ollamawindow.h"
#include "window/pulldialog.h"
#include "window/runningmodelsdialog.h"
#include "window/stepwiseplaintext.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray doneLine
    = R"({"model":"m","created_at":"2025-10-26T17:15:25Z","response":"","done":true})";

QByteArray line(const QByteArray& response)
{
    return R"({"model":"m","created_at":"2025-10-26T17:15:24Z","response":")" + response
        + R"(","done":false})";
}

// A stream whose body is `chunk` sent `times` times (one buffer, shared by every step), then the
// final line unless `endless`.
FakeOllama::Reply repeated(const QByteArray& chunk, qint64 times, bool endless = false)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(chunk);
    const auto step = reply.steps.constLast();
    for (qint64 i = 1; i < times; ++i)
        reply.steps.append(step);
    if (endless)
        return reply;
    return reply.chunk(doneLine + '\n').endChunks();
}

QByteArray many(const QByteArray& response, int lines)
{
    QByteArray chunk;
    for (int i = 0; i < lines; ++i)
        chunk += line(response) + '\n';
    return chunk;
}

// An answer that shows "Partial", then fails with `error` as its reason.
FakeOllama::Reply failingWith(const QByteArray& error)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(line("Partial") + '\n');
    reply.chunk(R"({"error":")" + error + "\"}\n");
    return reply.endChunks();
}

// A pull of 200 progress lines, one every 50 ms, whose statuses are `status` with the line's
// number (one buffer, shared by every line), then a failure of a million "x".
FakeOllama::Reply pullOf(const QByteArray& status)
{
    FakeOllama::Reply shared;
    shared.chunk(R"({"status":")" + status);
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    for (int i = 1; i <= 200; ++i) {
        reply.delay(50ms);
        reply.steps.append(shared.steps.constLast());
        reply.chunk(QByteArray::number(i) + R"(","digest":"sha256:ab","total":1e9,"completed":)"
            + QByteArray::number(i * 1000) + "}\n");
    }
    reply.chunk(R"({"error":")" + QByteArray(1'000'000, 'x') + "\"}\n");
    return reply.endChunks();
}

template <class T> T* child(QObject* parent, const char* name = nullptr)
{
    T* found = parent->findChild<T*>(name ? QString::fromLatin1(name) : QString());
    if (!found)
        qFatal("no %s", name ? name : T::staticMetaObject.className());
    return found;
}

void trigger(OllamaWindow& window, const char* action)
{
    child<QAction>(&window, action)->trigger();
}

// A pull of `layers` distinct layers, one line each, in one chunk.
FakeOllama::Reply pullOfLayers(int layers)
{
    QByteArray body;
    for (int i = 0; i < layers; ++i) {
        const QByteArray digest = QByteArray::number(i, 16).rightJustified(64, '0');
        body += R"({"status":"pulling )" + digest.right(12) + R"(","digest":"sha256:)" + digest
            + R"(","total":1000000,"completed":500000})" + '\n';
    }
    body += R"({"status":"success"})"
            "\n";
    return FakeOllama::Reply::ndjsonHead(200).chunk(body).endChunks();
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Shape {
    const char* name;
    std::function<FakeOllama::Reply()> reply; // the answer to the question
    bool endless = false;
    // A shape that is no answer: the server's routes, what the user does once the window has
    // settled, and whether all that it brings is shown.
    std::function<void(FakeOllama&)> routes = {};
    std::function<void(OllamaWindow&)> act = {};
    std::function<bool(OllamaWindow&)> shown = {};
};

// Opens the pull dialog and pulls the model "m", as a user does.
void startPull(OllamaWindow& window)
{
    trigger(window, "action_pull_model");
    child<QLineEdit>(&window, "edit_model_name")->setText(u"m"_s);
    child<QPushButton>(&window, "btn_pull_start")->click();
}

Shape pullShape(const char* name, const QByteArray& status)
{
    return { name, {}, false,
        [=](FakeOllama& fake) { fake.route("POST", "/api/pull", pullOf(status)); }, &startPull,
        [](OllamaWindow& window) {
            auto* dialog = child<PullDialog>(&window);
            return !dialog->isPulling()
                && child<QLabel>(dialog, "label_pull_status")->text().startsWith(u"拉取失败"_s);
        } };
}

bool toolTipShown = false;

// A model whose parameter size is a megabyte; its entry is hovered in the open box.
Shape toolTipShape()
{
    return { "tooltip of a 1 MB parameter size", {}, false,
        [](FakeOllama& fake) {
            fake.route("GET", "/api/tags",
                FakeOllama::Reply::json(R"({"models":[{"name":"m","model":"m","size":1,)"
                                        R"("details":{"parameter_size":")"
                    + QByteArray(1'000'000, '7') + R"("}}]})"));
        },
        [](OllamaWindow& window) {
            auto* box = child<QComboBox>(&window, "comb_models");
            while (box->count() == 0)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            box->showPopup();
            // What the open list does when the pointer rests on the entry, from the event loop.
            QTimer::singleShot(0, box, [box] {
                QToolTip::showText(box->mapToGlobal(QPoint(10, 10)),
                    box->itemData(0, Qt::ToolTipRole).toString(), box);
                toolTipShown = true;
            });
        },
        // Laid out once shown; the open list may hide it again at once.
        [](OllamaWindow&) { return toolTipShown; } };
}

Shape pullOfLayersShape()
{
    return { "pull of 100,000 layers", {}, false,
        [](FakeOllama& fake) { fake.route("POST", "/api/pull", pullOfLayers(100'000)); },
        &startPull,
        [](OllamaWindow& window) {
            return child<QLabel>(child<PullDialog>(&window), "label_pull_status")
                ->text()
                .startsWith(u"拉取完成"_s);
        } };
}

// The model's details, of a Modelfile that is one line of two mebibytes, in the dialog of
// 模型信息: until all of it is in the dialog's views, and then its Modelfile tab is shown.
Shape modelInfoShape(const char* name, const QByteArray& line)
{
    return { name, {}, false,
        [=](FakeOllama& fake) {
            fake.route("POST", "/api/show",
                FakeOllama::Reply::json(R"({"modelfile":")" + line
                    + R"(","parameters":"",)"
                      R"("template":"{{ .Prompt }}","details":{}})"));
        },
        [](OllamaWindow& window) { child<QPushButton>(&window, "btn_model_info")->click(); },
        [](OllamaWindow&) {
            auto* dialog = qobject_cast<InfoDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
                return false;
            const auto views = dialog->findChildren<StepwisePlainText*>();
            if (!std::all_of(views.cbegin(), views.cend(),
                    [](const StepwisePlainText* view) { return view->complete(); }))
                return false;
            // Then the Modelfile's own tab, as the user goes there next.
            auto* tabs = child<QTabWidget>(dialog, "tabWidget");
            if (tabs->currentIndex() == 1)
                return true;
            tabs->setCurrentIndex(1);
            return false;
        } };
}

// A model list of `models` models, "m0" to "m<models - 1>".
QByteArray modelsNamedM(int models)
{
    QByteArray tags = R"({"models":[)";
    for (int i = 0; i < models; ++i)
        tags += QByteArray(i ? "," : "") + R"({"name":"m)" + QByteArray::number(i)
            + R"(","model":"m)" + QByteArray::number(i) + R"(","size":)"
            + QByteArray::number(1000 + i) + "}";
    return tags + "]}";
}

// The model's details, whose "parameters" repeat one stop word 300,000 times, as the settings'
// placeholders: 设置 → 生成参数…, until the stop words' placeholder shows.
Shape repeatedParametersShape()
{
    return { "parameters: 300,000 repeats of stop", {}, false,
        [](FakeOllama& fake) {
            fake.route("GET", "/api/tags", FakeOllama::Reply::json(modelsNamedM(1)));
            fake.route("POST", "/api/show",
                FakeOllama::Reply::json(R"({"modelfile":"FROM m","parameters":")"
                    + QByteArray(R"(stop \"wI\"\n)").repeated(300'000) + R"(temperature 0.6"})"));
        },
        [](OllamaWindow& window) { trigger(window, "action_generation_settings"); },
        [](OllamaWindow& window) {
            auto* stop = window.findChild<QPlainTextEdit*>(u"edit_stop"_s);
            return stop && !stop->placeholderText().isEmpty();
        } };
}

// A comparison of 300 models whose server goes away after half of them: the next is accepted
// and closed without a byte, which fails every run left at once. Until the sweep has ended.
Shape compareServerGoneShape()
{
    return { "compare: server gone after 150/300", {}, false,
        [](FakeOllama& fake) {
            fake.route("GET", "/api/tags", FakeOllama::Reply::json(modelsNamedM(300)));
            fake.routeModel("m150", FakeOllama::Reply().close());
        },
        [](OllamaWindow& window) {
            trigger(window, "action_compare_models");
            auto* compare = child<CompareWindow>(&window);
            child<QPushButton>(compare, "btn_compare_select_all")->click();
            child<QCheckBox>(compare, "check_compare_unload")->setChecked(false);
            child<QPushButton>(compare, "btn_compare_start")->click();
        },
        [](OllamaWindow& window) {
            const ModelSweep* sweep = child<CompareWindow>(&window)->sweep();
            return !sweep->isRunning() && sweep->runs().size() == 300;
        } };
}

Shape runningModelsShape()
{
    return { "100,000 running models", {}, false,
        [](FakeOllama& fake) {
            QByteArray ps = R"({"models":[)";
            for (int i = 0; i < 100'000; ++i)
                ps += QByteArray(i ? "," : "") + R"({"name":"model-)" + QByteArray::number(i)
                    + R"(:latest","model":"m","size":5137025024,"digest":"2ae6f6dd7a3d",)"
                      R"("details":{"format":"gguf","family":"llama","parameter_size":"7.2B"},)"
                      R"("expires_at":"2024-06-04T14:38:31.83753-07:00","size_vram":5137025024})";
            fake.route("GET", "/api/ps", FakeOllama::Reply::json(ps + "]}"));
        },
        [](OllamaWindow& window) { trigger(window, "action_running_models"); },
        [](OllamaWindow& window) {
            auto* dialog = window.findChild<RunningModelsDialog*>();
            return dialog && child<QTableWidget>(dialog, "table_running_models")->rowCount() > 0;
        } };
}

QList<Shape> shapes()
{
    const QByteArray mebibyteOfX(1 << 20, 'x');
    const QByteArray mebibyteOfWords = QByteArray("word ").repeated((1 << 20) / 5);
    return {
        { "1 MiB line of x, one reply line",
            [=] { return repeated(line(mebibyteOfX) + '\n', 1); } },
        { "1 MiB line of x, 1,024 reply lines",
            [=] { return repeated(line(mebibyteOfX.first(1024)) + '\n', 1024); } },
        { "4 MiB line of words, one reply line",
            [=] { return repeated(line(mebibyteOfWords.repeated(4)) + '\n', 1); } },
        { "16,000 tokens of 8 characters",
            [] { return repeated(line("abcdefgh") + '\n', 16000); } },
        { "endless 1 MiB lines",
            [=] { return repeated(line(mebibyteOfWords) + '\n', 1 << 16, true); }, true },
        { "endless short lines", [] { return repeated(many("tok ", 1000), 1 << 16, true); }, true },
        pullShape("pull: 1 MB statuses of x, 1 MB error", QByteArray(1'000'000, 'x')),
        pullShape("pull: 1 MB statuses of words", QByteArray("word ").repeated(200'000)),
        { "error line of 1 M x", [] { return failingWith(QByteArray(1'000'000, 'x')); } },
        { "error line of 4 M x", [] { return failingWith(QByteArray(4'000'000, 'x')); } },
        { "error line of 4 M characters of words",
            [] { return failingWith(u"这是错误 "_s.repeated(800'000).toUtf8()); } },
        toolTipShape(),
        runningModelsShape(),
        pullOfLayersShape(),
        modelInfoShape("model info: 2 MiB Modelfile of x", QByteArray(2 << 20, 'x')),
        modelInfoShape("model info: 2 MiB Modelfile of words", mebibyteOfWords.repeated(2)),
        repeatedParametersShape(),
        compareServerGoneShape(),
    };
}

// Times every event that the GUI thread handles at the top level.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    qint64 longestNs = 0;
    QString longest;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const QEvent::Type type = event->type(); // the event may not outlive the call
        const QString to = QString::fromLatin1(receiver->metaObject()->className());
        const bool result = QApplication::notify(receiver, event);
        if (timer.nsecsElapsed() > longestNs) {
            longestNs = timer.nsecsElapsed();
            longest = QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(type))
                + u" to "_s + to;
        }
        --m_depth;
        return result;
    }

private:
    int m_depth = 0;
};

int runShape(int argc, char** argv, int index)
{
    TimedApplication app(argc, argv);
    const Shape shape = shapes().at(index);
    FakeOllama fake;
    fake.serveDefaults();
    fake.route("GET", "/api/tags", FakeOllama::Reply::json(R"({"models":[]})")); // no greeting
    if (shape.reply)
        fake.route("POST", "/api/generate", shape.reply());
    if (shape.routes)
        shape.routes(fake);
    server.set(fake.url());

    auto window = std::make_unique<OllamaWindow>();
    window->show();
    auto* raw = window->findChild<QPlainTextEdit*>(u"raw_output"_s);
    auto* text = window->findChild<QTextEdit*>(u"text_output"_s);
    const auto* rawUpdater = raw->findChild<RawUpdater*>();
    const auto* markdownUpdater = text->findChild<MarkdownUpdater*>();
    const auto* worker = window->findChild<Worker*>();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);

    // The watchdog: how late a 10 ms timer on the GUI thread fires is how long the thread was
    // busy with something else.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.nsecsElapsed();
    qint64 longestNs = 0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestNs = std::max(longestNs, now - lastTick - 10'000'000);
        lastTick = now;
    });
    watchdog.start(10);

    const double cpuBefore = cpuSeconds();
    if (shape.act)
        shape.act(*window);
    else
        window->findChild<QPushButton*>(u"btn_send"_s)->click();
    qint64 shownNs = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const bool done = shape.shown ? shape.shown(*window)
                                      : worker && !worker->isRunning() && rawUpdater->complete()
                && markdownUpdater->complete() && raw->document()->characterCount() > 1;
        if (!shape.endless && done && shownNs < 0) {
            shownNs = clock.nsecsElapsed();
            app.quit();
        }
    });
    poll.start(50);
    QTimer::singleShot(shape.endless ? 20s : 120s, &app, &QCoreApplication::quit);
    app.exec();
    watchdog.stop();
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 shownChars = raw->document()->characterCount() - 1;
    const long peakKb = processStatusKb("VmHWM:");

    QElapsedTimer closing;
    closing.start();
    window.reset();
    const double closeMs = double(closing.nsecsElapsed()) / 1e6;

    const QString shown = shape.endless ? u"streaming"_s
        : shownNs >= 0                  ? QString::asprintf("%7.1f s", double(shownNs) / 1e9)
                                        : u"not in 120 s"_s;
    std::printf("| %-36s | %9.1f | %8.1f | %8.1f | %-12s | %6.1f | %10lld | %7.1f ms, %s |\n",
        shape.name, double(longestNs) / 1e6, double(peakKb) / 1024.0, closeMs, qPrintable(shown),
        cpu, (long long)shownChars, double(app.longestNs) / 1e6, qPrintable(app.longest));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2)
        return runShape(1, argv, std::atoi(argv[1]));
    std::printf("platform: %s\n",
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "xcb" : qgetenv("QT_QPA_PLATFORM").data());
    std::printf("| %-36s | %9s | %8s | %8s | %-12s | %6s | %10s | %s |\n", "shape", "block ms",
        "peak MB", "close ms", "all shown", "cpu s", "raw chars", "longest single event");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(38, '-').c_str(),
        std::string(11, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
        std::string(14, '-').c_str(), std::string(8, '-').c_str(), std::string(12, '-').c_str(),
        std::string(30, '-').c_str());
    std::fflush(stdout);
    for (int i = 0; i < shapes().size(); ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(argv[0]), { QString::number(i) });
        child.waitForFinished(-1);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split('\n');
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            std::printf(
                "| %-36s | crashed or failed (exit %d) |\n", shapes().at(i).name, child.exitCode());
        else
            std::printf("%s\n", out.last().constData());
        std::fflush(stdout);
    }
    return 0;
}
