/*
 * Runs the chat client against a scripted HTTP server on the local machine, and feeds single reply
 * lines straight to the line reader. A test registers a route with the bytes to send, asks through
 * a Chatbot, and compares the chunks its consumer got, the error it ended with and the request the
 * server recorded. The address and model are global settings that init writes before each data
 * row, so a test that needs another address sets it after that. The data tables hold the rules for
 * both endpoints, which differ on purpose in how they treat final lines and missing text.
 */
#include "generation/chatbot.h"

#include "fakeollama.h"
#include "generation/question.h"
#include "generation/replylinereader.h"
#include "net/httptransfer.h"
#include "settings/settings.h"
#include "text/servertext.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <thread>

// Data columns carry their values as QVariant, which needs the types known to the meta-object
// system. The macro specializes a template of the global namespace, so it has to stand outside the
// unnamed one below.
Q_DECLARE_METATYPE(FakeOllama::Reply)
Q_DECLARE_METATYPE(Question)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// How a chunk without text shows in the expected lists below.
const QString noText = u"(no text)"_s;
// An expected failure whose text is not fixed.
const QString anyFailure = u"*"_s;

// Delivered to the consumer as a chunk when no answer came at all; the reason itself travels in
// the returned error.
const QString unreachable = u"请求异常，请检查网络连接."_s;

// At most one of the two failures is set, since collect sorts a single returned error into one or
// the other. Keeping them apart lets a test tell a reply that broke off from a request that was
// refused.
struct Outcome {
    QStringList chunks;
    std::optional<QString> failure; // of the reading
    std::optional<QString> requestFailure; // why no answer came at all
};

// What `ask` (a request of the client) delivered to its consumer, which stops after `stopAfter`
// chunks, and how it ended.
Outcome collect(
    const std::function<Result<void>(const Chatbot::Consumer&)>& ask, int stopAfter = -1)
{
    Outcome outcome;
    const Result<void> asked = ask([&](const Chatbot::Chunk& chunk) {
        outcome.chunks << chunk.value_or(noText);
        // The chunk is stored before the count is checked, so with stopAfter 1 the first chunk is
        // kept and the answer to it is already false. A negative value never stops.
        return stopAfter < 0 || outcome.chunks.size() < stopAfter;
    });
    // Interrupted is the one kind that means the reply had begun. Every other kind, a refused
    // connection or a bad status among them, goes to requestFailure.
    if (!asked && asked.error().kind() == Failure::Kind::Interrupted)
        outcome.failure = asked.error().message();
    else if (!asked)
        outcome.requestFailure = asked.error().message();
    return outcome;
}

// Consumes the whole sequence, or stops after `stopAfter` chunks.
Outcome consume(Chatbot& bot, const QString& prompt = u"你是谁"_s, int stopAfter = -1)
{
    // Just the prompt is handed over; the address and the model come from the settings that init
    // filled.
    return collect(
        [&](const Chatbot::Consumer& consumer) { return bot.generate(prompt, consumer); },
        stopAfter);
}

// A stream line whose text is in `member`.
QByteArray streamLine(const char* member, const QByteArray& value, const QByteArray& done)
{
    // Both value and done are pasted in as raw JSON, so a text brings its own quotes and a row can
    // just as well pass null, 5 or an array. With member response, value "a" in quotes and done
    // false, the line ends in "response":"a","done":false} and a line feed.
    return R"({"model":"m","created_at":"2025-10-26T17:15:24.0963Z",")" + QByteArray(member)
        + R"(":)" + value + R"(,"done":)" + done + "}\n";
}

QByteArray line(const QByteArray& response, const QByteArray& done = "false")
{
    return streamLine("response", response, done);
}

// A 200 stream whose body arrives in these pieces, each one HTTP chunk, paced so that each is
// likely a network read of its own; `broken` drops the connection instead of ending the body.
FakeOllama::Reply stream(const QByteArrayList& pieces, bool broken = false)
{
    // The head goes out first, then one HTTP chunk per piece. Ending the chunked body properly or
    // closing without its end is what lets the client tell a finished reply from a broken one.
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // The pause stands between pieces, not before the first, so that neighbouring pieces are
        // less likely to be merged into one read.
        if (i > 0)
            reply.delay(1ms);
        reply.chunk(pieces[i]);
    }
    if (broken)
        reply.close();
    else
        reply.endChunks();
    return reply;
}

QByteArrayList piecesOf(const QByteArray& bytes, qsizetype size)
{
    // The last piece may be shorter, since mid stops at the end: 10 bytes in pieces of 4 give 4, 4
    // and 2. Empty input gives an empty list. The size must be above zero, or the loop would never
    // move on.
    QByteArrayList pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces << bytes.mid(at, size);
    return pieces;
}

// A reading that gave these chunks, then `failure` (null: none; anyFailure: one with a text), and
// released the response however it ended.
void checkReading(
    const Chatbot& bot, const Outcome& outcome, const QStringList& chunks, const QString& failure)
{
    // A failed QCOMPARE returns from this helper and not from the test that called it, which is
    // why the tests call it as their last step.
    QCOMPARE(outcome.chunks, chunks);
    QCOMPARE(outcome.requestFailure, std::nullopt);
    // Null and empty strings compare equal in Qt, so the test for null has to come first: it alone
    // means that no failure is expected.
    if (failure.isNull())
        QCOMPARE(outcome.failure, std::nullopt);
    else if (failure == anyFailure)
        QVERIFY(outcome.failure && !outcome.failure->isEmpty());
    else
        QCOMPARE(outcome.failure, failure);
    QVERIFY(!bot.heldResponse());
}

// The one request that `requests` holds: a POST of `body` to `path`, whole, with its length and
// its one Content-Type.
void checkSent(
    const QList<FakeOllama::Request>& requests, const QByteArray& path, const QByteArray& body)
{
    // Checked first, because taking the first element of an empty list is not allowed.
    QCOMPARE(requests.size(), 1);
    const FakeOllama::Request& request = requests.first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target, path);
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    // Header names ignore case, and a lookup by name gives one value, so a second Content-Type
    // would show up only by counting the list.
    int contentTypes = 0;
    for (const auto& header : request.headers)
        contentTypes += header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    QCOMPARE(contentTypes, 1);
    QCOMPARE(request.header("Content-Type"), "application/json");
    // A body with a Content-Length must not be announced as chunked as well.
    QVERIFY(request.header("Transfer-Encoding").isNull());
}

// A follow-up to the fake server, consumed whole.
Outcome consumeChat(Chatbot& bot, Question question)
{
    // The question is a copy, so the rows need to give just what they are about. The model is
    // filled in only where it is empty, and the endpoint is forced to Chat whatever the row holds.
    question.server = server.get();
    if (question.model.isEmpty())
        question.model = u"qwen2.5:0.5b"_s;
    question.endpoint = Endpoint::Chat;
    return collect([&](const Chatbot::Consumer& consumer) { return bot.chat(question, consumer); });
}

QByteArray chatLine(const QByteArray& message, const QByteArray& done = "false")
{
    return streamLine("message", message, done);
}

QByteArray says(const QByteArray& content)
{
    // The content is raw JSON too, quotes included, so that a row can put null or an array where
    // the text belongs.
    return chatLine(R"({"role":"assistant","content":)" + content + '}');
}

// The "response" texts of a fixture's lines before the first one with "done" set.
QStringList responsesOf(const QString& fixture)
{
    // Stops before the line with "done" set because the generate endpoint's final text is not
    // delivered, which makes this the chunk list a correct reading gives. A line without
    // "response" makes at() throw, so it suits generate fixtures and not chat ones.
    QStringList texts;
    for (const QByteArray& bytes : FakeOllama::fixtureLines(fixture)) {
        const auto value = nlohmann::json::parse(bytes.toStdString());
        if (value.value("done", false))
            break;
        texts << QString::fromStdString(value.at("response").get<std::string>());
    }
    return texts;
}

} // namespace

class TestChatbot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void requestBytes_data();
    void requestBytes();
    void trailingSlashAsksTheEndpoint();
    void requestFailures_data();
    void requestFailures();
    void statusOtherThan200_data();
    void statusOtherThan200();
    void redirectIsFollowed();
    void streamRules_data();
    void streamRules();
    void chunksArriveWhileStreaming();
    void consumerStops();
    void lineTooLong();
    void thinkingFieldReadsLikeInlineTags();
    void thinkingState_data();
    void thinkingState();
    void readerLines_data();
    void readerLines();
    void abortWhileWaitingForHeaders();

    void chatStreamRules_data();
    void chatStreamRules();
    void chatReadsLikeGenerate();
    void chatRefused_data();
    void chatRefused();

private:
    // Null outside a running row, as init creates it and cleanup drops it. A fresh server per row
    // keeps routes and recorded requests from carrying over, which the checks on request counts
    // rely on.
    std::unique_ptr<FakeOllama> m_server;
};

void TestChatbot::init()
{
    // The server must exist before its address can be read. Setting the address every time also
    // undoes what an earlier test put there, such as the one with a slash at its end.
    m_server = std::make_unique<FakeOllama>();
    server.set(m_server->url());
    qwen_model.set(u"qwen2.5:0.5b"_s);
}

void TestChatbot::cleanup() { m_server.reset(); }

// The rows of follow-ups for requestBytes: the system prompt first, each earlier turn as the
// user's message (its pictures with it) and the model's answer without its thinking section, the
// new question, "stream", then the settings as the generate body has them.
void addChatRequestRows()
{
    const QByteArray head = R"({"model": "qwen2.5:0.5b", "messages": [)";
    // The later questions are copies of this one and so inherit its endpoint. Its settings are
    // left unset, and the expected body shows that unset settings add no members.
    Question first { u"你是谁"_s, {}, {}, {} };
    first.endpoint = Endpoint::Chat;
    QTest::newRow("a first turn") << first
                                  << head
            + R"({"role": "user", "content": "\u4f60\u662f\u8c01"}], "stream": true})";

    // With everything set, the order of the members is fixed: messages, stream, think, options,
    // keep_alive. The system prompt is no member of its own but the first message.
    Question settled = first;
    settled.settings.system = u"Be brief."_s;
    settled.settings.think = false;
    settled.settings.options = { { "temperature", 0.2 } };
    settled.settings.keepAlive = u"5m"_s;
    QTest::newRow("a system prompt and settings") << settled
                                                  << head
            + R"({"role": "system", "content": "Be brief."}, {"role": "user", "content": "\u4f60\u662f\u8c01"}], "stream": true, "think": false, "options": {"temperature": 0.2}, "keep_alive": "5m"})";

    Question third = first;
    third.prompt = u"and then?"_s;
    third.images = { "QkJC" };
    third.settings.system = u"s"_s;
    // In the second turn the thinking section goes together with the blank line after it, and the
    // quotes left in the answer are escaped. The picture QkJC belongs to the first turn and to the
    // new question, and is sent with both.
    third.history = {
        ChatTurn { u"look"_s, { "QUFB", "QkJC" }, u"A cat."_s },
        ChatTurn { u"why?"_s, {}, u"<think>It purrs.</think>\n\nIt \"purrs\"."_s },
    };
    QTest::newRow("two turns, pictures, a thinking section") << third
                                                             << head
            + R"({"role": "system", "content": "s"}, {"role": "user", "content": "look", "images": ["QUFB", "QkJC"]}, {"role": "assistant", "content": "A cat."}, {"role": "user", "content": "why?"}, {"role": "assistant", "content": "It \"purrs\"."}, {"role": "user", "content": "and then?", "images": ["QkJC"]}], "stream": true})";

    Question thinking = first;
    thinking.prompt = u"q"_s;
    // A section that was never closed counts as thinking to its end, so the answer becomes empty,
    // yet its message stays and the roles keep alternating. Tags that don't begin the answer are
    // part of the text and are left alone.
    thinking.history = { ChatTurn { u"p"_s, {}, u"<think>cut off while thinking"_s },
        ChatTurn { u"p2"_s, {}, u"no <think>section</think> at the start"_s } };
    QTest::newRow("an answer of thinking only, tags inside an answer") << thinking
                                                                       << head
            + R"({"role": "user", "content": "p"}, {"role": "assistant", "content": ""}, {"role": "user", "content": "p2"}, {"role": "assistant", "content": "no <think>section</think> at the start"}, {"role": "user", "content": "q"}], "stream": true})";
}

// The body of each request, byte for byte, sent whole to its endpoint.
void TestChatbot::requestBytes_data()
{
    QTest::addColumn<Question>("question");
    QTest::addColumn<QByteArray>("body");

    // Of these questions only the prompt reaches the client, through consume; the model name in
    // the expected body is the one init sets.
    const auto ask = [](const QString& prompt) { return Question { prompt, {}, {}, {} }; };
    QTest::newRow("chinese") << ask(
        u"你是谁"_s) << QByteArray(R"({"model": "qwen2.5:0.5b", "prompt": "\u4f60\u662f\u8c01"})");
    // U+1F600 does not fit 16 bits, so it is escaped as a surrogate pair. Less 0x10000 it is
    // 0xF600: the upper ten bits, 0x3D, give d83d and the lower ten, 0x200, give de00.
    QTest::newRow("astral") << ask(u"\U0001F600"_s)
                            << QByteArray(R"({"model": "qwen2.5:0.5b", "prompt": "\ud83d\ude00"})");
    // A null string must still be sent as an empty text, neither as null nor by leaving the member
    // out.
    QTest::newRow("empty prompt") << ask(QString())
                                  << QByteArray(R"({"model": "qwen2.5:0.5b", "prompt": ""})");
    addChatRequestRows();
}

void TestChatbot::requestBytes()
{
    QFETCH(Question, question);
    QFETCH(QByteArray, body);
    const bool chat = question.endpoint == Endpoint::Chat;
    const QByteArray path = chat ? "/api/chat" : "/api/generate";
    // The reply has the shape of the endpoint asked, a chat line or a generate line. Its one line
    // has done false, and the end of the stream without a done line is no failure.
    m_server->route("POST", path, stream({ chat ? says(R"("ok")") : line(R"("ok")") }));

    Chatbot bot;
    const Outcome outcome = chat ? consumeChat(bot, question) : consume(bot, question.prompt);
    QCOMPARE(outcome.chunks, QStringList { u"ok"_s });
    checkSent(m_server->requests(), path, body);
}

// An address typed with a slash at its end asks the endpoint, not "//api/generate", which
// Ollama's router does not know.
void TestChatbot::trailingSlashAsksTheEndpoint()
{
    m_server->route("POST", "/api/generate", stream({ line(R"("slash")") }));
    server.set(m_server->url() + u"/"_s);

    Chatbot bot;
    QCOMPARE(consume(bot).chunks, QStringList { u"slash"_s });
    // value(0) gives an empty request when none was recorded, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(m_server->requests().value(0).target, "/api/generate");
}

void TestChatbot::requestFailures_data()
{
    // The rows are built before init has made the server, so its address is not known here and can
    // only be filled in by the test itself.
    QTest::addColumn<QString>("address"); // "%1" stands for the fake server's address
    QTest::addColumn<FakeOllama::Reply>("reply");

    // For rows whose address never leads to the fake server; the test registers a reply for every
    // row, and this one is not asked for.
    const FakeOllama::Reply none = FakeOllama::Reply::ndjson({});
    QTest::newRow("nothing listens") << u"http://127.0.0.1:1"_s << none;
    QTest::newRow("empty address") << QString() << none;
    QTest::newRow("not a url") << u"http://127.0.0.1:port"_s << none;
    QTest::newRow("refused protocol") << u"ftp://127.0.0.1:1"_s << none;
    QTest::newRow("closed before the status line") << u"%1"_s << FakeOllama::Reply().close();
    QTest::newRow("not http") << u"%1"_s << FakeOllama::Reply().send("hello\r\n\r\n").close();
}

void TestChatbot::requestFailures()
{
    QFETCH(QString, address);
    QFETCH(FakeOllama::Reply, reply);
    m_server->route("POST", "/api/generate", reply);
    // arg() prints a warning when the text has no place marker, so the addresses without one are
    // used as they are.
    server.set(address.contains(u"%1"_s) ? address.arg(m_server->url()) : address);

    Chatbot bot;
    const Outcome outcome = consume(bot);
    // The consumer sees one fixed sentence as if it were an answer, while the returned error holds
    // the details. Both must be there after the same request.
    QCOMPARE(outcome.chunks, QStringList { unreachable });
    QCOMPARE(outcome.failure, std::nullopt);
    // The reason names what went wrong, for the status bar.
    QVERIFY(outcome.requestFailure);
    // The prefix is 6 characters long, four Chinese ones, a colon and a space, so a size above 6
    // means that a reason really follows it.
    QVERIFY2(
        outcome.requestFailure->startsWith(u"请求异常: "_s) && outcome.requestFailure->size() > 6,
        qPrintable(*outcome.requestFailure));
    QVERIFY(!bot.heldResponse());
}

void TestChatbot::statusOtherThan200_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("said"); // the server's own explanation, from its {"error": ...}

    QTest::newRow("404 model not found")
        << 404 << FakeOllama::fixture(u"error-generate-model-not-found.json"_s)
        << u"model 'nosuchmodel' not found"_s;
    QTest::newRow("500") << 500 << FakeOllama::fixture(u"error-generic-500.json"_s)
                         << u"the model failed to generate a response"_s;
    QTest::newRow("503") << 503 << FakeOllama::fixture(u"error-server-busy-503.json"_s)
                         << u"server busy, please try again.  maximum pending requests exceeded"_s;
    // A status of success other than 200 is refused as well, and the stream in its body is not
    // read. As the body holds no error member, the message is the status alone.
    QTest::newRow("201 with a stream") << 201 << line(R"("not read")") << QString();
    QTest::newRow("204") << 204 << QByteArray() << QString();
    // Long enough to show that the two messages differ: the chunk carries the reason cut by
    // ServerText::line, the error carries all 5,000 characters.
    const QString endless(5000, u'x');
    QTest::newRow("400 with a reason of 5,000 characters")
        << 400 << R"({"error":")" + endless.toUtf8() + R"("})" << endless;
    QTest::newRow("404 page, not JSON")
        << 404 << FakeOllama::fixture(u"404-page-not-found.txt"_s) << QString();
}

void TestChatbot::statusOtherThan200()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, said);
    m_server->route("POST", "/api/generate", FakeOllama::Reply::json(body, status));

    Chatbot bot;
    const Outcome outcome = consume(bot);
    const QString refused = u"请求失败，状态码: "_s + QString::number(status);
    // The server's reason on the line below the status, cut to a line.
    QCOMPARE(outcome.chunks,
        QStringList { said.isEmpty() ? refused : refused + u'\n' + ServerText::line(said) });
    QCOMPARE(outcome.failure, std::nullopt);
    QCOMPARE(outcome.requestFailure, said.isEmpty() ? refused : refused + u": "_s + said);

    // Left open until the next terminate, which keeps it, closed.
    const HttpTransfer* response = bot.heldResponse();
    QVERIFY(response);
    QVERIFY(response->isOpen());
    bot.terminate();
    // The same pointer must still be held after terminate. This is checked before the object is
    // read again, since the test may look at the closed response only as long as the client keeps
    // it.
    QCOMPARE(bot.heldResponse(), response);
    QVERIFY(!response->isOpen());

    // A failed request leaves the held response alone.
    server.set(u"http://127.0.0.1:1"_s);
    // The same client is used again, so this also shows that the address is read from the settings
    // anew for each request.
    QCOMPARE(consume(bot).chunks, QStringList { unreachable });
    QCOMPARE(bot.heldResponse(), response);
}

void TestChatbot::redirectIsFollowed()
{
    // Status 307 obliges a client to repeat the request with its method and body, while after 301
    // or 302 many turn a POST into a GET. The Location is a bare path, to be resolved against the
    // server's address.
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::make(307, { { "Location", "/moved/api/generate" } }, {}));
    m_server->route("POST", "/moved/api/generate", stream({ line(R"("moved")") }));

    Chatbot bot;
    QCOMPARE(consume(bot).chunks, QStringList { u"moved"_s });
    const auto moved = m_server->requests("/moved/api/generate");
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().method, "POST");
}

void TestChatbot::streamRules_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QString>("failure"); // null: the sequence ends without one

    const QByteArray a = line(R"("a")"), b = line(R"("b")"), c = line(R"("c")");
    const QStringList abc { u"a"_s, u"b"_s, u"c"_s };

    {
        const QString name = u"generate-stream-llama3.2.ndjson"_s;
        QByteArrayList lines;
        for (const QByteArray& l : FakeOllama::fixtureLines(name))
            lines << l + '\n';
        QTest::newRow("llama3.2 one line per read")
            << lines << false << responsesOf(name) << QString();
        // With 7 bytes at a time a JSON line is spread over many reads, so the reading has to
        // collect bytes until a line feed comes.
        QTest::newRow("llama3.2 in 7 byte reads")
            << piecesOf(FakeOllama::fixture(name), 7) << false << responsesOf(name) << QString();
    }
    {
        const QString name = u"generate-stream-long-final-line.ndjson"_s;
        QTest::newRow("long final line with its context")
            << piecesOf(FakeOllama::fixture(name), 4000) << false << responsesOf(name) << QString();
    }
    {
        const QString name = u"generate-stream-unicode-markdown.ndjson"_s;
        // Splits land inside multi-byte characters.
        QTest::newRow("utf-8 split across reads")
            << piecesOf(FakeOllama::fixture(name), 5) << false << responsesOf(name) << QString();
    }
    QTest::newRow("several lines in one read")
        << QByteArrayList { a + b + c } << false << abc << QString();
    // The second piece holds the end of the first line and the first byte of the next, so what is
    // left over after a line feed must be kept for the read that follows.
    QTest::newRow("line split across reads") << QByteArrayList { a.left(10), a.mid(10) + b.left(1),
        b.mid(1) + c } << false << abc << QString();
    QTest::newRow("crlf line ends")
        << QByteArrayList { a.chopped(1) + "\r\n" + b.chopped(1) + "\r\n" } << false
        << QStringList { u"a"_s, u"b"_s } << QString();
    // When the body ends properly, the bytes left without a line feed still count as a line. The
    // row where the connection breaks is the counterpart: there the leftover is not read and the
    // reply fails.
    QTest::newRow("last line without line feed") << QByteArrayList { a, b.chopped(1) } << false
                                                 << QStringList { u"a"_s, u"b"_s } << QString();
    QTest::newRow("stream ends without done")
        << QByteArrayList { a, b } << false << QStringList { u"a"_s, u"b"_s } << QString();
    // On this endpoint the line with "done" set ends the reading and its own text is dropped; the
    // chat table expects the opposite. The line after it already lies in the stream and must be
    // ignored.
    QTest::newRow("done text not delivered, later lines not read")
        << QByteArrayList { a, line(R"("last")", "true"), c } << false << QStringList { u"a"_s }
        << QString();
    QTest::newRow("first line done")
        << QByteArrayList { line(R"("x")", "true") } << false << QStringList() << QString();
    // The expected null string equals an empty one, while a chunk without any text would show as
    // noText, so the two cases can't be mixed up.
    QTest::newRow("empty text is a chunk")
        << QByteArrayList { line(R"("")") } << false << QStringList { QString() } << QString();
    // A response that is no text still counts as a chunk, but one without a value. The chat
    // endpoint treats the like as a failure.
    QTest::newRow("non-string response")
        << QByteArrayList { line("null"), line("5"), line("[\"x\"]") } << false
        << QStringList { noText, noText, noText } << QString();
    // Dropped are a stray ff, a c3 without its second byte, an encoded surrogate (ed a0 80) and a
    // code beyond U+10FFFF (f4 90 80 80); the complete c3 a9 stays as é. The literal is split
    // after \xff because the letters c, a and f are hex digits and would be taken into the escape.
    QTest::newRow("invalid utf-8 dropped")
        << QByteArrayList { line("\"\xff"
                                 "caf\xc3\xa9\xc3\"")
               + line("\"\xed\xa0\x80z\xf4\x90\x80\x80\"") }
        << false << QStringList { u"café"_s, u"z"_s } << QString();
    // A line with nothing in it is a fault, so "d" is never reached. The three chunks read before
    // it stay delivered.
    QTest::newRow("three lines then empty line")
        << QByteArrayList { a + b + c, "\n", line(R"("d")") } << false << abc << anyFailure;
    QTest::newRow("three lines then invalid json")
        << QByteArrayList { a + b + c + "{\"response\": \n" } << false << abc << anyFailure;
    QTest::newRow("not an object")
        << QByteArrayList { a, "[1,2]\n" } << false << QStringList { u"a"_s } << anyFailure;
    // The text is looked up before "done", so even a final line fails here when it has no response
    // member. In a chat reply a final line may lack its message.
    QTest::newRow("response read before done") << QByteArrayList { a, "{\"done\":true}\n" } << false
                                               << QStringList { u"a"_s } << anyFailure;
    QTest::newRow("done missing") << QByteArrayList { a, "{\"response\":\"b\"}\n" } << false
                                  << QStringList { u"a"_s } << anyFailure;
    QTest::newRow("error line from the fixture")
        << QByteArrayList { FakeOllama::fixture(u"generate-stream-error-midstream.ndjson"_s) }
        << false << QStringList { u" Yes"_s, u"."_s, u"I"_s, u"can"_s }
        << u"an error was encountered while running the model"_s;
    // The five bytes of the second line must not be parsed or delivered: the connection closes
    // without the end of the body, and that is the failure to report.
    QTest::newRow("connection breaks")
        << QByteArrayList { a, b.left(5) } << true << QStringList { u"a"_s } << anyFailure;

    // "done" that is not a boolean: true unless null, 0, "" or an empty array or object.
    const QList<std::pair<QByteArray, bool>> dones {
        { "true", true },
        { "false", false },
        { "null", false },
        { "0", false },
        { "0.0", false },
        { "-0.0", false },
        { "1", true },
        { "-1", true },
        { "0.5", true },
        { "\"\"", false },
        { "\"false\"", true },
        { "[]", false },
        { "[0]", true },
        { "{}", false },
        { "{\"a\":0}", true },
    };
    // A value that counts as set ends the reading at the second line, which leaves just "a". With
    // one that does not, such as 0, the stream runs on to "a", "x" and "c". The string "false" is
    // not empty and so counts as set.
    for (const auto& [done, set] : dones)
        QTest::addRow("done %s", done.constData())
            << QByteArrayList { a, line(R"("x")", done), c } << false
            << (set ? QStringList { u"a"_s } : QStringList { u"a"_s, u"x"_s, u"c"_s }) << QString();
}

void TestChatbot::streamRules()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, broken);
    QFETCH(QStringList, chunks);
    QFETCH(QString, failure);
    m_server->route("POST", "/api/generate", stream(pieces, broken));

    Chatbot bot;
    checkReading(bot, consume(bot), chunks, failure);
}

// The server keeps the connection open after its first line: that line must be delivered
// without waiting for more, and the consumer's stop must end the sequence.
void TestChatbot::chunksArriveWhileStreaming()
{
    m_server->route("POST", "/api/generate",
        FakeOllama::Reply::ndjsonHead(200).chunk(line(R"("first")")).hang());

    Chatbot bot;
    // The consumer stops at the first chunk. Without that the request would wait on a server that
    // sends nothing more and never ends the body.
    const Outcome outcome = consume(bot, u"q"_s, 1);
    QCOMPARE(outcome.chunks, QStringList { u"first"_s });
    QCOMPARE(outcome.failure, std::nullopt);
    QVERIFY(!bot.heldResponse());
}

void TestChatbot::consumerStops()
{
    // All three lines come in one piece, so "c" has probably arrived when the consumer stops at
    // "b". It must be thrown away: the next request on the same client starts again with "a".
    m_server->route(
        "POST", "/api/generate", stream({ line(R"("a")") + line(R"("b")") + line(R"("c")") }));

    Chatbot bot;
    const Outcome outcome = consume(bot, u"q"_s, 2);
    QCOMPARE(outcome.chunks, (QStringList { u"a"_s, u"b"_s }));
    QCOMPARE(outcome.failure, std::nullopt);
    QVERIFY(!bot.heldResponse());

    // The client is ready for the next request at once.
    QCOMPARE(consume(bot).chunks, (QStringList { u"a"_s, u"b"_s, u"c"_s }));
}

void TestChatbot::lineTooLong()
{
    // Just over the bound, never ended by a line feed: the reading must stop at the bound, not
    // hold the whole line.
    QByteArray huge = R"({"response":")";
    // With the 13 characters before them, the x's take the line past the bound before any line
    // feed. The last piece would complete it to valid JSON, so the length is the only thing that
    // can make this reading fail.
    huge.append(Chatbot::maxLineLength, 'x');
    m_server->route(
        "POST", "/api/generate", stream({ line(R"("a")"), huge, "\",\"done\":false}\n" }));

    Chatbot bot;
    const Outcome outcome = consume(bot);
    QCOMPARE(outcome.chunks, QStringList { u"a"_s });
    QVERIFY(outcome.failure);
    QVERIFY2(outcome.failure->contains(u"16 MiB"_s), qPrintable(*outcome.failure));
    QVERIFY(!bot.heldResponse());
}

void TestChatbot::thinkingFieldReadsLikeInlineTags()
{
    const auto read = [this](const QString& fixture) {
        m_server->route(
            "POST", "/api/generate", FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(fixture)));
        Chatbot bot;
        return consume(bot);
    };
    // The first fixture has the thinking in a member of its own, the second has the tags inside
    // the response text. Each is read by a new client, so no thinking state passes from one to the
    // other.
    const Outcome field = read(u"generate-stream-thinking-default.ndjson"_s);
    const Outcome inlineTags = read(u"generate-stream-thinking-legacy-inline.ndjson"_s);
    QCOMPARE(field.failure, std::nullopt);
    QCOMPARE(inlineTags.failure, std::nullopt);

    // One line is one chunk: 39 lines before the one with "done" set.
    QCOMPARE(field.chunks.size(), 39);
    // The joined text must begin with the one opening tag, so the two chunks before this one are
    // empty: a line without thinking or text opens no section. The closing tag is put before the
    // first words of the answer, here in chunk 31.
    QCOMPARE(field.chunks.value(2), u"<think>Okay"_s);
    QCOMPARE(field.chunks.value(31), u"</think>17"_s);

    const QString a = field.chunks.join(QString());
    const QString b = inlineTags.chunks.join(QString());
    for (const QString& text : { a, b }) {
        QVERIFY2(text.startsWith(u"<think>"_s), qPrintable(text));
        QCOMPARE(text.count(u"<think>"_s), 1);
        QCOMPARE(text.count(u"</think>"_s), 1);
    }
    // The two servers' texts differ only in the model's wording; the shared parts match.
    const auto thinking
        = [](const QString& text) { return text.section(u"</think>"_s, 0, 0).mid(7).trimmed(); };
    // Trimmed on both sides, so that white space around the closing tag does not count as a
    // difference between the two replies.
    const auto answer
        = [](const QString& text) { return text.section(u"</think>"_s, 1).trimmed(); };
    QCOMPARE(answer(a), answer(b));
    QCOMPARE(answer(a), u"17 × 23 = **391**."_s);
    const QString shared = u"Okay, the user asks what 17 × 23 is. 17 × 20 = 340,"_s;
    QVERIFY(thinking(a).startsWith(shared));
    QVERIFY(thinking(b).startsWith(shared));
}

void TestChatbot::thinkingState_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QStringList>("chunks");

    // Takes the thinking first although the response comes first in the JSON. It adds no line
    // feed, since the reader is given a line without its end; the trimmed() calls below are there
    // for the same reason.
    const auto think = [](const QByteArray& thinking, const QByteArray& response) -> QByteArray {
        return R"({"response":)" + response + R"(,"thinking":)" + thinking + R"(,"done":false})";
    };
    // The tag opens with "a" and is not repeated for "b". The empty line neither adds text nor
    // closes the section; the first real text, "x", does, and "y" comes through unchanged.
    QTest::newRow("thinking then answer")
        << QByteArrayList { think("\"a\"", "\"\""), think("\"b\"", "\"\""), line("\"\"").trimmed(),
               line("\"x\"").trimmed(), line("\"y\"").trimmed() }
        << QStringList { u"<think>a"_s, u"b"_s, QString(), u"</think>x"_s, u"y"_s };
    QTest::newRow("thinking and answer on one line") << QByteArrayList {
        think("\"a\"", "\"\""), think("\"b\"", "\"x\""), line("\"y\"").trimmed()
    } << QStringList { u"<think>a"_s, u"b</think>x"_s, u"y"_s };
    QTest::newRow("first line has both")
        << QByteArrayList { think("\"a\"", "\"x\"") } << QStringList { u"<think>a</think>x"_s };
    // None of the three values opens a section: an empty text, null and a number. The last line
    // has no text in either member, so its chunk has no value.
    QTest::newRow("empty or non-string thinking is no thinking")
        << QByteArrayList { think("\"\"", "\"x\""), think("null", "\"y\""), think("3", "null") }
        << QStringList { u"x"_s, u"y"_s, noText };
    // A null response next to thinking does not make the chunk empty of text, and it does not end
    // the section; the closing tag waits for "x".
    QTest::newRow("thinking with a non-text response") << QByteArrayList { think("\"a\"", "null"),
        line("\"x\"").trimmed() } << QStringList { u"<think>a"_s, u"</think>x"_s };
    // A section is opened once per reply. Thinking that comes after the answer began is passed on
    // without tags, so that the text never holds a second pair.
    QTest::newRow("thinking again after the answer began")
        << QByteArrayList { think("\"a\"", "\"\""), line("\"x\"").trimmed(), think("\"b\"", "\"\""),
               line("\"y\"").trimmed() }
        << QStringList { u"<think>a"_s, u"</think>x"_s, u"b"_s, u"y"_s };
    // Here the tag is the model's own text, written with escapes. It does not count as thinking
    // from the server, so no closing tag is put before "x".
    QTest::newRow("no thinking: tags untouched")
        << QByteArrayList { line(R"("\u003cthink\u003e")").trimmed(), line("\"x\"").trimmed() }
        << QStringList { u"<think>"_s, u"x"_s };
}

void TestChatbot::thinkingState()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QStringList, chunks);

    // One reader for all lines of a row, because whether a section is open is remembered in the
    // reader from line to line.
    ReplyLineReader reader;
    QStringList got;
    for (const QByteArray& l : lines) {
        const ReplyLineReader::Result result = reader.read(l);
        QCOMPARE(result.kind, ReplyLineReader::Result::Kind::Chunk);
        got << result.chunk.value_or(noText);
    }
    QCOMPARE(got, chunks);
}

void TestChatbot::readerLines_data()
{
    using Kind = ReplyLineReader::Result::Kind;
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text"); // the chunk, or the reason of a failure

    const auto nested = [](int levels, const QByteArray& inner) -> QByteArray {
        return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
    };
    const QString tooDeep = u"服务器发来的答复行嵌套超过 512 层."_s;
    // Written out again, such a value would overflow the stack.
    QTest::newRow("error nested a million levels")
        << "{\"error\":" + nested(1000000, {}) + '}' << Kind::Failure << tooDeep;
    // The object around the arrays is a level too: 1 + 511 makes the 512 that are accepted, and 1
    // + 512 in the next row is one too many.
    QTest::newRow("512 levels") << R"({"response":"a","done":false,"x":)" + nested(511, "1") + '}'
                                << Kind::Chunk << u"a"_s;
    QTest::newRow("513 levels") << R"({"response":"a","done":false,"x":)" + nested(512, "1") + '}'
                                << Kind::Failure << tooDeep;
    // The largest double is about 1.8e308. One number out of range makes the whole line fail, even
    // though its response and "done" are fine.
    QTest::newRow("number beyond a double")
        << QByteArray(R"({"response":"a","done":false,"eval_duration":1e400})") << Kind::Failure
        << u"服务器发来的答复行中有超出范围的数."_s;
    // An error that is an object has no text to quote, so it is written out again as JSON and that
    // becomes the message.
    QTest::newRow("error that is not text") << QByteArray(R"({"error":{"code":5,"list":[[1]]}})")
                                            << Kind::Failure << uR"({"code":5,"list":[[1]]})"_s;
    QTest::newRow("escaped member name")
        << QByteArray(R"({"respons\u0065":"escaped","done":false})") << Kind::Chunk << u"escaped"_s;
    // The first "done" is true, but the later false replaces it, so the line is an ordinary chunk
    // with the text "b".
    QTest::newRow("a member twice counts with its last value")
        << QByteArray(R"({"response":"a","done":true,"response":"b","done":false})") << Kind::Chunk
        << u"b"_s;
}

void TestChatbot::readerLines()
{
    QFETCH(QByteArray, line);
    QFETCH(ReplyLineReader::Result::Kind, kind);
    QFETCH(QString, text);

    const ReplyLineReader::Result result = ReplyLineReader().read(line);
    QCOMPARE(result.kind, kind);
    // A result is compared by the part that belongs to its kind. If a failure came without its
    // fault, the default one stands in, and the row fails on the text instead of reading an empty
    // optional.
    QCOMPARE(kind == ReplyLineReader::Result::Kind::Chunk
            ? result.chunk.value_or(noText)
            : result.fault.value_or(ReplyFault {}).failure().message(),
        text);
}

void TestChatbot::abortWhileWaitingForHeaders()
{
    m_server->route("POST", "/api/generate", FakeOllama::Reply().hang());

    Chatbot bot;
    // The abort waits until the server has recorded the request. That places it in the time when
    // the client waits for headers, not before the request was sent.
    std::thread canceller([&] {
        while (m_server->requestCount("/api/generate") == 0)
            std::this_thread::yield();
        bot.abort();
    });
    const Outcome outcome = consume(bot);
    // Joined before any check, because a failing check returns at once, and destroying a thread
    // that is still joinable ends the whole program.
    canceller.join();
    // A cancel is no failure of the request: nothing is delivered.
    QCOMPARE(outcome.chunks, QStringList());
    QCOMPARE(outcome.failure, std::nullopt);
    QVERIFY(!bot.heldResponse());
    bot.clearAbort();
}

// A chat line is read as a generate line is, its text in "message"; one that is no chat line
// fails with what is wrong, and the final line's own text is not lost.
void TestChatbot::chatStreamRules_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("broken");
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QString>("failure"); // null: the reply ends without one

    const QByteArray a = says(R"("a")"), b = says(R"("b")");
    const auto think = [](const QByteArray& thinking, const QByteArray& content) {
        return chatLine(
            R"({"role":"assistant","content":)" + content + R"(,"thinking":)" + thinking + '}');
    };
    // The usual last line, with "done" set and an empty text. The rows that end in it expect no
    // chunk for it, though an empty text in an earlier line does count as one.
    const QByteArray final = chatLine(R"({"role":"assistant","content":""})", "true");
    QTest::newRow("the documentation's lines: images null, a final line without message")
        << QByteArrayList { FakeOllama::fixture(u"chat-stream-docs.ndjson"_s) } << false
        << QStringList { u"The"_s } << QString();
    QTest::newRow("thinking, then the answer")
        << QByteArrayList { think(R"("hm")", R"("")"), think(R"(" ok")", R"("")"), a, b, final }
        << false << QStringList { u"<think>hm"_s, u" ok"_s, u"</think>a"_s, u"b"_s } << QString();
    // The final text arrives as a chunk here, unlike on the generate endpoint. The line after it
    // is still not read.
    QTest::newRow("the final line's own text is delivered, and ends the reply") << QByteArrayList {
        a, chatLine(R"({"role":"assistant","content":"last","thinking":""})", "true"), b
    } << false << QStringList { u"a"_s, u"last"_s } << QString();
    QTest::newRow("an empty content is a chunk") << QByteArrayList { says(R"("")"), final } << false
                                                 << QStringList { QString() } << QString();
    QTest::newRow("a generate line")
        << QByteArrayList { a, line(R"("b")") } << false << QStringList { u"a"_s }
        << u"服务器发来的答复行缺少 \"message\" 对象."_s;
    QTest::newRow("message not an object")
        << QByteArrayList { a, chatLine(R"("b")") } << false << QStringList { u"a"_s }
        << u"服务器发来的答复行缺少 \"message\" 对象."_s;
    // A chat message without a text is a fault, where a generate line gives a chunk without a
    // value. Thinking in the same message does not make up for it.
    const QString noContent = u"服务器发来的答复行的 \"message\" 缺少文本 \"content\"."_s;
    QTest::newRow("content null") << QByteArrayList { a, says("null") } << false
                                  << QStringList { u"a"_s } << noContent;
    QTest::newRow("content an array")
        << QByteArrayList { a, says(R"(["b"])") } << false << QStringList { u"a"_s } << noContent;
    QTest::newRow("thinking without content")
        << QByteArrayList { chatLine(R"({"role":"assistant","thinking":"t"})") } << false
        << QStringList() << noContent;
    // The last value counts on both levels. In the first line "b" replaces null. The second line
    // has two message members, and the later one holds only a role, so the "x" of the earlier is
    // lost and the content is missing.
    QTest::newRow("content given again counts with its last value")
        << QByteArrayList { chatLine(R"({"content":null,"content":"b"})"),
               chatLine(R"({"content":"x"})"
                        R"(,"message":{"role":"assistant"})") }
        << false << QStringList { u"b"_s } << noContent;
    QTest::newRow("done missing") << QByteArrayList { a,
        R"({"message":{"role":"assistant","content":"b"}})"
        "\n" } << false << QStringList { u"a"_s }
                                  << u"服务器发来的答复行缺少 \"done\"."_s;
    // An error line is recognized before the rules for chat lines apply, so it needs neither a
    // message nor "done".
    QTest::newRow("an error line after the first words")
        << QByteArrayList { a,
               R"({"error":"an error was encountered while running the model"})"
               "\n" }
        << false << QStringList { u"a"_s } << u"an error was encountered while running the model"_s;
    QTest::newRow("the connection breaks")
        << QByteArrayList { a, b.left(9) } << true << QStringList { u"a"_s } << anyFailure;
}

void TestChatbot::chatStreamRules()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, broken);
    QFETCH(QStringList, chunks);
    QFETCH(QString, failure);
    m_server->route("POST", "/api/chat", stream(pieces, broken));

    Chatbot bot;
    checkReading(bot, consumeChat(bot, Question { u"q"_s, {}, {}, {} }), chunks, failure);
}

// The same answer streamed by either endpoint reads the same, thinking tags included, and the
// final line's figures are the same.
void TestChatbot::chatReadsLikeGenerate()
{
    const auto read = [this](const QString& fixture, bool chat) {
        m_server->route("POST", chat ? "/api/chat" : "/api/generate",
            FakeOllama::Reply::ndjson(FakeOllama::fixtureLines(fixture)));
        Chatbot bot;
        const Outcome outcome
            = chat ? consumeChat(bot, Question { u"q"_s, {}, {}, {} }) : consume(bot);
        // The statistics are taken after the reply has been read to its end, as they come from its
        // final line.
        return std::pair(outcome.chunks.join(QString()), bot.finalStats());
    };
    const auto plain = read(u"chat-stream-llama3.2.ndjson"_s, true);
    QCOMPARE(plain.first, responsesOf(u"generate-stream-llama3.2.ndjson"_s).join(QString()));
    // Two missing figures would compare equal as well, so the next check makes sure that there are
    // some; it also guards the access after it.
    QCOMPARE(plain.second, read(u"generate-stream-llama3.2.ndjson"_s, false).second);
    QVERIFY(plain.second);
    QCOMPARE(plain.second->contextUsed(), 31 + 44);

    const auto thinking = read(u"chat-stream-thinking.ndjson"_s, true);
    QCOMPARE(thinking.first, read(u"generate-stream-thinking-default.ndjson"_s, false).first);
    QVERIFY(thinking.first.startsWith(u"<think>Okay"_s));
    QCOMPARE(thinking.first.count(u"</think>"_s), 1);
}

// A server older than the chat endpoint answers its path with the router's plain 404; a missing
// model is a 404 with the server's words. Only the first is a missing route, in both modes.
void TestChatbot::chatRefused_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<FakeOllama::Reply>("reply");
    QTest::addColumn<bool>("missingRoute");
    QTest::addColumn<QString>("message");

    // Both refusals have status 404, so the status alone can't tell a missing model from a missing
    // route; the body of the reply has to.
    const FakeOllama::Reply modelMissing = FakeOllama::Reply::json(
        FakeOllama::fixture(u"error-generate-model-not-found.json"_s), 404);
    // The fake server's own answer for a path it has no route for.
    const FakeOllama::Reply none;
    QTest::newRow("no route") << false << none << true << u"请求失败，状态码: 404"_s;
    QTest::newRow("no route, terminal") << true << none << true << u"HTTP 404"_s;
    QTest::newRow("no model") << false << modelMissing << false
                              << u"请求失败，状态码: 404: model 'nosuchmodel' not found"_s;
    QTest::newRow("no model, terminal")
        << true << modelMissing << false << u"model 'nosuchmodel' not found"_s;
    // The message is null, which means that it is not compared; the row is about a status other
    // than 404 not being taken for a missing route.
    QTest::newRow("another refusal")
        << false
        << FakeOllama::Reply::json(FakeOllama::fixture(u"error-think-unsupported.json"_s), 400)
        << false << QString();
}

void TestChatbot::chatRefused()
{
    QFETCH(bool, terminal);
    QFETCH(FakeOllama::Reply, reply);
    QFETCH(bool, missingRoute);
    QFETCH(QString, message);
    // A reply without steps stands for "register nothing", which leaves the path unknown to the
    // fake server.
    if (!reply.steps.isEmpty())
        m_server->route("POST", "/api/chat", reply);

    Chatbot bot;
    // Set before asking, as the mode changes the wording of the error: "HTTP 404" for a terminal,
    // the Chinese sentence with the status otherwise.
    bot.setForTerminal(terminal);
    std::optional<Failure> failure;
    // Asks the client directly and not through consumeChat, since Outcome keeps just the message
    // and this test needs the error's kind too. The question therefore has to name its model,
    // server and endpoint itself.
    const Result<void> asked
        = bot.chat(Question { u"q"_s, {}, {}, {}, u"m"_s, server.get(), Endpoint::Chat },
            [](const Chatbot::Chunk&) { return true; });
    QVERIFY(!asked);
    QCOMPARE(asked.error().kind(), Failure::Kind::HttpStatus);
    QCOMPARE(asked.error().isMissingRoute(), missingRoute);
    if (!message.isNull())
        QCOMPARE(asked.error().message(), message);
    // A refusal must not make the client try the same path again.
    QCOMPARE(m_server->requestCount("/api/chat"), 1);
}

// Runs with a core application and no GUI, so that no display is needed.
QTEST_GUILESS_MAIN(TestChatbot)
#include "tst_chatbot.moc"
