// A long session of the main window against a fake server that misbehaves: questions in a row,
// with server faults, cancels and address edits mixed in at random (seeded), everything on
// 127.0.0.1, each question bounded in time. Reports:
//  - crashes: the window runs in a child process; the parent reports how it ended (goal 0);
//  - runs that did not end: questions whose answer still ran after 5 s (goal 0);
//  - wrong outcomes: uncancelled questions whose raw view differs from what their fault gives;
//  - resident memory of the window's process from the 100th to the last question (goal: under
//    5 MB of growth for 1,000).
// The fake servers run in a process of their own, so that their buffers are not counted; the
// window's process tells them the reply of each question through a pipe.
//   bench_soak [--questions N] [--seed S]      (QT_QPA_PLATFORM defaults to offscreen)

#include "fakeollama.h"
#include "generation/worker.h"
#include "processstatus.h"
#include "query/ollamaapimanager.h"
#include "settings/settings.h"
#include "window/ollamawindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int runLimitMs = 5000;

const QString requestFailed = u"请求异常，请检查网络连接."_s;

double residentMiB() { return double(processStatusKb("VmRSS:")) / 1024.0; }

double peakMiB() { return double(processStatusKb("VmHWM:")) / 1024.0; }

QByteArray line(const QByteArray& response)
{
    return R"({"model":"m","created_at":"2025-10-26T17:15:24.0963Z","response":")" + response
        + R"(","done":false})";
}

const QByteArray doneLine
    = R"({"model":"m","created_at":"2025-10-26T17:15:25Z","response":"","done":true})";

FakeOllama::Reply partialThen(const QByteArray& raw)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(line("Partial") + '\n');
    return reply.send(raw);
}

QString answerOf(const QString& fixture)
{
    QString answer;
    for (const QByteArray& l : FakeOllama::fixtureLines(fixture)) {
        const QJsonObject object = QJsonDocument::fromJson(l).object();
        if (object.value(u"done"_s).toBool())
            break;
        answer += object.value(u"response"_s).toString();
    }
    return answer;
}

struct Addresses {
    QString fake; // the server of the window
    QString elsewhere; // another one, the target of a redirect
    QString refused; // where nothing listens
};

// One kind of question: the generate reply it gets (made in the servers' process only), or the
// address typed before it; what the raw view shows once it has ended uncancelled; whether it
// must be cancelled to end; how often it comes.
struct Fault {
    const char* name;
    int weight;
    std::function<FakeOllama::Reply()> reply; // empty: the healthy default
    QString address; // empty: the fake's own
    QString shows;
    bool mustCancel = false;
};

std::vector<Fault> faultsFor(const Addresses& at)
{
    const auto trickle = [] {
        FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
        for (char byte : QByteArray(R"({"response":"慢","done":false})"
                                    "\n"))
            reply.delay(10ms).chunk(QByteArray(1, byte));
        return reply.chunk(doneLine + '\n').endChunks();
    };
    // A hundred words a line: the raw view shows a line of more than 8,192 characters in pieces.
    const auto feed = [](int i) { return i % 100 == 99; };
    QString manyText;
    for (int i = 0; i < 10000; ++i)
        manyText += u" w"_s + QString::number(i) + (feed(i) ? u"\n"_s : QString());
    const auto many = [feed] {
        QByteArray lines;
        for (int i = 0; i < 10000; ++i)
            lines += line(" w" + QByteArray::number(i) + (feed(i) ? "\\n" : "")) + '\n';
        FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
        return reply.chunk(lines + doneLine + '\n').endChunks();
    };
    const QByteArray half = line("Half") + '\n';
    const QByteArray elsewhere = at.elsewhere.toUtf8();
    const QString ftp = u"ftp.localhost:"_s + QString::number(QUrl(at.refused).port());

    return {
        { "healthy stream", 30, {}, {}, answerOf(u"generate-stream-llama3.2.ndjson"_s) },
        { "closed without a byte", 4, [] { return FakeOllama::Reply().close(); }, {},
            requestFailed },
        { "closed during the headers", 4,
            [] {
                return FakeOllama::Reply()
                    .send("HTTP/1.1 200 OK\r\nContent-Type: application/x-nd")
                    .close();
            },
            {}, requestFailed },
        { "bad chunk length", 4, [] { return partialThen("zz\r\n" + line("Never") + "\n\r\n"); },
            {}, u"Partial"_s },
        { "closed in the middle of the stream", 4,
            [half] {
                return partialThen(QByteArray::number(half.size(), 16) + "\r\n" + half.left(20))
                    .close();
            },
            {}, u"Partial"_s },
        { "200 KiB header line", 3,
            [] {
                return FakeOllama::Reply::make(200,
                    { { "Content-Type", "application/x-ndjson" },
                        { "X-Padding", QByteArray(200 * 1024, 'h') } },
                    line("Never") + '\n');
            },
            {}, requestFailed },
        { "endless line (17 MiB, no line feed)", 1,
            [] {
                return partialThen(
                    QByteArray::number((17 << 20) + 1, 16) + "\r\n{" + QByteArray(17 << 20, 'x'))
                    .hang();
            },
            {}, u"Partial"_s },
        { "one byte every 10 ms", 3, trickle, {}, u"慢"_s },
        { "ten seconds of silence (cancelled)", 4,
            [] {
                FakeOllama::Reply reply = FakeOllama::Reply().delay(10s);
                reply.steps += FakeOllama::Reply::ndjson({ line("Late"), doneLine }).steps;
                return reply;
            },
            {}, {}, true },
        { "stream that hangs (cancelled)", 4,
            [] {
                FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
                return reply.chunk(line("Streaming") + '\n').hang();
            },
            {}, {}, true },
        { "404 with Ollama's error", 4,
            [] {
                return FakeOllama::Reply::json(
                    FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404);
            },
            {}, u"请求失败，状态码: 404\nmodel 'nosuchmodel' not found"_s },
        { "503 with Ollama's error", 4,
            [] {
                return FakeOllama::Reply::json(
                    FakeOllama::fixture(u"error-server-busy-503.json"_s), 503);
            },
            {},
            u"请求失败，状态码: 503\nserver busy, please try again.  maximum pending requests exceeded"_s },
        { "error line, then silence", 4,
            [] {
                FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
                return reply
                    .chunk(line("Partial") + '\n' + R"({"error":"model runner stopped"})" + '\n')
                    .hang();
            },
            {}, u"Partial"_s },
        { "redirect to file://", 3,
            [] {
                return FakeOllama::Reply::make(302, { { "Location", "file:///etc/passwd" } }, {});
            },
            {}, requestFailed },
        { "redirect to another loopback port", 3,
            [elsewhere] {
                return FakeOllama::Reply::make(
                    307, { { "Location", elsewhere + "/api/generate" } }, {});
            },
            {}, requestFailed },
        { "invalid UTF-8 and NUL bytes", 3,
            [] {
                return FakeOllama::Reply::ndjson({ QByteArray("{\"response\":\"a\xff"
                                                              "b\",\"done\":false}"),
                    line(R"(\u0000)"), doneLine });
            },
            {}, u"ab"_s + QChar(0) },
        { "ten thousand lines in one write", 2, many, {}, manyText },
        { "address: nothing listens", 3, {}, at.refused, requestFailed },
        { "address: ftp.localhost, port refused", 2, {}, ftp, requestFailed },
        { "address: file:///etc/passwd", 2, {}, u"file:///etc/passwd"_s, requestFailed },
        { "address: a space", 2, {}, u" "_s, requestFailed },
        { "address: 10,000 characters", 2, {}, QString(10000, u'a'), requestFailed },
        { "address: trailing slash", 2, {}, at.fake + u'/',
            answerOf(u"generate-stream-llama3.2.ndjson"_s) },
    };
}

// ---- The servers' process

// Serves until the window's process closes its end of the pipe. Commands, one a line: "r K"
// gives the next generate request the reply of fault K ("ok"), "n" asks how many generate
// requests have come (the number).
int serveFaults(FILE* commands, FILE* answers)
{
    FakeOllama fake;
    fake.serveDefaults(2ms);
    fake.route(
        "GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags-empty.json"_s)));
    FakeOllama elsewhere;
    elsewhere.serveDefaults();
    elsewhere.route(
        "POST", "/api/generate", FakeOllama::Reply::ndjson({ line("Elsewhere"), doneLine }));
    Addresses at { fake.url(), elsewhere.url(), {} };
    {
        const FakeOllama gone;
        at.refused = gone.url();
    }
    const std::vector<Fault> faults = faultsFor(at);
    std::fprintf(answers, "%s %s %s\n", qPrintable(at.fake), qPrintable(at.elsewhere),
        qPrintable(at.refused));
    std::fflush(answers);

    char command[64];
    while (std::fgets(command, sizeof command, commands)) {
        if (command[0] == 'r') {
            const size_t k = std::strtoul(command + 1, nullptr, 10);
            if (k < faults.size() && faults[k].reply)
                fake.routeOnce("POST", "/api/generate", faults[k].reply());
            std::fputs("ok\n", answers);
        } else {
            std::fprintf(answers, "%d\n", fake.requestCount("/api/generate"));
        }
        std::fflush(answers);
    }
    return 0;
}

// The window's side of the pipe.
class Servers {
public:
    Servers(FILE* commands, FILE* answers)
        : m_commands(commands)
        , m_answers(answers)
    {
    }

    void scriptNext(size_t fault)
    {
        std::fprintf(m_commands, "r %zu\n", fault);
        answer();
    }
    int generated()
    {
        std::fputs("n\n", m_commands);
        return std::atoi(answer().c_str());
    }

private:
    std::string answer()
    {
        std::fflush(m_commands);
        char text[64] = {};
        if (!std::fgets(text, sizeof text, m_answers))
            qFatal("bench_soak: the servers' process has gone");
        return text;
    }

    FILE* m_commands;
    FILE* m_answers;
};

// ---- The window's process

class Soak {
public:
    Soak(int questions, unsigned seed, const Addresses& at, Servers& servers)
        : m_questions(questions)
        , m_random(seed)
        , m_at(at)
        , m_servers(servers)
        , m_faults(faultsFor(at))
    {
    }

    int run()
    {
        server.set(m_at.fake);
        m_window = std::make_unique<OllamaWindow>();
        m_window->setWindowTitle(u"Morvane"_s);
        m_window->show();
        if (!QTest::qWaitForWindowActive(m_window.get())) {
            std::printf("the window did not become active\n");
            return 1;
        }
        m_send = m_window->findChild<QPushButton*>(u"btn_send"_s);
        m_input = m_window->findChild<QTextEdit*>(u"text_input"_s);
        m_raw = m_window->findChild<QPlainTextEdit*>(u"raw_output"_s);
        m_address = m_window->findChild<QLineEdit*>(u"edit_server"_s);
        m_worker = m_window->findChild<Worker*>();
        // The first check of the server has come back once the title shows its version.
        if (!QTest::qWaitFor([&] { return m_window->windowTitle() != u"Morvane"_s; }, 5000)) {
            std::printf("the window did not check the server\n");
            return 1;
        }

        std::vector<int> weights;
        for (const Fault& fault : m_faults)
            weights.push_back(fault.weight);
        std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
        std::vector<int> counts(m_faults.size());

        QElapsedTimer total;
        total.start();
        // Resident memory after the 100th and the last question: as it is, and once the
        // allocator has handed its free pages back (what the process still holds).
        double rss[2] = {}, trimmed[2] = {};
        for (int i = 1; i <= m_questions; ++i) {
            const size_t which = pick(m_random);
            ++counts[which];
            ask(which);
            if (i == 100 || i == m_questions) {
                const int at = i == 100 ? 0 : 1;
                rss[at] = residentMiB();
                malloc_trim(0);
                trimmed[at] = residentMiB();
                std::printf("question %4d: resident %.1f MiB (%.1f MiB after malloc_trim)\n", i,
                    rss[at], trimmed[at]);
            }
            if (i % 100 == 0) {
                std::printf("  %d questions, %.1f s\n", i, double(total.elapsed()) / 1000.0);
                std::fflush(stdout);
            }
        }
        m_window.reset();

        std::printf("\nfaults asked:\n");
        for (size_t k = 0; k < m_faults.size(); ++k)
            std::printf("  %-38s %4d\n", m_faults[k].name, counts[k]);
        std::printf("questions: %d in %.1f s; cancels: %d; address edits: %d\n", m_questions,
            double(total.elapsed()) / 1000.0, m_cancels, m_edits);
        std::printf("runs that did not end within %d ms: %d\n", runLimitMs, m_notEnded);
        std::printf("wrong outcomes: %d\n", m_wrong);
        if (m_questions > 100)
            std::printf("resident memory growth, question 100 to %d: %+.2f MiB (after malloc_trim "
                        "%+.2f MiB)\n",
                m_questions, rss[1] - rss[0], trimmed[1] - trimmed[0]);
        std::printf("peak resident memory: %.1f MiB\n", peakMiB());
        std::fflush(stdout);
        return m_notEnded == 0 && m_wrong == 0 ? 0 : 1;
    }

private:
    void ask(size_t which)
    {
        const Fault& fault = m_faults[which];
        if (!fault.address.isEmpty())
            typeAddress(fault.address);
        else if (fault.reply)
            m_servers.scriptNext(which);
        m_input->setPlainText(u"问题 "_s + QString::number(m_random() % 1000));

        // A cancel now and then, and always for a fault that would not end by itself: Escape,
        // or a second question, which ends the first. It comes once the server has the question
        // (so that its scripted reply is used up), a random time later.
        std::uniform_int_distribution<int> percent(0, 99);
        const bool cancel = fault.mustCancel || percent(m_random) < 15;
        const bool byEscape = percent(m_random) < 50;
        const int after = std::uniform_int_distribution<int>(0, 150)(m_random);

        const int asked = m_servers.generated();
        m_send->click();
        if (cancel) {
            ++m_cancels;
            if (fault.address.isEmpty()
                && !QTest::qWaitFor([&] { return m_servers.generated() > asked; }, runLimitMs))
                std::printf("  ! %s: the server did not get the question\n", fault.name);
            QTest::qWait(after);
            if (byEscape) {
                m_input->setFocus();
                QTest::keyClick(m_input, Qt::Key_Escape);
            } else {
                m_send->click();
            }
        }
        // The worker is started by a 1 ms timer after a click: once a later timer of a longer
        // interval has fired, the run has begun, and it has ended when the thread is idle.
        bool started = false;
        QTimer::singleShot(20, m_window.get(), [&] { started = true; });
        if (!QTest::qWaitFor([&] { return started; }, runLimitMs))
            std::printf("  ! the event loop did not run for %d ms\n", runLimitMs);
        const bool ended = QTest::qWaitFor([&] { return !m_worker->isRunning(); }, runLimitMs);
        if (!ended) {
            ++m_notEnded;
            std::printf("  ! %s: still running after %d ms\n", fault.name, runLimitMs);
            m_worker->cancel();
        }
        // A second question after a cancel may be the one that got the scripted reply or the
        // default one, so only what an uncancelled question shows is checked.
        if (ended && !cancel
            && !QTest::qWaitFor([&] { return m_raw->toPlainText() == fault.shows; }, 1000)) {
            ++m_wrong;
            std::printf(
                "  ! %s: shows \"%s\"\n", fault.name, qPrintable(m_raw->toPlainText().left(80)));
        }
        if (!fault.address.isEmpty())
            typeAddress(m_at.fake);
    }

    // Types the address and waits for its version check, whose result shows in the status bar.
    void typeAddress(const QString& address)
    {
        QSignalSpy checked(
            m_window->findChild<OllamaApiManager*>(), &OllamaApiManager::versionSignal);
        m_address->setText(address);
        ++m_edits;
        if (!QTest::qWaitFor([&] { return !checked.isEmpty(); }, runLimitMs))
            std::printf("  ! no version result for the address %s\n", qPrintable(address.left(40)));
        QCoreApplication::sendPostedEvents(m_window.get(), QEvent::MetaCall);
    }

    const int m_questions;
    std::mt19937 m_random;
    const Addresses m_at;
    Servers& m_servers;
    const std::vector<Fault> m_faults;
    std::unique_ptr<OllamaWindow> m_window;
    QPushButton* m_send = nullptr;
    QTextEdit* m_input = nullptr;
    QPlainTextEdit* m_raw = nullptr;
    QLineEdit* m_address = nullptr;
    Worker* m_worker = nullptr;
    int m_notEnded = 0, m_wrong = 0, m_cancels = 0, m_edits = 0;
};

// Waits for a child and reports how it ended; returns its wait status.
int reap(const char* who, pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        std::printf(
            "%s: crashed, signal %d (%s)\n", who, WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        std::printf("%s: exited with status %d\n", who, WEXITSTATUS(status));
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    int questions = 1000;
    unsigned seed = std::random_device()();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--questions") == 0)
            questions = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    }
    std::printf("seed %u, %d questions (bench_soak --seed %u to repeat)\n", seed, questions, seed);
    std::fflush(stdout);

    // Both children are forked before any thread exists.
    int toServers[2], fromServers[2];
    if (pipe(toServers) != 0 || pipe(fromServers) != 0)
        return 2;
    const pid_t servers = fork();
    if (servers == 0) {
        close(toServers[1]);
        close(fromServers[0]);
        _exit(serveFaults(fdopen(toServers[0], "r"), fdopen(fromServers[1], "w")));
    }
    close(toServers[0]);
    close(fromServers[1]);
    FILE* commands = fdopen(toServers[1], "w");
    FILE* answers = fdopen(fromServers[0], "r");
    char addresses[512] = {}, fake[160] = {}, elsewhere[160] = {}, refused[160] = {};
    if (!std::fgets(addresses, sizeof addresses, answers)
        || std::sscanf(addresses, "%159s %159s %159s", fake, elsewhere, refused) != 3)
        return 2;

    const pid_t window = fork();
    if (window == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        int status = 0;
        {
            QApplication app(argc, argv);
            Servers link(commands, answers);
            const Addresses at { QString::fromUtf8(fake), QString::fromUtf8(elsewhere),
                QString::fromUtf8(refused) };
            status = Soak(questions, seed, at, link).run();
        }
        std::fflush(stdout);
        _exit(status);
    }
    std::fclose(commands); // the servers' process ends when the window's has closed its end
    std::fclose(answers);

    const int windowStatus = reap("the window's process", window);
    const int serversStatus = reap("the servers' process", servers);
    std::printf("crashes: %d\n", int(WIFSIGNALED(windowStatus)) + int(WIFSIGNALED(serversStatus)));
    const auto clean = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; };
    return clean(windowStatus) && clean(serversStatus) ? 0 : 1;
}
