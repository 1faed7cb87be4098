// A picture copied while a clipboard action is chosen, through the window against the fake
// server: asked of a model that can see (the request carries it as "images"), ignored for one
// that cannot, scaled down when large, refused when too large, and never asked when the window
// copied it itself.

#include "windowharness.h"

#include "history/answerhistory.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

namespace {

const QString translation = u"\n\n 「翻译」"_s;

// The details of a model from a server older than "capabilities": only the families tell.
QByteArray olderShow(const char* families)
{
    return R"({"modelfile":"FROM x","details":{"format":"gguf","family":"llama","families":)"
        + QByteArray(families) + "}}";
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// The pictures of a generate request, decoded.
QList<QImage> imagesOf(const FakeOllama::Request& request)
{
    QList<QImage> images;
    for (const QJsonValue& value : bodyOf(request).value(u"images"_s).toArray()) {
        QByteArray png = QByteArray::fromBase64(value.toString().toLatin1());
        QBuffer buffer(&png);
        QImageReader reader(&buffer, "png");
        images.append(reader.read());
    }
    return images;
}

} // namespace

class TestWindowPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void askedOfModelsThatSee_data();
    void askedOfModelsThatSee();
    void largePictureScaledDown();
    void tooLargeRefused();
    void ownPictureCopyNeverAsked();

private:
    // The window open with "翻译" chosen, its first check done, the input box holding "typed".
    void openTranslating(const QByteArray& show)
    {
        s.fake->route("POST", "/api/show", FakeOllama::Reply::json(show));
        s.open();
        QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
        s.textInput()->setPlainText(u"typed"_s);
        s.clipboardAction()->setCurrentIndex(2);
    }

    // Nothing asked: the model's details were asked, their result handled, and no start queued.
    bool nothingAsked()
    {
        return QTest::qWaitFor([&] { return s.fake->requests("/api/show").size() == 1; }, 5000)
            && s.queriesPerformed() && queuedStartsHaveFired() && s.generated().isEmpty()
            && !s.worker()->isRunning();
    }

    Fixture s;
};

void TestWindowPictures::askedOfModelsThatSee_data()
{
    QTest::addColumn<QByteArray>("show");
    QTest::addColumn<bool>("sees");
    QTest::newRow("capabilities name vision")
        << FakeOllama::fixture(u"show-llava-docs.json"_s) << true;
    QTest::newRow("capabilities without vision")
        << FakeOllama::fixture(u"show-qwen3-thinking.json"_s) << false;
    QTest::newRow("older server, clip family") << olderShow(R"(["llama","clip"])") << true;
    QTest::newRow("older server, no clip") << olderShow(R"(["llama"])") << false;
}

void TestWindowPictures::askedOfModelsThatSee()
{
    QFETCH(QByteArray, show);
    QFETCH(bool, sees);
    openTranslating(show);

    QGuiApplication::clipboard()->setImage(picture(64, 48));
    if (!sees) {
        QVERIFY(nothingAsked());
        QCOMPARE(s.textInput()->toPlainText(), u"typed"_s);
        QCOMPARE(s.window->findChild<AnswerHistory*>()->rowCount(), 0);
        return;
    }

    QTRY_COMPARE(s.generated().size(), 1);
    QCOMPARE(
        bodyOf(s.fake->requests("/api/show")[0]).value(u"model"_s).toString(), u"test-model"_s);
    const FakeOllama::Request request = s.generated()[0];
    // The body as every other, with the picture after the prompt.
    const QJsonObject body = bodyOf(request);
    QCOMPARE(body.keys().size(), 3);
    QCOMPARE(body.value(u"prompt"_s).toString(), translation);
    QVERIFY(request.body.startsWith(
        R"({"model": "test-model", "prompt": "\n\n \u300c\u7ffb\u8bd1\u300d", "images": [")"));
    QVERIFY(request.body.endsWith(R"("]})"));
    const QList<QImage> images = imagesOf(request);
    QCOMPARE(images.size(), 1);
    QCOMPARE(images[0].size(), QSize(64, 48));
    QCOMPARE(images[0].pixelColor(10, 10), QColor(Qt::darkCyan));

    // The input box is not changed; the history shows the question as the picture.
    QTRY_COMPARE(s.window->findChild<AnswerHistory*>()->rowCount(), 1);
    QCOMPARE(s.textInput()->toPlainText(), u"typed"_s);
    const HistoryEntry entry = s.window->findChild<AnswerHistory*>()->entry(0);
    QCOMPARE(entry.question, u"[图片 64×48]"_s + translation);
    QCOMPARE(entry.input, u"[图片 64×48]"_s);

    // Known now: a second picture asks no details again; a text question carries no pictures.
    QGuiApplication::clipboard()->setImage(picture(8, 8));
    QTRY_COMPARE(s.generated().size(), 2);
    QCOMPARE(s.fake->requests("/api/show").size(), 1);
    QTRY_VERIFY(!s.worker()->isRunning());
    QGuiApplication::clipboard()->setText(u"text"_s);
    QTRY_COMPARE(s.generated().size(), 3);
    QCOMPARE(s.generated()[2].body,
        R"({"model": "test-model", "prompt": "text\n\n \u300c\u7ffb\u8bd1\u300d"})"_ba);
}

void TestWindowPictures::largePictureScaledDown()
{
    openTranslating(FakeOllama::fixture(u"show-llava-docs.json"_s));
    QGuiApplication::clipboard()->setImage(picture(4100, 1000));
    QTRY_COMPARE(s.generated().size(), 1);
    const QList<QImage> images = imagesOf(s.generated()[0]);
    QCOMPARE(images.size(), 1);
    QCOMPARE(images[0].size(), QSize(4100, 1000).scaled(2048, 2048, Qt::KeepAspectRatio));
    QCOMPARE(images[0].width(), 2048);
    QTRY_COMPARE(s.window->findChild<AnswerHistory*>()->rowCount(), 1);
    QCOMPARE(s.window->findChild<AnswerHistory*>()->entry(0).input, u"[图片 4100×1000]"_s);
}

void TestWindowPictures::tooLargeRefused()
{
    // Noise with an alpha channel does not compress: its PNG is above 16 MiB at 2048 × 2048.
    QImage noise(2048, 2048, QImage::Format_ARGB32);
    QRandomGenerator random(17);
    for (int y = 0; y < noise.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
    openTranslating(FakeOllama::fixture(u"show-llava-docs.json"_s));
    QGuiApplication::clipboard()->setImage(noise);
    QVERIFY(nothingAsked());
    QVERIFY2(s.status().startsWith(u"剪贴板中的图片过大（PNG 为 "_s), qPrintable(s.status()));
    QVERIFY(s.status().endsWith(u" MiB，上限 16 MiB），未提问"_s));
}

void TestWindowPictures::ownPictureCopyNeverAsked()
{
    openTranslating(FakeOllama::fixture(u"show-llava-docs.json"_s));
    Responder responder;
    responder.menuAnswers = { u"上下结构"_s };
    s.button(u"btn_copy_pixmap"_s)->click();
    QVERIFY(!QGuiApplication::clipboard()->image().isNull());
    QVERIFY(s.queriesPerformed());
    QVERIFY(queuedStartsHaveFired());
    QCOMPARE(s.fake->requests("/api/show").size(), 0);
    QCOMPARE(s.generated().size(), 0);
}

QTEST_MAIN(TestWindowPictures)
#include "tst_windowpictures.moc"
