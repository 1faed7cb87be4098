// The picture copy's composition without a window: how two and three images are joined (sizes,
// placements, the 6-pixel gap and its separator, the light-grey fill), the three layouts from
// solid-colour parts, and the caption and document images that the window feeds them.

#include "window/picturecomposer.h"

#include "expectedpicture.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace ExpectedPicture;
using PictureComposer::Parts;

namespace {

// The component images of a worked example, each of its own colour (made once the application
// exists, as every pixmap must be).
QPixmap question() { return solid(400, 100, Qt::red); }
// At 500 pixels wide this is the widest of the usual parts, so it sets the width of the stacked
// layouts and of the right-hand column side by side.
QPixmap answer() { return solid(500, 300, Qt::green); }
// Together with timing() this makes the strip: 120 + 6 + 200 = 326 wide and 20 high, the figure
// behind many of the placements below.
QPixmap model() { return solid(120, 20, Qt::blue); }
QPixmap timing() { return solid(200, 18, Qt::yellow); }
QPixmap server() { return solid(260, 20, Qt::magenta); }

// Plain colour values rather than pixmaps, so they can be set up before the application exists.
const QRgb red = rgb(Qt::red), green = rgb(Qt::green), blue = rgb(Qt::blue),
           yellow = rgb(Qt::yellow), magenta = rgb(Qt::magenta);

// Passes when the two images do not differ, and otherwise fails with the text that tells where.
// QVERIFY2 returns from this helper only, so a caller's later checks still run after a failure
// here.
void compareTo(const QPixmap& picture, const Expected& expected)
{
    const QString wrong = difference(picture.toImage(), expected.image());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Whether any pixel of `rect` in `image` is not wholly transparent.
bool drawnIn(const QImage& image, const QRect& rect)
{
    // QRect's bottom and right are its last row and column, not one past them, hence <=. A rect of
    // height 0 has bottom = top - 1, so the loop does not run and the answer is false. The rect
    // must lie within the image, since QImage::pixel warns outside it.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // A partly transparent pixel counts as drawn, so the soft edges of text are enough.
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

// Names the composer function that layouts() calls for a row.
enum class Layout { SideBySide, Stacked, StackedWithServer };

} // namespace

// Lets Parts be a column of a data table. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Parts)

class TestPictureComposer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: joins_data() fills the table and joins() then runs once for
    // each of its rows. The other pairs work alike.
    void joins_data();
    void joins();
    void threeJoined_data();
    void threeJoined();
    void layouts_data();
    void layouts();
    void emptyCaption();
    void captionWrapsAtTheWidgetsWidth_data();
    void captionWrapsAtTheWidgetsWidth();
    void wholeDocument();
};

// Each Expected gives the picture's size, the parts with their colours, and the separators. A
// separator is one pixel thick, starts two pixels into the gap, and runs the whole height or width
// of the joined picture.
void TestPictureComposer::joins_data()
{
    QTest::addColumn<QPixmap>("first");
    QTest::addColumn<QPixmap>("second");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("right");
    QTest::addColumn<Expected>("expected");

    // 120 + 6 + 200 = 326 wide, and as high as the taller image, 20. The gap covers x = 120 to
    // 125, so its line is at 122. The two rows below part pixels under the 18-high image to the
    // fill.
    const Expected strip { { 326, 20 },
        { { { 0, 0, 120, 20 }, blue }, { { 126, 0, 200, 18 }, yellow } }, { { 122, 0, 1, 20 } } };
    QTest::newRow("side by side, the shorter hangs from the top")
        << model() << timing() << false << false << strip;
    // The same strip is expected as with right = false.
    QTest::newRow("right has no effect side by side")
        << model() << timing() << false << true << strip;
    QTest::newRow("equal heights side by side")
        << model() << model() << false << false
        << Expected { { 246, 20 }, { { { 0, 0, 120, 20 }, blue }, { { 126, 0, 120, 20 }, blue } },
               { { 122, 0, 1, 20 } } };
    // 100 + 6 + 100 = 206 high, with the line at y = 102.
    QTest::newRow("equal widths stacked")
        << question() << question() << true << false
        << Expected { { 400, 206 }, { { { 0, 0, 400, 100 }, red }, { { 0, 106, 400, 100 }, red } },
               { { 0, 102, 400, 1 } } };
    // The narrower second image starts at x = 0, while the separator still spans the full 260.
    QTest::newRow("stacked at the left edge")
        << server() << model() << true << false
        << Expected { { 260, 46 }, { { { 0, 0, 260, 20 }, magenta }, { { 0, 26, 120, 20 }, blue } },
               { { 0, 22, 260, 1 } } };
    // The second image ends at the picture's right edge: x = 260 - 120 = 140.
    QTest::newRow("stacked right under a wider image")
        << server() << model() << true << true
        << Expected { { 260, 46 },
               { { { 0, 0, 260, 20 }, magenta }, { { 140, 26, 120, 20 }, blue } },
               { { 0, 22, 260, 1 } } };
    // Here the second image sets the width, so its x is 260 - 260 = 0. The first stays at the left
    // edge: right moves only the second.
    QTest::newRow("stacked right under a narrower image")
        << model() << server() << true << true
        << Expected { { 260, 46 }, { { { 0, 0, 120, 20 }, blue }, { { 0, 26, 260, 20 }, magenta } },
               { { 0, 22, 260, 1 } } };
    // An empty image adds no size, but the gap and its separator stay: 120 + 6 + 0 = 126.
    QTest::newRow("empty second side by side")
        << model() << QPixmap() << false << false
        << Expected { { 126, 20 }, { { { 0, 0, 120, 20 }, blue } }, { { 122, 0, 1, 20 } } };
    // The same downwards: 20 + 6 + 0 = 26 high.
    QTest::newRow("empty second stacked")
        << model() << QPixmap() << true << true
        << Expected { { 120, 26 }, { { { 0, 0, 120, 20 }, blue } }, { { 0, 22, 120, 1 } } };
}

void TestPictureComposer::joins()
{
    QFETCH(QPixmap, first);
    QFETCH(QPixmap, second);
    QFETCH(bool, vertical);
    QFETCH(bool, right);
    QFETCH(Expected, expected);
    // Taken before the call, so that the comparisons after it would show a change to either
    // argument.
    const QImage firstBefore = first.toImage(), secondBefore = second.toImage();

    compareTo(PictureComposer::join(first, second, vertical, right), expected);
    // The join reads its arguments and changes neither.
    QCOMPARE(first.toImage(), firstBefore);
    QCOMPARE(second.toImage(), secondBefore);
}

void TestPictureComposer::threeJoined_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<Expected>("expected");

    // The first two as given, then the third right-aligned under them when stacked.
    QTest::newRow("side by side") << false
                                  << Expected { { 452, 20 },
                                         { { { 0, 0, 120, 20 }, blue },
                                             { { 126, 0, 200, 18 }, yellow },
                                             { { 332, 0, 120, 20 }, blue } },
                                         { { 122, 0, 1, 20 }, { 328, 0, 1, 20 } } };
    // Heights add up to 20 + 6 + 18 + 6 + 20 = 70, and the width is the widest image's, 200. The
    // second image is at x = 0 and only the third moves right, to 200 - 120 = 80.
    QTest::newRow("stacked") << true
                             << Expected { { 200, 70 },
                                    { { { 0, 0, 120, 20 }, blue }, { { 0, 26, 200, 18 }, yellow },
                                        { { 80, 50, 120, 20 }, blue } },
                                    { { 0, 22, 200, 1 }, { 0, 46, 200, 1 } } };
}

void TestPictureComposer::threeJoined()
{
    QFETCH(bool, vertical);
    QFETCH(Expected, expected);
    compareTo(PictureComposer::join(model(), timing(), model(), vertical), expected);
}

// The expected separators fix the order of joining as well as the placements, because each spans
// just what was joined by then. In the row with the 600-wide server caption, the line at y = 102
// is 500 long and the later ones are 600.
void TestPictureComposer::layouts_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<QPixmap>("server"); // for the layout with the server's caption
    QTest::addColumn<Expected>("expected");

    // The order is question, answer, model caption, timing caption.
    const Parts worked { question(), answer(), model(), timing() };
    // The answer and the strip form a column first, 300 + 6 + 20 = 326 high, and the question is
    // joined to that, so the line at x = 402 runs all 326. The strip is right-aligned under the
    // answer: 406 + 500 - 326 = 580. This layout does not use the server image.
    QTest::newRow("左右结构") << Layout::SideBySide << worked << server()
                              << Expected { { 906, 326 },
                                     { { { 0, 0, 400, 100 }, red }, { { 406, 0, 500, 300 }, green },
                                         { { 580, 306, 120, 20 }, blue },
                                         { { 706, 306, 200, 18 }, yellow } },
                                     { { 402, 0, 1, 326 }, { 406, 302, 500, 1 },
                                         { 702, 306, 1, 20 } } };
    // 100 + 6 + 300 + 6 + 20 = 432 high. The strip begins at 500 - 326 = 174, which puts the
    // timing at 174 + 126 = 300 and the strip's own line at 174 + 122 = 296.
    QTest::newRow("上下结构") << Layout::Stacked << worked << server()
                              << Expected { { 500, 432 },
                                     { { { 0, 0, 400, 100 }, red }, { { 0, 106, 500, 300 }, green },
                                         { { 174, 412, 120, 20 }, blue },
                                         { { 300, 412, 200, 18 }, yellow } },
                                     { { 0, 102, 500, 1 }, { 0, 408, 500, 1 },
                                         { 296, 412, 1, 20 } } };
    // The server caption takes y = 412 at x = 500 - 260 = 240, and the strip moves down by 20 + 6
    // to 438. The line at 434 is 500 long, not 326, so the caption belongs to the block above
    // before the strip is added.
    QTest::newRow("上下结构+服务器地址")
        << Layout::StackedWithServer << worked << server()
        << Expected { { 500, 458 },
               { { { 0, 0, 400, 100 }, red }, { { 0, 106, 500, 300 }, green },
                   { { 240, 412, 260, 20 }, magenta }, { { 174, 438, 120, 20 }, blue },
                   { { 300, 438, 200, 18 }, yellow } },
               { { 0, 102, 500, 1 }, { 0, 408, 500, 1 }, { 0, 434, 500, 1 },
                   { 296, 438, 1, 20 } } };

    // A narrow output view: the strip, wider than the answer(), starts at the answer()'s left edge.
    QTest::newRow("左右结构, strip wider than the answer")
        << Layout::SideBySide << Parts { question(), solid(100, 300, Qt::green), model(), timing() }
        << server()
        << Expected { { 732, 326 },
               { { { 0, 0, 400, 100 }, red }, { { 406, 0, 100, 300 }, green },
                   { { 406, 306, 120, 20 }, blue }, { { 532, 306, 200, 18 }, yellow } },
               { { 402, 0, 1, 326 }, { 406, 302, 326, 1 }, { 528, 306, 1, 20 } } };
    // The status bar shows no message: the strip is the model() caption and the gap.
    QTest::newRow("上下结构, no timing")
        << Layout::Stacked << Parts { question(), answer(), model(), QPixmap() } << server()
        << Expected { { 500, 432 },
               { { { 0, 0, 400, 100 }, red }, { { 0, 106, 500, 300 }, green },
                   { { 374, 412, 120, 20 }, blue } },
               { { 0, 102, 500, 1 }, { 0, 408, 500, 1 }, { 496, 412, 1, 20 } } };
    // A long address: the picture is as wide as its caption, the block keeps its own width.
    QTest::newRow("上下结构+服务器地址, server wider than the answer")
        << Layout::StackedWithServer << worked << solid(600, 20, Qt::magenta)
        << Expected { { 600, 458 },
               { { { 0, 0, 400, 100 }, red }, { { 0, 106, 500, 300 }, green },
                   { { 0, 412, 600, 20 }, magenta }, { { 274, 438, 120, 20 }, blue },
                   { { 400, 438, 200, 18 }, yellow } },
               { { 0, 102, 500, 1 }, { 0, 408, 600, 1 }, { 0, 434, 600, 1 },
                   { 396, 438, 1, 20 } } };
}

void TestPictureComposer::layouts()
{
    QFETCH(Layout, layout);
    QFETCH(Parts, parts);
    QFETCH(QPixmap, server);
    QFETCH(Expected, expected);

    QPixmap picture;
    // There is no default, so a compiler that warns about enums can point out a new Layout without
    // a case.
    switch (layout) {
    case Layout::SideBySide:
        picture = PictureComposer::sideBySide(parts);
        break;
    case Layout::Stacked:
        picture = PictureComposer::stacked(parts);
        break;
    case Layout::StackedWithServer:
        picture = PictureComposer::stackedWithServer(parts, server);
        break;
    }
    compareTo(picture, expected);
}

// A caption's size comes from its text, not from the widget: no text gives 0 by 0 even for a 300
// by 30 widget. An empty part like this is what the row without timing passes on.
void TestPictureComposer::emptyCaption()
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QPixmap caption = PictureComposer::caption(QString(), font, QRect(0, 0, 300, 30));
    QCOMPARE(caption.size(), QSize(0, 0));
}

// The rows hold only a flag, since the widths depend on the system's font and are measured in the
// test.
void TestPictureComposer::captionWrapsAtTheWidgetsWidth_data()
{
    QTest::addColumn<bool>("narrowWidget");
    QTest::newRow("widget as wide as the text") << false;
    QTest::newRow("widget narrower than the text") << true;
}

void TestPictureComposer::captionWrapsAtTheWidgetsWidth()
{
    QFETCH(bool, narrowWidget);
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFontMetrics metrics(font);
    const QString text = u"WWWW WWWW"_s;
    // The size of the text on one unwrapped line, which is the expected image size for both rows.
    const QSize line = metrics.size(Qt::TextSingleLine, text);
    // The space is included, so this is the x at which the second word begins.
    const int firstWord = metrics.horizontalAdvance(u"WWWW "_s);
    // The narrow widget has two pixels to spare after the first word, so the second must wrap.
    // Three lines of height leave room for the wrapped text in both rows.
    const QRect widget(0, 0, narrowWidget ? firstWord + 2 : 2 * line.width(), 3 * line.height());

    const QImage caption = PictureComposer::caption(text, font, widget).toImage();
    QCOMPARE(caption.size(), line);
    // Without this check a blank image would pass the narrow row.
    QVERIFY(drawnIn(caption, QRect(0, 0, firstWord, line.height())));
    // Wrapped, the second word falls on a line below the image: nothing of it is kept.
    const QRect secondWord(firstWord, 0, line.width() - firstWord, line.height());
    // Drawn in the wide row, fully transparent in the narrow one.
    QCOMPARE(drawnIn(caption, secondWord), !narrowWidget);
}

void TestPictureComposer::wholeDocument()
{
    QTextDocument document;
    document.setTextWidth(200.7); // the fraction is dropped, not rounded
    QString text;
    for (int i = 0; i < 200; ++i)
        text += u"Line %1 of a document taller than any view.\n"_s.arg(i);
    document.setPlainText(text + u"THE LAST LINE"_s);
    // Read after the text is set, since the height follows from the wrapped text.
    const QSizeF size = document.size();

    const QImage image = PictureComposer::documentPixmap(&document).toImage();
    // int() drops the fraction of the height, as the width loses its 0.7.
    QCOMPARE(image.size(), QSize(200, int(size.height())));
    QVERIFY(!drawnIn(image, QRect(190, 0, 10, 5))); // a transparent fill beside the text
    const int lineHeight = QFontMetrics(document.defaultFont()).height();
    // The bottom of the image must hold text, so the picture is not cut at some view's height. Two
    // line heights are searched because the document's margin lies under the last line.
    QVERIFY(drawnIn(image, QRect(0, image.height() - 2 * lineHeight, 100, 2 * lineHeight)));
}

// Pixmaps and fonts need a GUI application, which this macro creates.
QTEST_MAIN(TestPictureComposer)
#include "tst_picturecomposer.moc"
