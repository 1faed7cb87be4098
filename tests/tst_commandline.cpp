// The real binary in command-line mode against the fake server on 127.0.0.1:11434, the fixed
// address of that mode: what reaches standard output and standard error, and the exit status.

#include "fakeollama.h"
#include "morvanerun.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A byte that a terminal would act on: C0 other than the line feed that ends each line, DEL, or
// C1 in its UTF-8 form.
bool hasControls(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = uchar(bytes[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7f)
            return true;
        if (c == 0xc2 && i + 1 < bytes.size() && uchar(bytes[i + 1]) >= 0x80
            && uchar(bytes[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

const QByteArray url = "http://127.0.0.1:11434";

// A schema's file padded with spaces to `size` bytes.
QByteArray schemaOfSize(qsizetype size)
{
    QByteArray schema = R"({"type": "object"})";
    return schema + QByteArray(size - schema.size(), ' ');
}

// Makes the files that `arguments` name as %1/NAME in `folder`, and puts the folder in for %1.
void makeFiles(const QTemporaryDir& folder, QStringList& arguments)
{
    const QList<std::pair<QString, QByteArray>> files = {
        { u"schema.json"_s,
            R"({"type": "object", "properties": {"age": {"type": "integer"}}})"
            "\n" },
        { u"array.json"_s, "[1]" },
        { u"system.txt"_s,
            "\xef\xbb\xbf"
            "Be brief.\nIn two lines.\n" },
        { u"latin1.txt"_s, "caf\xe9" },
        { u"schema-4MiB.json"_s, schemaOfSize(4 << 20) },
        { u"schema-over-4MiB.json"_s, schemaOfSize((4 << 20) + 1) },
    };
    for (QString& argument : arguments) {
        for (const auto& [name, bytes] : files) {
            if (argument != u"%1/"_s + name)
                continue;
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("cannot write %s", qPrintable(file.fileName()));
        }
        argument.replace(u"%1"_s, folder.path());
    }
}

// A character of the CJK ranges: a window's text where the command line's belongs.
bool hasChinese(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return c.unicode() >= 0x3000 && c.unicode() <= 0x9fff; });
}

// An answer that goes on as fast as it is read, until the client hangs up.
FakeOllama::Reply endlessAnswer()
{
    return FakeOllama::Reply::ndjsonHead().repeatChunk(
        R"({"response":"more and more ","done":false})"
        "\n");
}

// The default answer's text, as the fixtures stream it.
QByteArray skyAnswer()
{
    QByteArray text;
    for (const QByteArray& line : FakeOllama::fixtureLines(u"chat-stream-llama3.2.ndjson"_s)) {
        const auto object = nlohmann::json::parse(line.toStdString());
        text += QByteArray::fromStdString(object["message"]["content"].get<std::string>());
    }
    return text;
}

// The messages of a chat request, as FakeOllama::Request::messages() writes them.
QByteArray messages(const QList<std::pair<const char*, QByteArray>>& roles)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [role, content] : roles)
        list.push_back({ { "role", role }, { "content", content.toStdString() } });
    return QByteArray::fromStdString(list.dump());
}

// The binary on a terminal of its own (a pseudo-terminal whose controlling process it is, so
// that Ctrl+C typed there is SIGINT to it): what it writes is read as it comes, what is typed
// goes to it. Every wait polls for output until it comes or 20 s have passed.
class Terminal {
public:
    explicit Terminal(const QStringList& arguments)
    {
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            qFatal("openpty failed");
        prepare(m_process, arguments);
        const int slave = m_slave;
        m_process.setChildProcessModifier([slave] {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
                ::dup2(slave, fd);
        });
        m_process.start();
    }
    ~Terminal()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        ::close(m_master);
        ::close(m_slave);
    }

    // Waits until the output since the last wait holds `text`; true when it came.
    bool expect(const QByteArray& text)
    {
        QDeadlineTimer deadline(20000);
        qsizetype at;
        while ((at = m_output.indexOf(text, m_seen)) < 0 && !deadline.hasExpired()) {
            pollfd readable { m_master, POLLIN, 0 };
            if (::poll(&readable, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char bytes[4096];
            const ssize_t got = ::read(m_master, bytes, sizeof bytes);
            if (got <= 0)
                break; // the process and every copy of the terminal have gone
            m_output.append(bytes, got);
        }
        if (at < 0)
            return false;
        m_seen = at + text.size();
        return true;
    }
    void type(const QByteArray& keys)
    {
        QCOMPARE(::write(m_master, keys.data(), keys.size()), keys.size());
    }
    // The exit status, once the process has ended, or -1.
    int status()
    {
        if (!m_process.waitForFinished(20000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    const QByteArray& output() const { return m_output; }

private:
    QProcess m_process;
    int m_master = -1;
    int m_slave = -1;
    QByteArray m_output;
    qsizetype m_seen = 0;
};

} // namespace

Q_DECLARE_METATYPE(FakeOllama::Reply)

class TestCommandLine : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeOllama> fake;

private Q_SLOTS:
    void init()
    {
        fake = std::make_unique<FakeOllama>(11434);
        fake->serveDefaults();
    }
    void cleanup() { fake.reset(); }

    void isValid()
    {
        const Run run = morvane({ u"isValid"_s });
        QCOMPARE(run.status, 0);
        QCOMPARE(
            run.lines(), QList<QByteArray>({ FakeOllama::fixture(u"version.json"_s), "true" }));
    }

    void isValidSilentOn404()
    {
        fake->route("GET", "/api/version",
            FakeOllama::Reply::make(404, {}, FakeOllama::fixture(u"404-page-not-found.txt"_s)));
        const Run run = morvane({ u"isValid"_s });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, "false\n");
    }

    void nothingListening()
    {
        fake.reset();
        Run run = morvane({ u"isValid"_s });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines().size(), 2);
        QVERIFY(run.lines().at(0).contains("127.0.0.1:11434"));
        QCOMPARE(run.lines().at(1), "false");

        run = morvane({ u"version"_s });
        QCOMPARE(run.status, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("http://127.0.0.1:11434/api/version"), run.err.constData());
    }

    // The server from OLLAMA_HOST, as Ollama's own command line finds it; an unusable value is
    // refused, and the default address is not asked instead.
    void ollamaHost_data()
    {
        QTest::addColumn<QString>("form"); // %1: the other server's port
        QTest::newRow("host:port") << u"127.0.0.1:%1"_s;
        QTest::newRow("url") << u"http://127.0.0.1:%1/"_s;
        QTest::newRow("port only") << u":%1"_s;
    }
    void ollamaHost()
    {
        QFETCH(QString, form);
        FakeOllama other;
        other.serveDefaults();
        const Run run = morvane({ u"version"_s }, form.arg(other.port()));
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines().at(0), "HTTP 200 from " + other.url().toUtf8() + "/api/version");
        QCOMPARE(other.requestCount("/api/version"), 1);
        QCOMPARE(fake->requestCount("/api/version"), 0);

        // Empty is unset.
        QCOMPARE(morvane({ u"version"_s }, u""_s).status, 0);
        QCOMPARE(fake->requestCount("/api/version"), 1);
    }
    void ollamaHostUnusable_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("said"); // the line's beginning
        QTest::newRow("port beyond range, a control character")
            << u"127.0.0.1:99999\x1b"_s
            << QByteArray("morvane: OLLAMA_HOST cannot be used (the port must be a whole number "
                          "from 1 to 65535): 127.0.0.1:99999");
        // The password is never shown, also where the value is refused for another reason.
        QTest::newRow("user and password")
            << u"http://user:s3cret@127.0.0.1:11434"_s
            << QByteArray("morvane: OLLAMA_HOST cannot be used (it must not contain a user name "
                          "or password): http://user:***@127.0.0.1:11434\n");
        QTest::newRow("user and password, another scheme")
            << u"ftp://user:s3cret@127.0.0.1:11434"_s
            << QByteArray("morvane: OLLAMA_HOST cannot be used (only http:// and https:// are "
                          "used): ftp://user:***@127.0.0.1:11434\n");
        QTest::newRow("user name only")
            << u"user@127.0.0.1"_s
            << QByteArray("morvane: OLLAMA_HOST cannot be used (it must not contain a user name "
                          "or password): user@127.0.0.1\n");
    }
    void ollamaHostUnusable()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, said);
        const Run run = morvane({ u"isValid"_s }, value);
        QCOMPARE(run.status, 2);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.startsWith(said), run.err.constData());
        QVERIFY(!run.err.contains("s3cret"));
        QVERIFY(!hasControls(run.err));
        QVERIFY(fake->requests().isEmpty());
    }

    // A "%" sequence in the address is text like any other in the messages that quote it.
    void percentInTheAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("%00") << u"/%00x"_s;
        QTest::newRow("%01 and %25") << u"/%01%2541"_s;
    }
    void percentInTheAddress()
    {
        QFETCH(QString, path);
        const Run run = morvane({ u"version"_s, u"2"_s }, u"http://127.0.0.1:11434"_s + path);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, "HTTP 404 from " + url + path.toUtf8() + "/api/version\n");
        QVERIFY2(run.err.startsWith(QByteArray("morvane: the reply from " + url + path.toUtf8()
                     + "/api/version (HTTP 404) is not JSON: [json.exception.parse_error")),
            run.err.constData());
        QVERIFY2(!run.err.contains("%3"), run.err.constData());
    }

    void records_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("summary");
        QTest::newRow("version") << QStringList { u"version"_s } << u"version.json"_s << true;
        QTest::newRow("tags") << QStringList { u"tags"_s } << u"tags.json"_s << true;
        QTest::newRow("show") << QStringList { u"show"_s, u"llava"_s } << u"show-llava-docs.json"_s
                              << true;
        QTest::newRow("ps: no summary line") << QStringList { u"ps"_s } << u"ps.json"_s << false;
    }
    void records()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, fixture);
        QFETCH(bool, summary);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, 0);
        QByteArray json = run.out;
        if (summary) {
            const qsizetype eol = json.indexOf('\n');
            QVERIFY2(json.left(eol).contains("200"), json.constData());
            json = json.mid(eol + 1);
        }
        const auto printed = nlohmann::ordered_json::parse(json.toStdString());
        QVERIFY(
            printed == nlohmann::ordered_json::parse(FakeOllama::fixture(fixture).toStdString()));
    }

    void argumentsPositionalOrByName_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("default limit 0.1 s") << QStringList { u"version"_s } << 1;
        QTest::newRow("positional") << QStringList { u"version"_s, u"2"_s } << 0;
        QTest::newRow("by name") << QStringList { u"version"_s, u"--timeout"_s, u"2"_s } << 0;
    }
    void argumentsPositionalOrByName()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        fake->route("GET", "/api/version",
            FakeOllama::Reply::delayed(
                400ms, FakeOllama::Reply::json(FakeOllama::fixture(u"version.json"_s))));
        const Run run = morvane(arguments);
        QCOMPARE(run.status, status);
        if (status)
            QVERIFY2(run.err.contains("within 0.1 s"), run.err.constData());
    }

    void showByName()
    {
        QCOMPARE(morvane({ u"show"_s, u"--model_name"_s, u"llava"_s }).status, 0);
        QCOMPARE(morvane({ u"show"_s, u"llava"_s }).status, 0);
        for (const auto& request : fake->requests("/api/show"))
            QCOMPARE(request.body, R"({"model":"llava"})");
    }

    void bodyNotJsonFailsAfterTheSummary()
    {
        fake->route("GET", "/api/tags",
            FakeOllama::Reply::make(404, {}, FakeOllama::fixture(u"404-page-not-found.txt"_s)));
        const Run run = morvane({ u"tags"_s });
        QCOMPARE(run.status, 1);
        QVERIFY(run.out.contains("404"));
        QVERIFY2(run.err.contains("not JSON"), run.err.constData());
    }

    // Each failure is one line on standard error, without a control character, and status 1.
    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<FakeOllama::Reply>("reply");
        QTest::addColumn<QByteArray>("failure"); // the line's beginning, after "morvane: "
        const auto json = [](const QByteArray& body, int status = 200) {
            return FakeOllama::Reply::json(body, status);
        };
        const FakeOllama::Reply silent = FakeOllama::Reply().hang();
        QByteArray openEnded = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
        openEnded += FakeOllama::fixture(u"version.json"_s);

        QTest::newRow("a number beyond a double's range")
            << QStringList { u"version"_s, u"2"_s } << QByteArray("/api/version")
            << json(R"({"version":"0.5.7","x":1e400})")
            << "the reply from " + url
                + "/api/version (HTTP 200) holds a number beyond a double's range: "
                  "[json.exception.out_of_range.406] number overflow parsing '1e400'";
        QTest::newRow("nested 65,000 levels deep")
            << QStringList { u"ps"_s } << QByteArray("/api/ps") << json(QByteArray(65000, '['))
            << "the reply from " + url + "/api/ps is nested more than 512 levels deep";
        QTest::newRow("the server's error moves the cursor and breaks the line")
            << QStringList { u"show"_s, u"x"_s } << QByteArray("/api/show")
            << json("{\"error\":\"\\u001b[2Jgone\\r\\nsecond line\"}", 404)
            << "the server answered 404 for " + url + "/api/show: \\x1b[2Jgone\\r\\nsecond line";
        QTest::newRow("DEL and C1 in the server's error")
            << QStringList { u"tags"_s } << QByteArray("/api/tags")
            << json("{\"error\":\"a\\u007fb\\u009b2Jc\"}", 500)
            << "the server answered 500 for " + url + "/api/tags: a\\x7fb\\u009b2Jc";
        QTest::newRow("raw control bytes in a body that is not JSON")
            << QStringList { u"tags"_s } << QByteArray("/api/tags")
            << json("\x1b[2J\r\n\x9b<html>", 502)
            << "the reply from " + url + "/api/tags (HTTP 502) is not JSON: ";
        QTest::newRow("redirect to another port")
            << QStringList { u"version"_s, u"2"_s } << QByteArray("/api/version")
            << FakeOllama::Reply::make(
                   307, { { "Location", "http://127.0.0.1:1/api/version" } }, {})
            << "the server at " + url
                + " redirected to http://127.0.0.1:1/api/version, another host; not followed";
        QTest::newRow("silent: version's limit")
            << QStringList { u"version"_s } << QByteArray("/api/version") << silent
            << "no reply from " + url + "/api/version within 0.1 s";
        QTest::newRow("the whole body, then left open")
            << QStringList { u"version"_s } << QByteArray("/api/version")
            << FakeOllama::Reply().send(openEnded).hang()
            << "the reply from " + url + "/api/version did not end within 0.1 s";
        QTest::newRow("1 MiB status line")
            << QStringList { u"version"_s, u"2"_s } << QByteArray("/api/version")
            << FakeOllama::Reply()
                   .send("HTTP/1.1 200 " + QByteArray(1 << 20, 'x') + "\r\n\r\n")
                   .close()
            << "the header of the reply from " + url + "/api/version is too long";
        QTest::newRow("silent: tags' own limit")
            << QStringList { u"tags"_s } << QByteArray("/api/tags") << silent
            << "no reply from " + url + "/api/tags within 5 s";
        QTest::newRow("silent: tags --timeout")
            << QStringList { u"tags"_s, u"--timeout"_s, u"0.3"_s } << QByteArray("/api/tags")
            << silent << "no reply from " + url + "/api/tags within 0.3 s";
        QTest::newRow("silent: show NAME --timeout")
            << QStringList { u"show"_s, u"llava"_s, u"--timeout"_s, u"0.3"_s }
            << QByteArray("/api/show") << silent
            << "no reply from " + url + "/api/show within 0.3 s";
        QTest::newRow("silent: ps --timeout")
            << QStringList { u"ps"_s, u"--timeout"_s, u"0.3"_s } << QByteArray("/api/ps") << silent
            << "no reply from " + url + "/api/ps within 0.3 s";
        QTest::newRow("silent: isValid --timeout")
            << QStringList { u"isValid"_s, u"--timeout"_s, u"0.3"_s } << QByteArray("/api/version")
            << silent << "no reply from " + url + "/api/version within 0.3 s";
    }
    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, path);
        QFETCH(FakeOllama::Reply, reply);
        QFETCH(QByteArray, failure);
        fake->route(path == "/api/show" ? "POST" : "GET", path, reply);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.startsWith(QByteArray("morvane: " + failure)), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.err.endsWith('\n'));
        QVERIFY2(!hasControls(run.err), run.err.constData());
        QVERIFY2(!hasControls(run.out), run.out.constData());
    }

    // What the server sends reaches standard output without a control character, also when the
    // query succeeds: isValid's raw body line, and strings in a record, which stay JSON.
    void serverTextOnSuccess()
    {
        fake->route(
            "GET", "/api/version", FakeOllama::Reply::json("\x1b[2J{\"version\":\"0.5.1\"}\r\n"));
        Run run = morvane({ u"isValid"_s });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, "\\x1b[2J{\"version\":\"0.5.1\"}\\r\\n\ntrue\n");

        const QByteArray body
            = "{\"version\":\"0.5.1\",\"x\":\"\\u009b2J\\u007f\\u001b\",\"y\":\"\xc2\x85\x7f\"}";
        fake->route("GET", "/api/version", FakeOllama::Reply::json(body));
        run = morvane({ u"version"_s, u"2"_s });
        QCOMPARE(run.status, 0);
        QVERIFY2(!hasControls(run.out), run.out.constData());
        const QByteArray json = run.out.mid(run.out.indexOf('\n') + 1);
        QVERIFY(nlohmann::ordered_json::parse(json.toStdString())
            == nlohmann::ordered_json::parse(body.toStdString()));
    }

    // The summary line names the URL that answered.
    void summaryAfterARedirect()
    {
        fake->route(
            "GET", "/api/tags", FakeOllama::Reply::make(307, { { "Location", "/v2/tags" } }, {}));
        fake->route(
            "GET", "/v2/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags.json"_s)));
        const Run run = morvane({ u"tags"_s });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines().first(), "HTTP 200 from " + url + "/v2/tags");
    }

    // list [PATTERN]: the models as `ollama list` prints them, the times relative to now; the
    // server's texts on one line.
    void list_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("every model")
            << QStringList { u"list"_s }
            << "NAME                  ID              SIZE       MODIFIED\n"
               "qwen3:8b              500a1f067a9f    5.2 GB     2 weeks ago\n"
               "llama3.2:latest       a80c4f17acd5    2.0 GB     About an hour ago\n"
               "embed\\x1b[2J          abc             137 MB     unknown\n"
               "gpt-oss:120b-cloud    -               -          Never\n"
               "future:1b             -               unknown    3 days from now\n"_ba;
        const QByteArray qwen = "NAME        ID              SIZE      MODIFIED\n"
                                "qwen3:8b    500a1f067a9f    5.2 GB    2 weeks ago\n";
        QTest::newRow("names that begin with a pattern, in any case")
            << QStringList { u"list"_s, u"QWEN"_s } << qwen;
        QTest::newRow("ls") << QStringList { u"ls"_s, u"qwen"_s } << qwen;
        QTest::newRow("no model begins so")
            << QStringList { u"list"_s, u"nosuch"_s } << "NAME    ID    SIZE    MODIFIED\n"_ba;
    }
    void list()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, out);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto utc
            = [](const QDateTime& time) { return time.toString(Qt::ISODate).toStdString(); };
        const nlohmann::ordered_json models = { { "models",
            {
                { { "name", "qwen3:8b" }, { "model", "qwen3:8b" },
                    { "modified_at", utc(now.addDays(-15)) }, { "size", 5225388164 },
                    { "digest",
                        "500a1f067a9f782620b40bee6f7b0c89e17ae61f686b92c24933e4ca4b2b8b41" } },
                { { "name", "llama3.2:latest" },
                    { "modified_at",
                        now.addSecs(-65 * 60)
                            .toOffsetFromUtc(-7 * 3600)
                            .toString(u"yyyy-MM-ddTHH:mm:ss.706015396-07:00"_s)
                            .toStdString() },
                    { "size", 2019393189 },
                    { "digest",
                        "a80c4f17acd55265feec403c7aef86be0c25983ab279d83f3bcd3abbcb5b8b72" } },
                { { "name", "embed\x1b[2J" }, { "modified_at", "yesterday" }, { "size", 137000000 },
                    { "digest", "abc" } },
                { { "name", "gpt-oss:120b-cloud" }, { "remote_model", "gpt-oss:120b" },
                    { "modified_at", "0001-01-01T00:00:00Z" }, { "size", 384 } },
                { { "name", "future:1b" }, { "modified_at", utc(now.addSecs(3 * 86400 + 60)) },
                    { "size", 1e300 } },
            } } };
        fake->route(
            "GET", "/api/tags", FakeOllama::Reply::json(QByteArray::fromStdString(models.dump())));
        const Run run = morvane(arguments);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, out);
    }

    void listFailure()
    {
        fake->route("GET", "/api/tags", FakeOllama::Reply::json(R"({"error":"busy"})", 500));
        const Run run = morvane({ u"list"_s, u"--timeout"_s, u"2"_s });
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, "morvane: the server answered 500 for " + url + "/api/tags: busy\n");
    }

    // generate MODEL PROMPT [--verbose]: the answer on standard output as it streams, the
    // server's figures on standard error with --verbose, status 1 with the reason on a failure.
    void generate_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<FakeOllama::Reply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QList<QByteArray>>("err"); // lines that standard error holds, in order
        const QStringList ask = { u"generate"_s, u"llama3.2"_s, u"why is the sky blue?"_s };
        const QByteArray answer
            = "The sky appears blue because of a phenomenon called Rayleigh scattering. Sunlight "
              "is made of many colors, and the shorter blue wavelengths are scattered much more "
              "strongly by the gases and particles in the atmosphere than the longer red ones.\n";
        const auto stream = [](const QString& fixture) {
            return FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(fixture));
        };
        const FakeOllama::Reply complete = stream(u"generate-stream-llama3.2.ndjson"_s);

        QTest::newRow("complete") << ask << complete << 0 << answer << QList<QByteArray>();
        QTest::newRow("--verbose: the server's figures")
            << ask + QStringList { u"--verbose"_s } << complete << 0 << answer
            << QList<QByteArray> { "total duration:       1.061429875s",
                   "load duration:        558.271708ms", "prompt eval count:    31 token(s)",
                   "prompt eval duration: 57.305ms", "prompt eval rate:     540.97 tokens/s",
                   "eval count:           44 token(s)", "eval duration:        433.85ms",
                   "eval rate:            101.42 tokens/s" };
        QTest::newRow("--verbose, figures missing from the final line")
            << ask + QStringList { u"--verbose"_s }
            << FakeOllama::Reply::ndjson({ R"({"response":"Hi","done":false})",
                   R"({"response":"","done":true,"total_duration":2000000000})" })
            << 0 << QByteArray("Hi\n") << QList<QByteArray> { "total duration:       2s" };
        QTest::newRow("unknown model: the server's text")
            << ask
            << FakeOllama::Reply::json(
                   FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404)
            << 1 << QByteArray() << QList<QByteArray> { "morvane: model 'nosuchmodel' not found" };
        QTest::newRow("error line after the first words")
            << ask << stream(u"generate-stream-error-midstream.ndjson"_s) << 1
            << QByteArray(" Yes.Ican\n")
            << QList<QByteArray> { "morvane: an error was encountered while running the model" };
        QTest::newRow("stream cut before its final line")
            << ask << FakeOllama::Reply::ndjson({ R"({"response":"Hi","done":false})" }) << 1
            << QByteArray("Hi\n")
            << QList<QByteArray> { "morvane: the reply ended before the server's final line: "
                                   "the answer may be cut short" };
        QTest::newRow("a line that is not JSON")
            << ask << FakeOllama::Reply::ndjson({ R"({"response":"Hi","done":false})", "<html>" })
            << 1 << QByteArray("Hi\n")
            << QList<QByteArray> { "morvane: the server sent a reply line that is not JSON" };
        QTest::newRow("a line nested too deep")
            << ask
            << FakeOllama::Reply::ndjson(
                   { "{\"response\":" + QByteArray(600, '[') + QByteArray(600, ']') + '}' })
            << 1 << QByteArray()
            << QList<QByteArray> {
                   "morvane: the server sent a reply line nested deeper than 512 levels"
               };
        QTest::newRow("control characters in the answer are inert")
            << ask
            << FakeOllama::Reply::ndjson({ "{\"response\":\"a\\u001b[2Jb\\tc\\n\",\"done\":false}",
                   R"({"response":"","done":true})" })
            << 0 << QByteArray("a\\x1b[2Jb\tc\n") << QList<QByteArray>();
    }
    void generate()
    {
        QFETCH(QStringList, arguments);
        QFETCH(FakeOllama::Reply, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QList<QByteArray>, err);
        fake->route("POST", "/api/generate", reply);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, out);
        QList<QByteArray> lines = run.err.split('\n');
        lines.removeAll(QByteArray());
        QCOMPARE(lines, err);
        QVERIFY2(!hasChinese(run.err), run.err.constData());
        const auto sent = nlohmann::json::parse(fake->requests("/api/generate").value(0).body);
        QCOMPARE(sent.value("model", ""), "llama3.2");
        QCOMPARE(sent.value("prompt", ""), "why is the sky blue?");
    }

    // A thinking model's thinking goes to standard error between "Thinking..." and "...done
    // thinking.", as `ollama run` shows it, or nowhere with --hidethinking; standard output holds
    // the answer alone. The same from a server that sends it in "thinking" and from one that puts
    // it in the answer between <think> tags, also where a tag is split across lines.
    void generateThinking_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<FakeOllama::Reply>("reply");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QStringList ask = { u"generate"_s, u"qwen3:8b"_s, u"17 × 23?"_s };
        const QStringList hide = ask + QStringList { u"--hidethinking"_s };
        const auto stream = [](const QString& fixture) {
            return FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(fixture));
        };
        const auto lines = [](const QList<QByteArray>& responses) {
            QList<QByteArray> reply;
            for (const QByteArray& response : responses)
                reply.append("{\"response\":\"" + response + "\",\"done\":false}");
            return FakeOllama::Reply::ndjson(
                reply + QList<QByteArray> { R"({"response":"","done":true})" });
        };
        const FakeOllama::Reply member = stream(u"generate-stream-thinking-default.ndjson"_s);
        const FakeOllama::Reply inline_
            = stream(u"generate-stream-thinking-legacy-inline.ndjson"_s);
        const QByteArray answer = "17 × 23 = **391**.\n";

        QTest::newRow("thinking in its own member")
            << ask << member << answer
            << "Thinking...\nOkay, the user asks what 17 × 23 is. 17 × 20 = 340, 17 × 3 = 51, "
               "total 391.\n...done thinking.\n\n"_ba;
        QTest::newRow("thinking inline")
            << ask << inline_ << answer
            << "Thinking...\nOkay, the user asks what 17 × 23 is. 17 × 20 = 340, plus 51 is "
               "391.\n...done thinking.\n\n"_ba;
        QTest::newRow("--hidethinking") << hide << member << answer << QByteArray();
        QTest::newRow("--hidethinking, inline") << hide << inline_ << answer << QByteArray();
        QTest::newRow("run") << QStringList { u"run"_s, u"qwen3:8b"_s, u"17 × 23?"_s } << member
                             << answer
                             << "Thinking...\nOkay, the user asks what 17 × 23 is. 17 × 20 = 340, "
                                "17 × 3 = 51, total 391.\n...done thinking.\n\n"_ba;
        QTest::newRow("tags split across lines")
            << ask << lines({ "<th", "ink>\\nplan<", "/thi", "nk>\\n\\nAnswer <b>", "</b>" })
            << "Answer <b></b>\n"_ba
            << "Thinking...\nplan\n...done thinking.\n\n"_ba;
        QTest::newRow("still thinking when the reply ends")
            << ask << lines({ "<think>", "plan" }) << QByteArray() << "Thinking...\nplan\n"_ba;
        QTest::newRow("a tag after the first character is the answer's")
            << ask << lines({ " <think>x</think>y" }) << " <think>x</think>y\n"_ba << QByteArray();
        QTest::newRow("an answer that begins as a tag would")
            << ask << lines({ "<thi", "s>" }) << "<this>\n"_ba << QByteArray();
        QTest::newRow("control characters in the thinking are inert")
            << ask
            << FakeOllama::Reply::ndjson(
                   { "{\"response\":\"\",\"thinking\":\"a\\u001b[2Jb\",\"done\":false}",
                       R"({"response":"c","done":false})", R"({"response":"","done":true})" })
            << "c\n"_ba
            << "Thinking...\na\\x1b[2Jb\n...done thinking.\n\n"_ba;
    }
    void generateThinking()
    {
        QFETCH(QStringList, arguments);
        QFETCH(FakeOllama::Reply, reply);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        fake->route("POST", "/api/generate", reply);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, err);
    }

    // run MODEL PROMPT... is generate, its prompt's words joined by spaces as `ollama run` joins
    // them.
    void runIsGenerate()
    {
        const Run run = morvane({ u"run"_s, u"llama3.2"_s, u"why"_s, u"is the"_s, u"sky blue?"_s,
            u"--option"_s, u"seed=1"_s });
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.startsWith("The sky appears blue"));
        QCOMPARE(fake->requests("/api/generate").value(0).body,
            R"({"model": "llama3.2", "prompt": "why is the sky blue?", "options": {"seed": 1}})"_ba);
    }

    // The generation settings as flags: each adds exactly its member to the body, in the order
    // the writer keeps; options in the order given. %1 in an argument: a folder holding
    // schema.json.
    void generateSettings_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after "generate llama3.2"
        QTest::addColumn<QByteArray>("members"); // after "prompt"

        const auto row = [](const char* name, const QStringList& arguments, const char* members) {
            QTest::newRow(name) << arguments << QByteArray(members);
        };
        row("--system", { u"hi"_s, u"--system"_s, u"你是猫"_s },
            R"(, "system": "\u4f60\u662f\u732b")");
        row("--system empty: the model's own", { u"hi"_s, u"--system"_s, u""_s }, "");
        row("--option temperature", { u"hi"_s, u"--option"_s, u"temperature=0.2"_s },
            R"(, "options": {"temperature": 0.2})");
        row("--option before the prompt", { u"--option"_s, u"seed=42"_s, u"hi"_s },
            R"(, "options": {"seed": 42})");
        row("options in the order given, the last value of one kept",
            { u"hi"_s, u"--option"_s, u"temperature=0.5"_s, u"--option=seed=42"_s, u"--option"_s,
                u"temperature=0"_s, u"--option"_s, u"num_predict=-1"_s },
            R"(, "options": {"temperature": 0, "seed": 42, "num_predict": -1})");
        row("unknown options passed on: a number, a boolean, a string",
            { u"hi"_s, u"--option"_s, u"mirostat=2"_s, u"--option"_s, u"penalize_newline=true"_s,
                u"--option"_s, u"flavour=a=b"_s },
            R"(, "options": {"mirostat": 2, "penalize_newline": true, "flavour": "a=b"})");
        row("stop words gathered: a word, a JSON string, a number as a word, an array",
            { u"hi"_s, u"--option"_s, u"stop=User:"_s, u"--option"_s, u"top_k=40"_s, u"--option"_s,
                uR"(stop="\n\n")"_s, u"--option"_s, u"stop=42"_s, u"--option"_s,
                uR"(stop=["a", "b"])"_s },
            R"(, "options": {"stop": ["User:", "\n\n", "42", "a", "b"], "top_k": 40})");
        row("--think true", { u"hi"_s, u"--think"_s, u"true"_s }, R"(, "think": true)");
        row("--think false", { u"hi"_s, u"--think"_s, u"false"_s }, R"(, "think": false)");
        row("--format json", { u"hi"_s, u"--format"_s, u"json"_s }, R"(, "format": "json")");
        row("--answer-format json", { u"hi"_s, u"--answer-format"_s, u"json"_s },
            R"(, "format": "json")");
        row("--format FILE.json", { u"hi"_s, u"--format"_s, u"%1/schema.json"_s },
            R"(, "format": {"type": "object", "properties": {"age": {"type": "integer"}}})");
        row("--format FILE.json of 4 MiB, the most it may be",
            { u"hi"_s, u"--format"_s, u"%1/schema-4MiB.json"_s },
            R"(, "format": {"type": "object"})");
        row("--system-file: the file's text, a byte order mark dropped",
            { u"hi"_s, u"--system-file"_s, u"%1/system.txt"_s },
            R"(, "system": "Be brief.\nIn two lines.\n")");
        row("--keep-alive 5m", { u"hi"_s, u"--keep-alive"_s, u"5m"_s }, R"(, "keep_alive": "5m")");
        row("--keep-alive -1", { u"hi"_s, u"--keep-alive"_s, u"-1"_s }, R"(, "keep_alive": -1)");
        row("--keep-alive 300", { u"hi"_s, u"--keep-alive=300"_s }, R"(, "keep_alive": 300)");
        row("every flag",
            { u"--keep-alive"_s, u"1h30m"_s, u"--format"_s, u"json"_s, u"hi"_s, u"--think"_s,
                u"false"_s, u"--option"_s, u"num_ctx=8192"_s, u"--system"_s, u"s"_s },
            R"(, "system": "s", "think": false, "format": "json", "options": {"num_ctx": 8192}, "keep_alive": "1h30m")");
    }
    void generateSettings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, members);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        makeFiles(folder, arguments);

        const Run run = morvane(QStringList { u"generate"_s, u"llama3.2"_s } + arguments);
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.startsWith("The sky appears blue"));
        QCOMPARE(fake->requests("/api/generate").size(), 1);
        QCOMPARE(fake->requests("/api/generate").at(0).body,
            R"({"model": "llama3.2", "prompt": "hi")"_ba + members + '}');
    }

    // Without a prompt, or with -, the prompt is all of standard input as it came (UTF-8, its
    // line feeds kept); an empty input is an empty prompt, which only loads the model.
    void generatePromptFromStandardInput_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after "generate llama3.2"
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("no prompt")
            << QStringList() << "why is the sky blue?\n"_ba
            << R"({"model": "llama3.2", "prompt": "why is the sky blue?\n"})"_ba;
        QTest::newRow("-, UTF-8 text of several lines, a settings flag")
            << QStringList { u"-"_s, u"--option"_s, u"seed=1"_s } << "你好\n\n世界 ✓\n"_ba
            << R"({"model": "llama3.2", "prompt": "\u4f60\u597d\n\n\u4e16\u754c \u2713\n", "options": {"seed": 1}})"_ba;
        QTest::newRow("a byte order mark dropped") << QStringList { u"-"_s } << "\xef\xbb\xbfhi"_ba
                                                   << R"({"model": "llama3.2", "prompt": "hi"})"_ba;
        QTest::newRow("empty input: an empty prompt")
            << QStringList() << QByteArray() << R"({"model": "llama3.2", "prompt": ""})"_ba;
        QTest::newRow("an empty prompt given: standard input unread")
            << QStringList { u""_s } << "not this"_ba
            << R"({"model": "llama3.2", "prompt": ""})"_ba;
    }
    void generatePromptFromStandardInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, body);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(u"input"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(input);
        file.close();

        const Run run = morvane(QStringList { u"generate"_s, u"llama3.2"_s } + arguments, {},
            [&](QProcess& process) { process.setStandardInputFile(file.fileName()); });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(fake->requests("/api/generate").size(), 1);
        QCOMPARE(fake->requests("/api/generate").at(0).body, body);
    }

    // A value that cannot be used ends the command with status 2 and the reason, before any
    // request.
    void generateRefusedValues_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after "generate llama3.2"
        QTest::addColumn<QByteArray>("input"); // standard input
        QTest::addColumn<QByteArray>("err");

        const auto row = [](const char* name, const QStringList& arguments, const char* err,
                             const QByteArray& input = {}) {
            QTest::newRow(name) << arguments << input << "morvane: "_ba + err + '\n';
        };
        const auto option = [](const QString& value) {
            return QStringList { u"hi"_s, u"--option"_s, value };
        };
        row("temperature above 2", option(u"temperature=2.05"_s),
            "--option temperature=2.05: temperature must be a number from 0 to 2");
        row("temperature below 0", option(u"temperature=-0.1"_s),
            "--option temperature=-0.1: temperature must be a number from 0 to 2");
        row("temperature a word", option(u"temperature=warm"_s),
            "--option temperature=warm: temperature must be a number from 0 to 2");
        row("top_k a fraction", option(u"top_k=1.5"_s),
            "--option top_k=1.5: top_k must be a whole number from 1 to 1000");
        row("num_ctx below 256", option(u"num_ctx=255"_s),
            "--option num_ctx=255: num_ctx must be a whole number from 256 to 1048576");
        row("num_ctx above 1048576", option(u"num_ctx=1048577"_s),
            "--option num_ctx=1048577: num_ctx must be a whole number from 256 to 1048576");
        row("num_predict 0", option(u"num_predict=0"_s),
            "--option num_predict=0: num_predict must be -1 or a whole number from 1 to 1048576");
        row("an empty stop word", option(u"stop="_s),
            "--option stop=: stop must be a word that is not empty");
        row("an empty stop word after another",
            { u"hi"_s, u"--option"_s, u"stop=a"_s, u"--option"_s, uR"(stop="")"_s },
            R"(--option stop="": stop must be a word that is not empty)");
        row("no value", option(u"temperature"_s), "--option temperature: give it as KEY=VALUE");
        row("no key", option(u"=1"_s), "--option =1: give it as KEY=VALUE");
        row("--think yes", { u"hi"_s, u"--think"_s, u"yes"_s }, "--think yes: give true or false");
        row("--think empty", { u"hi"_s, u"--think"_s, u""_s }, "--think : give true or false");
        row("--format neither json nor a file", { u"hi"_s, u"--format"_s, u"xml"_s },
            "--format xml: give json or a JSON schema's file (cannot read xml: No such file or "
            "directory)");
        row("--format a file of no JSON object", { u"hi"_s, u"--format"_s, u"%1/array.json"_s },
            "--format %1/array.json: the file does not hold a JSON schema (a JSON object)");
        row("--keep-alive with a space", { u"hi"_s, u"--keep-alive"_s, u"5 m"_s },
            "--keep-alive 5 m: give seconds (0 unloads the model after the answer, -1 keeps it "
            "loaded) or a duration such as 5m or 1h30m");
        row("--keep-alive empty", { u"hi"_s, u"--keep-alive"_s, u""_s },
            "--keep-alive : give seconds (0 unloads the model after the answer, -1 keeps it "
            "loaded) or a duration such as 5m or 1h30m");
        row("a bad value with the prompt on standard input", { u"--keep-alive"_s, u"m5"_s },
            "--keep-alive m5: give seconds (0 unloads the model after the answer, -1 keeps it "
            "loaded) or a duration such as 5m or 1h30m",
            "hi");
        row("standard input not UTF-8", { u"-"_s }, "standard input is not UTF-8 text", "caf\xe9");
        row("--format FILE.json one byte over 4 MiB",
            { u"hi"_s, u"--format"_s, u"%1/schema-over-4MiB.json"_s },
            "--format %1/schema-over-4MiB.json: a JSON schema's file is at most 4 MiB");
        row("--system-file of a file that is not there",
            { u"hi"_s, u"--system-file"_s, u"%1/none.txt"_s },
            "--system-file %1/none.txt: cannot read %1/none.txt: No such file or directory");
        row("--system-file of a folder", { u"hi"_s, u"--system-file"_s, u"%1"_s },
            "--system-file %1: cannot read %1: Is a directory");
        row("--system-file not UTF-8", { u"hi"_s, u"--system-file"_s, u"%1/latin1.txt"_s },
            "--system-file %1/latin1.txt: %1/latin1.txt is not UTF-8 text");
    }
    void generateRefusedValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, err);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile inputFile(folder.filePath(u"input"_s));
        QVERIFY(inputFile.open(QIODevice::WriteOnly));
        inputFile.write(input);
        inputFile.close();
        makeFiles(folder, arguments);

        const Run run = morvane(QStringList { u"generate"_s, u"llama3.2"_s } + arguments, {},
            [&](QProcess& process) { process.setStandardInputFile(inputFile.fileName()); });
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, err.replace("%1", folder.path().toUtf8()));
        QVERIFY(fake->requests().isEmpty());
    }

    // A text read from standard input or a file ends at its bound, however much more there is:
    // status 2 and the reason, before any request.
    void endlessInputs_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after "generate llama3.2"; /dev/zero on
                                                    // standard input
        QTest::addColumn<QByteArray>("err");
        const QByteArray prompt = "the prompt on standard input is longer than 64 MiB";
        QTest::newRow("no prompt") << QStringList() << prompt;
        QTest::newRow("-") << QStringList { u"-"_s } << prompt;
        QTest::newRow("--format /dev/zero") << QStringList { u"hi"_s, u"--format"_s,
            u"/dev/zero"_s } << "--format /dev/zero: a JSON schema's file is at most 4 MiB"_ba;
        QTest::newRow("--system-file /dev/zero") << QStringList { u"hi"_s, u"--system-file"_s,
            u"/dev/zero"_s } << "--system-file /dev/zero: a system prompt is at most 64 MiB"_ba;
    }
    void endlessInputs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, err);
        const Run run = morvane(QStringList { u"generate"_s, u"llama3.2"_s } + arguments, {},
            [&](QProcess& process) { process.setStandardInputFile(u"/dev/zero"_s); });
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, "morvane: " + err + '\n');
        QVERIFY(fake->requests().isEmpty());
    }

    void generateHelp()
    {
        const Run run = morvane({ u"generate"_s, u"--help"_s });
        QCOMPARE(run.status, 0);
        for (const char* flag :
            { "--system TEXT", "--system-file FILE", "--option KEY=VALUE", "--think true|false",
                "--format,--answer-format json|FILE.json", "--keep-alive DURATION" })
            QVERIFY2(run.out.contains(flag), flag);
        QVERIFY(fake->requests().isEmpty());
    }

    void generateWithNoServer()
    {
        fake.reset();
        const Run run = morvane({ u"generate"_s, u"llama3.2"_s, u"hi"_s });
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.startsWith("morvane: cannot reach http://127.0.0.1:11434/api/generate"),
            run.err.constData());
    }

    // pull NAME and rm NAME: what the server is asked, what reaches standard output and
    // standard error (a pipe here: one line per new status), and the exit status.
    void modelCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<FakeOllama::Reply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QList<QByteArray>>("err");
        const QStringList pull = { u"pull"_s, u"llama3.2"_s };
        const QStringList rm = { u"rm"_s, u"llama3.2"_s };
        const auto stream
            = [](const QList<QByteArray>& lines) { return FakeOllama::Reply::ndjson(lines); };
        QTest::newRow("pull") << pull << QByteArray("POST") << QByteArray("/api/pull")
                              << stream(FakeOllama::fixtureLines(u"pull-llama3.2.ndjson"_s)) << 0
                              << QByteArray()
                              << QList<QByteArray> { "pulling manifest",
                                     "pulling dde5aa3fc5ff: 2.0 GB", "pulling 966de95ca8a6: 1.4 KB",
                                     "pulling fcc5a6bec9da: 7.7 KB", "pulling a70ff7e570d9: 6.0 KB",
                                     "pulling 56bb8bd477a5: 96 B", "pulling 34bb5ab01051: 561 B",
                                     "verifying sha256 digest", "writing manifest", "success" };
        QTest::newRow("pull: error line")
            << pull << QByteArray("POST") << QByteArray("/api/pull")
            << stream(FakeOllama::fixtureLines(u"pull-error-not-found.ndjson"_s)) << 1
            << QByteArray()
            << QList<QByteArray> { "pulling manifest",
                   "morvane: pull model manifest: file does not exist" };
        QTest::newRow("pull: refused before the stream")
            << pull << QByteArray("POST") << QByteArray("/api/pull")
            << FakeOllama::Reply::json(R"({"error":"invalid model name"})", 400) << 1
            << QByteArray() << QList<QByteArray> { "morvane: invalid model name" };
        QTest::newRow("pull: stream ends before success")
            << pull << QByteArray("POST") << QByteArray("/api/pull")
            << stream({ R"({"status":"pulling manifest"})" }) << 1 << QByteArray()
            << QList<QByteArray> { "pulling manifest",
                   "morvane: the server ended the pull before it reported success" };
        QTest::newRow("pull: a size that is no byte count")
            << pull << QByteArray("POST") << QByteArray("/api/pull")
            << stream({ R"({"status":"pulling a","digest":"sha256:a","total":1e300})",
                   R"({"status":"success"})" })
            << 0 << QByteArray() << QList<QByteArray> { "pulling a: unknown", "success" };
        QTest::newRow("rm") << rm << QByteArray("DELETE") << QByteArray("/api/delete")
                            << FakeOllama::Reply::make(200, {}, {}) << 0
                            << QByteArray("deleted 'llama3.2'\n") << QList<QByteArray>();
        QTest::newRow("rm: no such model")
            << rm << QByteArray("DELETE") << QByteArray("/api/delete")
            << FakeOllama::Reply::json(
                   FakeOllama::fixture(u"error-delete-model-not-found.json"_s), 404)
            << 1 << QByteArray()
            << QList<QByteArray> { "morvane: the server answered 404 for " + url
                   + "/api/delete: model 'nosuch' not found" };
    }
    void modelCommands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(FakeOllama::Reply, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QList<QByteArray>, err);
        fake->route(method, path, reply);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, out);
        QCOMPARE(run.err.split('\n').mid(0, run.err.count('\n')), err);
        const auto sent = fake->requests(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].method, method);
        QCOMPARE(sent[0].body, R"({"model":"llama3.2"})");
    }

    // pull NAME on a terminal: the line of the layer being pulled, redrawn in place, never above
    // 100 % nor with a time left below 0, and a figure that is no byte count shown as not known.
    void pullOnATerminal_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QString>("last"); // a pattern of the last layer's line drawn
        const auto layer
            = [](const char* digest, const char* total, const char* completed) -> QByteArray {
            return QByteArray("{\"status\":\"pulling ") + digest + "\",\"digest\":\"sha256:"
                + digest + "\",\"total\":" + total + ",\"completed\":" + completed + "}";
        };
        QTest::newRow("completed 250 of total 100") << QList<QByteArray> { layer("a", "100", "0"),
            layer("a", "100", "250") } << u"pulling a: 100% 100 B/100 B \\d+ B/s 0s"_s;
        QTest::newRow("total 1e18, completed 5e17") << QList<QByteArray> { layer("a", "1e18", "0"),
            layer("a", "1e18", "5e17") } << u"pulling a: unknown/unknown"_s;
        QTest::newRow("three layers of 5e18") << QList<QByteArray> {
            layer("a", "5000000000000000000", "1000"), layer("b", "5000000000000000000", "1000"),
            layer("c", "5000000000000000000", "2000")
        } << u"pulling c: 2 KB/unknown"_s;
        QTest::newRow("completed 1e30") << QList<QByteArray> { layer("a", "1000", "0"),
            layer("a", "1000", "1e30") } << u"pulling a: unknown/1 KB"_s;
        QTest::newRow("a time left of more than maxRemaining") << QList<QByteArray> {
            layer("a", "9007199254740992", "0"), layer("a", "9007199254740992", "1")
        } << u"pulling a: 0% 1 B/9007 TB 1 B/s"_s;
    }
    void pullOnATerminal()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QString, last);
        // Long enough between lines for a rate.
        fake->route("POST", "/api/pull",
            FakeOllama::Reply::ndjson(
                lines + QList<QByteArray> { R"({"status":"success"})" }, 600ms));
        int terminal = -1;
        int screen = -1;
        QVERIFY(openpty(&terminal, &screen, nullptr, nullptr, nullptr) == 0);
        const auto closeBoth = qScopeGuard([&] {
            ::close(terminal);
            if (screen >= 0)
                ::close(screen);
        });
        QProcess process;
        prepare(process, { u"pull"_s, u"llama3.2"_s });
        process.setChildProcessModifier([screen] { dup2(screen, STDERR_FILENO); });
        process.start();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        ::close(std::exchange(screen, -1));
        QByteArray drawn;
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
            drawn.append(buffer, n);
        QList<QByteArray> shown;
        for (const QByteArray& line : drawn.replace("\x1b[K", "").replace('\r', '\n').split('\n'))
            if (line.startsWith("pulling "))
                shown.append(line);
        QVERIFY2(!shown.isEmpty(), drawn.constData());
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(last))
                     .match(QString::fromUtf8(shown.constLast()))
                     .hasMatch(),
            shown.constLast().constData());
        static const QRegularExpression percent(u"(\\d+)%"_s);
        for (const QByteArray& line : shown) {
            const auto match = percent.match(QString::fromUtf8(line));
            QVERIFY2(!match.hasMatch() || match.captured(1).toInt() <= 100, line.constData());
            QVERIFY2(!line.contains(" -"), line.constData());
        }
    }

    // A write that fails fails the command: status 1, the reason on standard error while that
    // takes it, and an answer that cannot be written is not read further (the endless one here).
    void writeFailures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("outFull"); // else standard error is /dev/full
        QTest::addColumn<QByteArray>("out");
        const QStringList generate = { u"generate"_s, u"llama3.2"_s, u"hi"_s };
        QTest::newRow("version") << QStringList { u"version"_s, u"2"_s } << true << QByteArray();
        QTest::newRow("tags") << QStringList { u"tags"_s } << true << QByteArray();
        QTest::newRow("isValid") << QStringList { u"isValid"_s } << true << QByteArray();
        QTest::newRow("rm") << QStringList { u"rm"_s, u"llama3.2"_s } << true << QByteArray();
        QTest::newRow("help") << QStringList { u"--help"_s } << true << QByteArray();
        QTest::newRow("generate, endless") << generate << true << QByteArray();
        QTest::newRow("generate --verbose, standard error full")
            << generate + QStringList { u"--verbose"_s } << false << QByteArray("Hi\n");
        QTest::newRow("pull, standard error full")
            << QStringList { u"pull"_s, u"llama3.2"_s } << false << QByteArray();
    }
    void writeFailures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, outFull);
        QFETCH(QByteArray, out);
        fake->route("POST", "/api/generate",
            outFull ? endlessAnswer()
                    : FakeOllama::Reply::ndjson({ R"({"response":"Hi","done":false})",
                        R"({"response":"","done":true,"total_duration":2000000000})" }));
        const Run run = morvane(arguments, {}, [&](QProcess& process) {
            if (outFull)
                process.setStandardOutputFile(u"/dev/full"_s);
            else
                process.setStandardErrorFile(u"/dev/full"_s);
        });
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, out);
        if (outFull)
            QCOMPARE(
                run.err, "morvane: cannot write to standard output: No space left on device\n");
    }

    // A reader that hangs up ends the command at once and quietly, with the status a shell
    // gives a program that SIGPIPE ended, and the transfer with it.
    void closedPipe()
    {
        fake->route("POST", "/api/generate", endlessAnswer());
        // Standard output is a pipe of the test's own, whose reading end it closes; QProcess
        // would keep reading its own.
        int ends[2];
        QCOMPARE(pipe2(ends, O_CLOEXEC), 0);
        auto reading = qScopeGuard([&] { ::close(ends[0]); });
        QProcess process;
        prepare(process, { u"generate"_s, u"llama3.2"_s, u"hi"_s });
        process.setChildProcessModifier([&] { ::dup2(ends[1], STDOUT_FILENO); });
        process.start();
        const auto stop = qScopeGuard([&] {
            process.kill();
            process.waitForFinished();
        });
        ::close(ends[1]);
        pollfd readable { ends[0], POLLIN, 0 };
        QCOMPARE(::poll(&readable, 1, 10000), 1);
        char first[5];
        QCOMPARE(::read(ends[0], first, sizeof first), qsizetype(sizeof first));
        reading.dismiss();
        ::close(ends[0]);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 141);
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QTRY_COMPARE(fake->openConnections(), 0);
    }

    // A first word that names no command is told so, with the nearest command's name where one
    // is near (a letter or two away, or a beginning of it), in any case; status 2, nothing asked.
    void unknownCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("err");
        const QByteArray help = "\nRun with --help for more information.\n";
        const auto row = [&](const char* name, const QStringList& arguments, const char* said) {
            QTest::newRow(name) << arguments << "morvane: "_ba + said + help;
        };
        row("two letters swapped", { u"lsit"_s }, "unknown command 'lsit'; did you mean 'list'?");
        row("a letter wrong", { u"tagz"_s }, "unknown command 'tagz'; did you mean 'tags'?");
        row("in capitals", { u"LIST"_s }, "unknown command 'LIST'; did you mean 'list'?");
        row("another case", { u"isvalid"_s }, "unknown command 'isvalid'; did you mean 'isValid'?");
        row("the beginning of one, with its arguments", { u"gen"_s, u"llama3.2"_s, u"hi"_s },
            "unknown command 'gen'; did you mean 'generate'?");
        row("none near", { u"nosuch"_s }, "unknown command 'nosuch'");
        row("one letter", { u"x"_s }, "unknown command 'x'");
        row("control characters", { u"\x1b[2J"_s }, "unknown command '\\x1b[2J'");
        row("an option first", { u"-platform"_s, u"xcb"_s }, "give a command before '-platform'");
    }
    void unknownCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, err);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, err);
        QVERIFY(fake->requests().isEmpty());
    }

    // chat MODEL with its turns piped: each line one turn, asked with every turn before it, its
    // answer followed by an empty line; /clear and /bye; a failed turn ends the command.
    void chat_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after "chat llama3.2"
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<FakeOllama::Reply>>("replies"); // one for each turn, in order
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QList<QByteArray>>("err"); // its lines that are not empty
        QTest::addColumn<QList<QByteArray>>("sent"); // the messages of each request
        const QByteArray answer = skyAnswer();
        const auto turn = [](const QByteArray& words) {
            return FakeOllama::Reply::chatStream("llama3.2", { words }, {});
        };
        const FakeOllama::Reply hello = turn("Hello."), fine = turn("Fine.");

        QTest::newRow("two turns, the second with the first")
            << QStringList() << "hi\nand you?\n"_ba << QList { hello, fine } << 0
            << "Hello.\n\nFine.\n\n"_ba << QList<QByteArray>()
            << QList { messages({ { "user", "hi" } }),
                   messages(
                       { { "user", "hi" }, { "assistant", "Hello." }, { "user", "and you?" } }) };
        QTest::newRow("the default answer, the last line without a line feed, empty lines")
            << QStringList() << "\n  \nwhy?"_ba << QList<FakeOllama::Reply>() << 0
            << answer + "\n\n"
            << QList<QByteArray>() << QList { messages({ { "user", "why?" } }) };
        QTest::newRow("/clear starts afresh")
            << QStringList() << "hi\n/clear\nnew\n"_ba << QList { hello, fine } << 0
            << "Hello.\n\nFine.\n\n"_ba << QList<QByteArray>()
            << QList { messages({ { "user", "hi" } }), messages({ { "user", "new" } }) };
        QTest::newRow("/bye ends it")
            << QStringList() << "hi\n /bye \nnot asked\n"_ba << QList { hello } << 0
            << "Hello.\n\n"_ba << QList<QByteArray>() << QList { messages({ { "user", "hi" } }) };
        QTest::newRow("the system prompt first, settings as flags")
            << QStringList { u"--system"_s, u"Be brief."_s, u"--option"_s, u"seed=1"_s }
            << "hi\nmore\n"_ba << QList { hello, fine } << 0 << "Hello.\n\nFine.\n\n"_ba
            << QList<QByteArray>()
            << QList { messages({ { "system", "Be brief." }, { "user", "hi" } }),
                   messages({ { "system", "Be brief." }, { "user", "hi" },
                       { "assistant", "Hello." }, { "user", "more" } }) };
        QTest::newRow("--verbose: each turn's figures")
            << QStringList { u"--verbose"_s } << "hi\n"_ba << QList<FakeOllama::Reply>() << 0
            << answer + "\n\n"
            << QList<QByteArray> { "total duration:       1.061429875s",
                   "load duration:        558.271708ms", "prompt eval count:    31 token(s)",
                   "prompt eval duration: 57.305ms", "prompt eval rate:     540.97 tokens/s",
                   "eval count:           44 token(s)", "eval duration:        433.85ms",
                   "eval rate:            101.42 tokens/s" }
            << QList { messages({ { "user", "hi" } }) };
        QTest::newRow("a server without /api/chat")
            << QStringList() << "hi\nagain\n"_ba
            << QList { FakeOllama::Reply::make(404, { { "Content-Type", "text/plain" } },
                   FakeOllama::fixture(u"404-page-not-found.txt"_s)) }
            << 1 << QByteArray()
            << QList<QByteArray> { "morvane: the server has no /api/chat (Ollama before 0.1.14?): "
                                   "upgrade Ollama" }
            << QList { messages({ { "user", "hi" } }) };
        QTest::newRow("a model the server lacks")
            << QStringList() << "hi\nagain\n"_ba
            << QList { FakeOllama::Reply::json(
                   FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404) }
            << 1 << QByteArray() << QList<QByteArray> { "morvane: model 'nosuchmodel' not found" }
            << QList { messages({ { "user", "hi" } }) };
        QTest::newRow("a reply cut before its final line ends the command")
            << QStringList() << "hi\nagain\n"_ba
            << QList { FakeOllama::Reply::ndjson(
                   { R"({"message":{"role":"assistant","content":"Hel"},"done":false})" }) }
            << 1 << "Hel\n"_ba
            << QList<QByteArray> { "morvane: the reply ended before the server's final line: "
                                   "the answer may be cut short" }
            << QList { messages({ { "user", "hi" } }) };
        QTest::newRow("a generate stream is no chat")
            << QStringList() << "hi\n"_ba
            << QList { FakeOllama::Reply::ndjson(
                   FakeOllama::fixtureLines(u"generate-stream-llama3.2.ndjson"_s)) }
            << 1 << QByteArray()
            << QList<
                   QByteArray> { R"(morvane: the server sent a reply line without a "message" object)" }
            << QList { messages({ { "user", "hi" } }) };
        QTest::newRow("a line that is not UTF-8")
            << QStringList() << "hi\ncaf\xe9\n"_ba << QList { hello } << 2 << "Hello.\n\n"_ba
            << QList<QByteArray> { "morvane: standard input is not UTF-8 text" }
            << QList { messages({ { "user", "hi" } }) };
    }
    void chat()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QList<FakeOllama::Reply>, replies);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QList<QByteArray>, err);
        QFETCH(QList<QByteArray>, sent);
        for (const FakeOllama::Reply& reply : replies)
            fake->routeOnce("POST", "/api/chat", reply);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(u"input"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
        file.close();

        const Run run = morvane(QStringList { u"chat"_s, u"llama3.2"_s } + arguments, {},
            [&](QProcess& process) { process.setStandardInputFile(file.fileName()); });
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, out);
        QList<QByteArray> lines = run.err.split('\n');
        lines.removeAll(QByteArray());
        QCOMPARE(lines, err);
        const auto requests = fake->requests("/api/chat");
        QCOMPARE(requests.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(requests[i].messages(), sent[i]);
            QVERIFY(requests[i].body.startsWith(R"({"model": "llama3.2", "messages": )"));
        }
        QCOMPARE(fake->requestCount("/api/generate"), 0);
    }

    // A line can be no longer than the conversation may be: an endless one ends the command.
    void chatEndlessLine()
    {
        const Run run = morvane({ u"chat"_s, u"llama3.2"_s }, {},
            [&](QProcess& process) { process.setStandardInputFile(u"/dev/zero"_s); });
        QCOMPARE(run.status, 2);
        QCOMPARE(run.err, "morvane: a line of standard input is longer than 16 MiB\n");
        QVERIFY(fake->requests().isEmpty());
    }

    // On a terminal: the prompt before each line, the answer streamed, the next line going on from
    // it; Ctrl+C stops a running answer, which stays in the conversation as far as it was shown,
    // and brings the prompt back, where Ctrl+C ends the command with 130. (Two presses in quick
    // succession during an answer end it too, but a terminal may deliver them as one signal.)
    void chatOnATerminal()
    {
        const auto held = [] {
            return FakeOllama::Reply::ndjsonHead()
                .chunk(
                    R"({"model":"llama3.2","message":{"role":"assistant","content":"Once upon"},"done":false})"
                    "\n")
                .hang();
        };
        fake->routeOnce(
            "POST", "/api/chat", FakeOllama::Reply::chatStream("llama3.2", { "Hello", "!" }, {}));
        fake->routeOnce("POST", "/api/chat", held());
        fake->routeOnce("POST", "/api/chat", held());
        Terminal terminal({ u"chat"_s, u"llama3.2"_s });
        QVERIFY(terminal.expect(">>> "));
        terminal.type("hi\n");
        QVERIFY2(terminal.expect("Hello!"), terminal.output().constData());
        for (const QByteArray& line : { "a story\n"_ba, "again\n"_ba }) {
            // Typed ahead, a line would be dropped with the input that Ctrl+C discards.
            QVERIFY2(terminal.expect(">>> "), terminal.output().constData());
            terminal.type(line);
            QVERIFY2(terminal.expect("Once upon"), terminal.output().constData());
            terminal.type("\x03");
            QTRY_COMPARE(fake->openConnections(), 0); // the stopped answer's connection closed
        }
        QVERIFY2(terminal.expect(">>> "), terminal.output().constData());
        terminal.type("\x03");
        QCOMPARE(terminal.status(), 130);

        const auto sent = fake->requests("/api/chat");
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[1].messages(),
            messages({ { "user", "hi" }, { "assistant", "Hello!" }, { "user", "a story" } }));
        QCOMPARE(sent[2].messages(),
            messages({ { "user", "hi" }, { "assistant", "Hello!" }, { "user", "a story" },
                { "assistant", "Once upon" }, { "user", "again" } }));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("help") << QStringList { u"--help"_s } << 0;
        QTest::newRow("unknown command") << QStringList { u"nosuch"_s } << 2;
        QTest::newRow("a toolkit option still selects this mode")
            << QStringList { u"-platform"_s, u"xcb"_s } << 2;
        QTest::newRow("show without a model") << QStringList { u"show"_s } << 2;
        QTest::newRow("pull without a name") << QStringList { u"pull"_s } << 2;
        QTest::newRow("rm without a name") << QStringList { u"rm"_s } << 2;
        QTest::newRow("generate without a model") << QStringList { u"generate"_s } << 2;
        QTest::newRow("chat without a model") << QStringList { u"chat"_s } << 2;
        QTest::newRow("chat --think yes")
            << QStringList { u"chat"_s, u"llama3.2"_s, u"--think"_s, u"yes"_s } << 2;
        QTest::newRow("generate --option without its value")
            << QStringList { u"generate"_s, u"llama3.2"_s, u"hi"_s, u"--option"_s } << 2;
        QTest::newRow("generate --system twice") << QStringList { u"generate"_s, u"llama3.2"_s,
            u"hi"_s, u"--system"_s, u"a"_s, u"--system"_s, u"b"_s }
                                                 << 2;
        QTest::newRow("generate --system and --system-file") << QStringList { u"generate"_s,
            u"llama3.2"_s, u"hi"_s, u"--system"_s, u"a"_s, u"--system-file"_s, u"/dev/null"_s }
                                                             << 2;
        QTest::newRow("timeout not a number") << QStringList { u"version"_s, u"soon"_s } << 2;
        // A time limit is above 0 and at most an hour.
        for (const QString& limit :
            { u"nan"_s, u"inf"_s, u"-inf"_s, u"1e300"_s, u"3601"_s, u"0"_s, u"-1"_s, u"1e400"_s })
            QTest::addRow("version %s", qPrintable(limit))
                << QStringList { u"version"_s, limit } << 2;
        QTest::newRow("tags --timeout nan")
            << QStringList { u"tags"_s, u"--timeout"_s, u"nan"_s } << 2;
        QTest::newRow("show NAME --timeout inf")
            << QStringList { u"show"_s, u"llava"_s, u"--timeout"_s, u"inf"_s } << 2;
        QTest::newRow("ps --timeout 0") << QStringList { u"ps"_s, u"--timeout"_s, u"0"_s } << 2;
        QTest::newRow("isValid --timeout 1e300")
            << QStringList { u"isValid"_s, u"--timeout"_s, u"1e300"_s } << 2;
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        const Run run = morvane(arguments);
        QCOMPARE(run.status, status);
        if (status == 0)
            for (const char* command : { "isValid", "version", "tags", "list", "show", "ps",
                     "generate", "run", "chat", "pull", "rm" })
                QVERIFY(run.out.contains(command));
        QCOMPARE(fake->requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
