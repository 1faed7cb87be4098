// The server address taken from OLLAMA_HOST: the forms that Ollama's own tools accept, and the
// values that name no usable server.

#include "settings/ollamahost.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using Fault = std::optional<Failure::Kind>; // nullopt: the value names a server
Q_DECLARE_METATYPE(Fault)

class TestOllamaHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void masked_data();
    void masked();
    void environment();
};

void TestOllamaHost::parse_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("address"); // empty: a fault
    QTest::addColumn<Fault>("fault");

    using F = Failure::Kind;
    const auto ok = [](const char* name, const QString& value, const QString& address) {
        QTest::newRow(name) << value << address << Fault();
    };
    ok("host", u"gpu-box"_s, u"http://gpu-box:11434"_s);
    ok("ipv4", u"192.168.1.20"_s, u"http://192.168.1.20:11434"_s);
    ok("host:port", u"127.0.0.1:8080"_s, u"http://127.0.0.1:8080"_s);
    ok("port only", u":56789"_s, u"http://127.0.0.1:56789"_s);
    ok("all interfaces, as the server is told", u"0.0.0.0"_s, u"http://0.0.0.0:11434"_s);
    ok("url with port", u"https://ollama.example.org:8443"_s, u"https://ollama.example.org:8443"_s);
    ok("url keeps its scheme's port", u"http://ollama.example.org"_s,
        u"http://ollama.example.org"_s);
    ok("scheme in capitals", u"HTTP://box:1"_s, u"http://box:1"_s);
    ok("path kept, final slash dropped", u"example.com/ollama/"_s,
        u"http://example.com:11434/ollama"_s);
    ok("url with final slash", u"http://127.0.0.1:11434/"_s, u"http://127.0.0.1:11434"_s);
    ok("bare ipv6", u"::1"_s, u"http://[::1]:11434"_s);
    ok("bracketed ipv6 with port", u"[fe80::1]:9000"_s, u"http://[fe80::1]:9000"_s);
    ok("spaces and quotes around", u"  \"box:7000\" "_s, u"http://box:7000"_s);
    ok("url without host", u"https://:56789"_s, u"https://127.0.0.1:56789"_s);
    ok("leading zeros in the port", u"box:0080"_s, u"http://box:80"_s);

    const auto bad = [](const char* name, const QString& value, F fault) {
        QTest::newRow(name) << value << QString() << Fault(fault);
    };
    bad("other scheme", u"ftp://box:21"_s, F::BadScheme);
    bad("port not a number", u"box:abc"_s, F::BadPort);
    bad("port too large", u"box:65536"_s, F::BadPort);
    bad("port zero", u"box:0"_s, F::BadPort);
    bad("port signed", u"box:+80"_s, F::BadPort);
    bad("colon without port", u"box:"_s, F::BadPort);
    bad("space inside", u"my box"_s, F::BadHost);
    bad("punctuation in the name", u"box!:80"_s, F::BadHost);
    bad("unclosed bracket", u"[::1:11434"_s, F::BadHost);
    bad("user name", u"user@box"_s, F::UserInfo);
    bad("user and password", u"http://user:s3cret@127.0.0.1:11434"_s, F::UserInfo);
    bad("empty user info", u"@box"_s, F::UserInfo);
    bad("control character", u"box\x1b[2J"_s, F::BadHost);
}

void TestOllamaHost::parse()
{
    QFETCH(QString, value);
    QFETCH(QString, address);
    QFETCH(Fault, fault);

    const Result<QString> result = OllamaHost::parse(value);
    QCOMPARE(result.has_value(), !fault);
    if (fault) {
        QCOMPARE(result.error().kind(), *fault);
        QVERIFY(!result.error().message().isEmpty());
    } else {
        QCOMPARE(*result, address);
    }
}

void TestOllamaHost::masked_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("url") << u"http://user:s3cret@127.0.0.1:11434"_s
                         << u"http://user:***@127.0.0.1:11434"_s;
    QTest::newRow("no scheme") << u"user:s3cret@box:1"_s << u"user:***@box:1"_s;
    QTest::newRow("\"@\" and \"/\" in the password")
        << u"https://user:s3/c@ret@box/ollama"_s << u"https://user:***@box/ollama"_s;
    QTest::newRow("empty password") << u"http://user:@box"_s << u"http://user:***@box"_s;
    QTest::newRow("user name only") << u"http://user@box:1"_s << u"http://user@box:1"_s;
    QTest::newRow("no user info") << u"http://box:11434/x"_s << u"http://box:11434/x"_s;
}

void TestOllamaHost::masked()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QCOMPARE(OllamaHost::masked(value), shown);
}

void TestOllamaHost::environment()
{
    const auto restore = qScopeGuard([] { qunsetenv(OllamaHost::variable); });
    qunsetenv(OllamaHost::variable);
    QVERIFY(!OllamaHost::fromEnvironment());
    qputenv(OllamaHost::variable, "  ");
    QVERIFY(!OllamaHost::fromEnvironment());
    qputenv(OllamaHost::variable, "box:1234");
    QCOMPARE(OllamaHost::fromEnvironment(), u"box:1234"_s); // as set, for parse() and messages
    qputenv(OllamaHost::variable, " box:x");
    QCOMPARE(OllamaHost::fromEnvironment(), u" box:x"_s);
}

QTEST_GUILESS_MAIN(TestOllamaHost)
#include "tst_ollamahost.moc"
