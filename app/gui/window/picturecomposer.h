#pragma once

#include <QPixmap>

class QFont;
class QRect;
class QString;
class QTextDocument;

// The picture copy of an exchange, composed from images of what the window shows: pure functions
// of their arguments, so that every layout can be checked without a window. A joined picture is
// opaque light grey wherever its parts leave room, and two parts are always 6 pixels apart with a
// black line through the third pixel of the gap, across the whole picture.
namespace PictureComposer {

// What the window shows, as images: the question's and the answer's documents and the captions
// of the model and of the status line.
struct Parts {
    QPixmap question;
    QPixmap answer;
    QPixmap model;
    QPixmap timing;
};

// `first` and `second` side by side, both from the top edge; or, `vertical`, `first` above
// `second`, both from the left edge or, `right`, with their right edges on the picture's.
QPixmap join(
    const QPixmap& first, const QPixmap& second, bool vertical = false, bool right = false);
// `first` joined with `second`, then that with `third` under `right`.
QPixmap join(
    const QPixmap& first, const QPixmap& second, const QPixmap& third, bool vertical = false);

// `text` drawn with a painter's defaults into `widgetRect`, the rectangle of the widget that it
// describes, wrapping at that widget's width; the image is only the text's single-line size in
// `font`, so an empty text gives an empty 0×0 image.
QPixmap caption(const QString& text, const QFont& font, const QRect& widgetRect);
// The whole document at its full size, also what is scrolled out of view.
QPixmap documentPixmap(QTextDocument* document);

// The model caption and, right of it, the timing caption, as every layout ends.
QPixmap captionStrip(const Parts& parts);
// "左右结构": the question left; right of it the answer with the caption strip under it.
QPixmap sideBySide(const Parts& parts);
// "上下结构": the question above the answer, the caption strip under both.
QPixmap stacked(const Parts& parts);
// "上下结构+服务器地址": as stacked, with `server`'s caption between the answer and the strip.
QPixmap stackedWithServer(const Parts& parts, const QPixmap& server);

} // namespace PictureComposer
