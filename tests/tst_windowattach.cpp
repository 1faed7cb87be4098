// A picture attached to the typed question, through the window against the fake server: pasted
// into the question box or dropped on it or on the window, shown with its size, sent with the
// question by 发送 as "images" when the model can see, refused without a request when it cannot,
// removed by its button; a text paste still pastes text.

#include "windowharness.h"

#include "history/answerhistory.h"

#include <QBuffer>
#include <QDropEvent>
#include <QImageReader>
#include <QJsonArray>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

namespace {

// One flat colour survives scaling, so a pixel can still be checked after a picture of 4096×1024
// has been shrunk.
QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A QImage made from a size starts with undefined pixels, so the fill is what makes the colour
    // check repeatable.
    image.fill(Qt::darkCyan);
    return image;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The pictures of a generate request, decoded.
QList<QImage> imagesOf(const FakeOllama::Request& request)
{
    // Without an "images" key the array is empty and so is the list. Data that does not decode
    // stays in the list as a null image, so the count still tells how many were sent and the size
    // check catches the bad one.
    QList<QImage> images;
    for (const QJsonValue& value : bodyOf(request).value(u"images"_s).toArray())
        images.append(QImage::fromData(QByteArray::fromBase64(value.toString().toLatin1()), "PNG"));
    return images;
}

// Drags `data` over `target` and drops it there, as a drag from a file manager does; whether the
// drop was taken.
bool drop(QWidget* target, const QMimeData& data)
{
    // The events go straight to the widget, with no real drag behind them. They only point at
    // `data`, which the caller must keep alive until this returns; sendEvent handles each event
    // before returning.
    const QPoint centre = target->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // As in a real drag, a target that refuses the enter event never sees the drop.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

} // namespace

class TestWindowAttach : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row too, so the rows of attachedPictureSent
    // share no window or request counts.
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void attachedPictureSent_data();
    void attachedPictureSent();
    void questionButtonCarriesIt();
    void pastedFromTheMenu();
    void modelThatCannotSee();
    void refusalFollowsTheModel();
    void removed();
    void removedWhileModelAsked();
    void takesNoOtherPaste();
    void refused();

private:
    // Opens the window on a server whose model details are the fixture `show`, with "typed" in the
    // question box. The route has to be in place before open(), after which the window starts its
    // requests. A failed wait here returns from this helper only, and the calling test goes on
    // without the text.
    void openWith(const QString& show)
    {
        s.fake->route("POST", "/api/show", FakeOllama::Reply::json(FakeOllama::fixture(show)));
        s.open();
        QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
        s.textInput()->setPlainText(u"typed"_s);
    }
    void openSeeing() { openWith(u"show-llava-docs.json"_s); }

    QWidget* attachment() const { return s.widget<QWidget>(u"picture_attachment"_s); }
    // The size as attached, not as sent: the 3000×3000 picture is labelled so although 2048×2048
    // goes out.
    QString attachedSize() const { return s.widget<QLabel>(u"attachment_size"_s)->text(); }

    // The clipboard takes ownership of `data`, so it must come from new and not be deleted or
    // reused by the caller.
    void paste(QMimeData* data)
    {
        QGuiApplication::clipboard()->setMimeData(data);
        QTest::keySequence(s.textInput(), QKeySequence::Paste);
    }

    Fixture s;
};

void TestWindowAttach::attachedPictureSent_data()
{
    // `how` is read by its words: a "paste" prefix chooses the clipboard, "jpg" chooses both the
    // file format and the window as drop target.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("sent");
    QTest::newRow("pasted PNG") << u"paste png"_s << QSize(64, 48) << QSize(64, 48);
    QTest::newRow("pasted image, no PNG") << u"paste image"_s << QSize(64, 48) << QSize(64, 48);
    // The longer side is brought to 2048 and the ratio kept: 4096×1024 is halved to 2048×512.
    QTest::newRow("pasted, larger than 2048")
        << u"paste png"_s << QSize(4096, 1024) << QSize(2048, 512);
    QTest::newRow("PNG file dropped on the box") << u"drop png"_s << QSize(64, 48) << QSize(64, 48);
    QTest::newRow("JPEG file dropped on the window")
        << u"drop jpg on window"_s << QSize(3000, 3000) << QSize(2048, 2048);
}

void TestWindowAttach::attachedPictureSent()
{
    QFETCH(QString, how);
    QFETCH(QSize, size);
    QFETCH(QSize, sent);
    openSeeing();
    QVERIFY(!attachment()->isVisible());

    // Declared outside the branch so that the dropped file still exists while the question is
    // sent; the directory is deleted when the test ends.
    QTemporaryDir files;
    if (how.startsWith(u"paste"_s)) {
        auto* data = new QMimeData;
        // The first form offers encoded bytes under image/png, the second only a QImage, with no
        // PNG bytes set.
        if (how == u"paste png"_s)
            data->setData(u"image/png"_s, pngOf(picture(size)));
        else
            data->setImageData(picture(size));
        paste(data);
    } else {
        const bool jpeg = how.contains(u"jpg"_s);
        const QString path = files.filePath(jpeg ? u"picture.jpg"_s : u"picture.png"_s);
        // QImage::save takes the format from the file's suffix.
        QVERIFY(picture(size).save(path));
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(path) });
        // A text edit is a scroll area and receives its drops on the viewport, not on the widget
        // itself. The cast gives both branches one pointer type.
        QVERIFY(
            drop(jpeg ? static_cast<QWidget*>(s.window.get()) : s.textInput()->viewport(), data));
    }
    // Attached, not inserted: the box holds only the typed text.
    QVERIFY(attachment()->isVisible());
    QCOMPARE(attachedSize(), u"%1×%2"_s.arg(size.width()).arg(size.height()));
    QCOMPARE(s.textInput()->toPlainText(), u"typed"_s);

    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.generated().size(), 1);
    const QJsonObject body = bodyOf(s.generated()[0]);
    // QJsonObject gives its keys sorted, hence the alphabetical list; comparing all of them also
    // rules out any further field.
    QCOMPARE(body.keys(), (QStringList { u"images"_s, u"model"_s, u"prompt"_s }));
    QCOMPARE(body.value(u"prompt"_s).toString(), u"typed"_s);
    const QList<QImage> images = imagesOf(s.generated()[0]);
    QCOMPARE(images.size(), 1);
    QCOMPARE(images[0].size(), sent);
    // JPEG is lossy and may shift the colour, so only the PNG and image rows compare it exactly.
    if (!how.contains(u"jpg"_s))
        QCOMPARE(images[0].pixelColor(10, 10), QColor(Qt::darkCyan));

    // Sent once: the next question is text alone. The history shows the picture and the text.
    QVERIFY(!attachment()->isVisible());
    QTRY_COMPARE(s.window->findChild<AnswerHistory*>()->rowCount(), 1);
    // The history names the original size: the 4096×1024 row reads "[图片 4096×1024]" above "typed",
    // though 2048×512 was sent.
    QCOMPARE(s.window->findChild<AnswerHistory*>()->entry(0).input,
        u"[图片 %1×%2]\ntyped"_s.arg(size.width()).arg(size.height()));
    QCOMPARE(s.window->findChild<AnswerHistory*>()->entry(0).question,
        u"[图片 %1×%2]\ntyped"_s.arg(size.width()).arg(size.height()));
    // The second click has to come after the first answer has ended, to count as a new question.
    // The box still holds "typed", so the body differs from the first only by the missing picture.
    QTRY_VERIFY(!s.worker()->isRunning());
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.generated().size(), 2);
    QCOMPARE(s.generated()[1].body, R"({"model": "test-model", "prompt": "typed"})"_ba);
}

void TestWindowAttach::questionButtonCarriesIt()
{
    openSeeing();
    QGuiApplication::clipboard()->setImage(picture(QSize(8, 8)));
    QTest::keySequence(s.textInput(), QKeySequence::Paste);
    QPushButton* what = s.button(u"btn_what_this"_s);
    what->click();
    QTRY_COMPARE(s.generated().size(), 1);
    // The typed text comes first, then a blank line and the button's own label; the picture
    // travels beside them.
    QCOMPARE(bodyOf(s.generated()[0]).value(u"prompt"_s).toString(), u"typed\n\n"_s + what->text());
    QCOMPARE(imagesOf(s.generated()[0]).size(), 1);
}

void TestWindowAttach::pastedFromTheMenu()
{
    openSeeing();
    QGuiApplication::clipboard()->setImage(picture(QSize(64, 48)));
    Responder responder;
    // Runs while the context menu is open, which is the only time its actions can be looked up.
    // Paste is chosen only if it is enabled, so a menu that does not offer it for a picture leaves
    // the attachment check to fail.
    responder.whileFirstMenuOpen = [&] {
        const auto* paste = QApplication::activePopupWidget()->findChild<QAction*>(u"edit-paste"_s);
        if (paste && paste->isEnabled())
            responder.menuAnswers = { paste->text() };
    };
    QWidget* viewport = s.textInput()->viewport();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, viewport->rect().center(),
        viewport->mapToGlobal(viewport->rect().center()));
    QCoreApplication::sendEvent(viewport, &menu);
    QCOMPARE(responder.menus.size(), 1);
    QVERIFY(attachment()->isVisible());
    QCOMPARE(attachedSize(), u"64×48"_s);
    QCOMPARE(s.textInput()->toPlainText(), u"typed"_s);
}

void TestWindowAttach::modelThatCannotSee()
{
    openWith(u"show-qwen3-thinking.json"_s);
    // The lambda builds the data in place; ownership passes through paste() to the clipboard.
    paste([] {
        auto* data = new QMimeData;
        data->setData(u"image/png"_s, pngOf(picture(QSize(64, 48))));
        return data;
    }());
    QVERIFY(attachment()->isVisible());
    // Said beside the picture before it is sent, once the model's details are in.
    auto* refusal = s.widget<QLabel>(u"attachment_refusal"_s);
    QTRY_COMPARE(refusal->text(), u"当前模型不支持图片"_s);
    QVERIFY(refusal->isVisible());
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.status(), u"当前模型不支持图片"_s);
    // An empty request list proves something only once pending queries and queued starts have run;
    // checked earlier, it could pass because the request had not gone out yet.
    QVERIFY(s.queriesPerformed());
    QVERIFY(queuedStartsHaveFired());
    QVERIFY(s.generated().isEmpty());
    // Kept, for a model that can see; asked once, known the second time.
    QVERIFY(attachment()->isVisible());
    // Cleared so that the same message below can only come from the second click. That check does
    // not wait: the details are known by now, and the refusal is given within the click.
    s.statusBar()->clearMessage();
    s.button(u"btn_send"_s)->click();
    QCOMPARE(s.status(), u"当前模型不支持图片"_s);
    QCOMPARE(s.fake->requests("/api/show").size(), 1);
}

// Beside the picture, whether the model selected can see it, as the selection changes.
void TestWindowAttach::refusalFollowsTheModel()
{
    // The sizes make qwen3 the smaller model, 10 against 20, and so the one greeted and selected
    // first.
    s.fake->route("GET", "/api/tags",
        FakeOllama::Reply::json(modelList({ { u"qwen3:8b"_s, 10 }, { u"llava:latest"_s, 20 } })));
    // Requests naming llava get the details of a model that can see; the plain route below answers
    // for the rest.
    s.fake->routeWhen(
        "POST", "/api/show",
        [](const FakeOllama::Request& request) { return request.body.contains("llava"); },
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-llava-docs.json"_s)));
    s.fake->route("POST", "/api/show",
        FakeOllama::Reply::json(FakeOllama::fixture(u"show-qwen3-thinking.json"_s)));
    s.open();
    QTRY_COMPARE(s.generated().size(), 1); // the greeting, of qwen3
    QGuiApplication::clipboard()->setImage(picture(QSize(64, 48)));
    QTest::keySequence(s.textInput(), QKeySequence::Paste);
    auto* refusal = s.widget<QLabel>(u"attachment_refusal"_s);
    QTRY_COMPARE(refusal->text(), u"当前模型不支持图片"_s);
    s.models()->setCurrentIndex(s.models()->findData(u"llava:latest"_s));
    // Waits, as llava's details may still be on their way. Going back to qwen3 needs no wait,
    // since its details have already produced the refusal once.
    QTRY_VERIFY(!refusal->isVisible());
    s.models()->setCurrentIndex(s.models()->findData(u"qwen3:8b"_s));
    QVERIFY(refusal->isVisible());
}

void TestWindowAttach::removed()
{
    openSeeing();
    QGuiApplication::clipboard()->setImage(picture(QSize(64, 48)));
    QTest::keySequence(s.textInput(), QKeySequence::Paste);
    QVERIFY(attachment()->isVisible());
    s.button(u"btn_remove_picture"_s)->click();
    QVERIFY(!attachment()->isVisible());
    s.button(u"btn_send"_s)->click();
    QTRY_COMPARE(s.generated().size(), 1);
    // Byte for byte the body of a question that never had a picture.
    QCOMPARE(s.generated()[0].body, R"({"model": "test-model", "prompt": "typed"})"_ba);
}

// The picture is removed between the click on send and the answer about the model. Nothing is
// typed in this test, so without the picture there is no question left, and none may go out.
void TestWindowAttach::removedWhileModelAsked()
{
    // The model's details come when the test lets them.
    const auto gate = std::make_shared<FakeOllama::Reply::Gate>();
    FakeOllama::Reply held;
    held.waitFor(gate);
    // The fixture's steps follow the wait, so the reply is held back until the gate opens.
    held.steps += FakeOllama::Reply::json(FakeOllama::fixture(u"show-llava-docs.json"_s)).steps;
    s.fake->route("POST", "/api/show", held);
    s.open();
    QTRY_COMPARE(s.fake->requests("/api/tags").size(), 1);
    QGuiApplication::clipboard()->setImage(picture(QSize(64, 48)));
    QTest::keySequence(s.textInput(), QKeySequence::Paste);
    s.button(u"btn_send"_s)->click();
    // The request has reached the server and its reply is held, so the removal surely falls into
    // the gap.
    QTRY_COMPARE(s.fake->requests("/api/show").size(), 1);
    s.button(u"btn_remove_picture"_s)->click();
    gate->open = true;
    QVERIFY(s.queriesPerformed());
    QVERIFY(queuedStartsHaveFired());
    QVERIFY(s.generated().isEmpty());
    QVERIFY(s.status().isEmpty());
}

void TestWindowAttach::takesNoOtherPaste()
{
    openSeeing();
    QGuiApplication::clipboard()->setText(u" and pasted"_s);
    // Setting the text leaves the cursor at the start, where the paste would land before "typed".
    s.textInput()->moveCursor(QTextCursor::End);
    QTest::keySequence(s.textInput(), QKeySequence::Paste);
    QCOMPARE(s.textInput()->toPlainText(), u"typed and pasted"_s);
    QVERIFY(!attachment()->isVisible());
    // A text with its rendering beside it, as office programs copy one, pastes as the text.
    auto* rendered = new QMimeData;
    rendered->setText(u", a cell"_s);
    rendered->setData(u"image/png"_s, pngOf(picture(QSize(40, 10))));
    paste(rendered);
    QCOMPARE(s.textInput()->toPlainText(), u"typed and pasted, a cell"_s);
    QVERIFY(!attachment()->isVisible());

    // A dropped file that is no picture is not taken.
    QTemporaryDir files;
    QFile text(files.filePath(u"notes.txt"_s));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    // Closing flushes the text to disk before the window can look at the file.
    text.close();
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(text.fileName()) });
    QVERIFY(!drop(s.window.get(), data));
    QVERIFY(!attachment()->isVisible());

    // Nor a picture while the clipboard watcher hides the question box.
    s.clipboardAction()->setCurrentIndex(1);
    const QString png = files.filePath(u"picture.png"_s);
    QVERIFY(picture(QSize(8, 8)).save(png));
    data.setUrls({ QUrl::fromLocalFile(png) });
    // The window takes a picture file in attachedPictureSent, so here the refusal comes from the
    // hidden box and not from the target.
    QVERIFY(!drop(s.window.get(), data));
    QVERIFY(!attachment()->isVisible());
}

void TestWindowAttach::refused()
{
    openSeeing();
    paste([] {
        auto* data = new QMimeData;
        // The bytes are not the PNG their type announces.
        data->setData(u"image/png"_s, "GIF89a, or anything");
        return data;
    }());
    // Checked without waiting: the picture is read during the paste, before any question is asked.
    QCOMPARE(s.status(), u"剪贴板中的图片无法读取，未提问"_s);
    QVERIFY(!attachment()->isVisible());
    QCOMPARE(s.textInput()->toPlainText(), u"typed"_s);
}

QTEST_MAIN(TestWindowAttach)
#include "tst_windowattach.moc"
