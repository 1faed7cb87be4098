// The server address taken from OLLAMA_HOST: the forms that Ollama's own tools accept, and the
// values that name no usable server.

#include "settings/ollamahost.h"

#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(OllamaHost::Fault)

class TestOllamaHost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void environment();
};

void TestOllamaHost::parse_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("address"); // empty: a fault
    QTest::addColumn<OllamaHost::Fault>("fault");

    using F = OllamaHost::Fault;
    const auto ok = [](const char* name, const QString& value, const QString& address) {
        QTest::newRow(name) << value << address << F::None;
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
        QTest::newRow(name) << value << QString() << fault;
    };
    bad("other scheme", u"ftp://box:21"_s, F::Scheme);
    bad("port not a number", u"box:abc"_s, F::Port);
    bad("port too large", u"box:65536"_s, F::Port);
    bad("port zero", u"box:0"_s, F::Port);
    bad("port signed", u"box:+80"_s, F::Port);
    bad("colon without port", u"box:"_s, F::Port);
    bad("space inside", u"my box"_s, F::Host);
    bad("punctuation in the name", u"box!:80"_s, F::Host);
    bad("unclosed bracket", u"[::1:11434"_s, F::Host);
    bad("user info", u"user@box"_s, F::Host);
    bad("control character", u"box\x1b[2J"_s, F::Host);
}

void TestOllamaHost::parse()
{
    QFETCH(QString, value);
    QFETCH(QString, address);
    QFETCH(OllamaHost::Fault, fault);

    const OllamaHost::Result result = OllamaHost::parse(value);
    QCOMPARE(result.fault, fault);
    QCOMPARE(result.address, address);
    QCOMPARE(result.value, value);
}

void TestOllamaHost::environment()
{
    const auto restore = qScopeGuard([] { qunsetenv(OllamaHost::variable); });
    qunsetenv(OllamaHost::variable);
    QVERIFY(!OllamaHost::fromEnvironment());
    qputenv(OllamaHost::variable, "  ");
    QVERIFY(!OllamaHost::fromEnvironment());
    qputenv(OllamaHost::variable, "box:1234");
    QCOMPARE(OllamaHost::fromEnvironment()->address, u"http://box:1234"_s);
    qputenv(OllamaHost::variable, "box:x");
    QCOMPARE(OllamaHost::fromEnvironment()->fault, OllamaHost::Fault::Port);
}

QTEST_GUILESS_MAIN(TestOllamaHost)
#include "tst_ollamahost.moc"
