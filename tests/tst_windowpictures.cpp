// A picture copied while a clipboard action is chosen, through the window against the fake
// server: asked of a model that can see (the request carries it as "images"), ignored for one
// that cannot, scaled down when large, refused when too large, and never asked when the window
// copied it itself. A picture copied as a PNG is read from its bytes, scaled while decoded, so
// one far beyond Qt's limit on an image's memory is asked too.

#include "windowharness.h"

#include "history/answerhistory.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QMimeData>
#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>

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

template <typename Number> QByteArray bigEndian(Number value)
{
    const Number big = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&big), sizeof big);
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    const QByteArray body = type + data;
    png += bigEndian(quint32(data.size()));
    png += body;
    png += bigEndian(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The signature and header of a PNG, 8 bits a channel, grey (one channel) or RGB (three).
QByteArray pngHeader(QSize size, int channels)
{
    QByteArray png("\x89PNG\r\n\x1a\n");
    appendChunk(png, "IHDR",
        bigEndian(quint32(size.width())) + bigEndian(quint32(size.height()))
            + QByteArray::fromHex(channels == 1 ? "0800000000" : "0802000000"));
    return png;
}

// A PNG of one colour, written row by row without ever holding the picture: every row after the
// first is "same as the row above", a run of zeros that deflates a thousandfold. Qt decodes grey
// into a byte a pixel and RGB into four, so either passes Qt's 128 MB limit on the memory of
// one image at a few hundred megapixels.
QByteArray solidPng(QSize size, int channels, quint8 level)
{
    QByteArray png = pngHeader(size, channels);
    const qsizetype rowBytes = 1 + qsizetype(size.width()) * channels;
    const QByteArray first = '\0' + QByteArray(rowBytes - 1, char(level));
    const QByteArray same = '\2' + QByteArray(rowBytes - 1, '\0');
    z_stream stream {};
    deflateInit2(&stream, 1, Z_DEFLATED, 15, 9, Z_RLE);
    QByteArray idat;
    char out[1 << 16];
    for (int y = 0; y < size.height(); ++y) {
        const QByteArray& row = y == 0 ? first : same;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        stream.avail_in = uInt(row.size());
        const int flush = y == size.height() - 1 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            idat.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

// A PNG on the clipboard as a platform's clipboard offers it: its bytes as "image/png", and the
// image that Qt decodes from them whole, a null one when Qt refuses to.
class CopiedPng : public QMimeData {
public:
    explicit CopiedPng(const QByteArray& png)
        : m_png(png)
    {
    }
    QStringList formats() const override { return { u"image/png"_s, u"application/x-qt-image"_s }; }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (type == u"image/png"_s)
            return m_png;
        if (type == u"application/x-qt-image"_s)
            return QImage::fromData(m_png, "PNG");
        return {};
    }

private:
    QByteArray m_png;
};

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
    void largePngScaledWhileRead_data();
    void largePngScaledWhileRead();
    void pngRefused_data();
    void pngRefused();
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

void TestWindowPictures::largePngScaledWhileRead_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("channels");
    QTest::newRow("small") << QSize(300, 200) << 3;
    QTest::newRow("9000 × 9000, RGB") << QSize(9000, 9000) << 3;
    QTest::newRow("20000 × 20000, RGB") << QSize(20000, 20000) << 3;
    QTest::newRow("100000 × 3, a thin strip") << QSize(100000, 3) << 3;
}

void TestWindowPictures::largePngScaledWhileRead()
{
    QFETCH(QSize, size);
    QFETCH(int, channels);
    openTranslating(FakeOllama::fixture(u"show-llava-docs.json"_s));
    QGuiApplication::clipboard()->setMimeData(new CopiedPng(solidPng(size, channels, 0x80)));
    QTRY_COMPARE_WITH_TIMEOUT(s.generated().size(), 1, 60000);
    const QList<QImage> images = imagesOf(s.generated()[0]);
    QCOMPARE(images.size(), 1);
    const QSize sent = size.width() <= 2048
        ? size
        : size.scaled(2048, 2048, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QCOMPARE(images[0].size(), sent);
    QCOMPARE(images[0].pixelColor(sent.width() / 2, sent.height() / 2), QColor(0x80, 0x80, 0x80));
    QTRY_COMPARE(s.window->findChild<AnswerHistory*>()->rowCount(), 1);
    QCOMPARE(s.window->findChild<AnswerHistory*>()->entry(0).input,
        u"[图片 %1×%2]"_s.arg(size.width()).arg(size.height()));
}

void TestWindowPictures::pngRefused_data()
{
    const QByteArray valid = solidPng(QSize(64, 48), 3, 0x80);
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<QString>("message");
    const QString unreadable = u"剪贴板中的图片无法读取，未提问"_s;
    QTest::newRow("not a PNG") << QByteArray("GIF89a, or anything") << unreadable;
    QTest::newRow("no pixels after the header") << pngHeader(QSize(64, 48), 3) << unreadable;
    QByteArray corrupt = valid;
    corrupt[45] = char(~corrupt[45]); // inside the compressed rows; their checksum fails
    QTest::newRow("compressed rows damaged") << corrupt << unreadable;
    QTest::newRow("0 × 0 in the header") << pngHeader(QSize(0, 0), 3) << unreadable;
    // Refused from its header alone: decoding would take minutes, the window idle meanwhile.
    QTest::newRow("over 400 megapixels") << pngHeader(QSize(20001, 20000), 3)
            + valid.mid(33) << u"剪贴板中的图片过大（20001×20000，上限 400 百万像素），未提问"_s;
    // Qt decodes a grey picture whole before it scales it, four bytes a pixel: past its 128 MB.
    QTest::newRow("grey, decoded whole past Qt's limit") << solidPng(QSize(9000, 9000), 1,
        0x80) << u"剪贴板中的图片过大（9000×9000，整幅解码需 308 MiB，上限 128 MiB），未提问"_s;
}

void TestWindowPictures::pngRefused()
{
    QFETCH(QByteArray, png);
    QFETCH(QString, message);
    openTranslating(FakeOllama::fixture(u"show-llava-docs.json"_s));
    QGuiApplication::clipboard()->setMimeData(new CopiedPng(png));
    QVERIFY(nothingAsked());
    QCOMPARE(s.status(), message);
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
