#include "window/picturequestion.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace {

std::unexpected<Failure> refused(const QString& why)
{
    return std::unexpected(Failure(Failure::Kind::Picture, why));
}

std::unexpected<Failure> unreadable() { return refused(u"剪贴板中的图片无法读取，未提问"_s); }

} // namespace

Result<PictureQuestion> PictureQuestion::prepare(const QImage& copied, qsizetype maxPng)
{
    if (copied.isNull())
        return unreadable();
    const QSize sent = scaledDown(copied.size());
    return encode(copied.size(),
        sent == copied.size()
            ? copied
            : copied.scaled(sent, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        maxPng);
}

Result<PictureQuestion> PictureQuestion::preparePng(const QByteArray& copied, qsizetype maxPng)
{
    QBuffer buffer;
    buffer.setData(copied);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size(); // from the header alone
    if (size.isEmpty())
        return unreadable();
    if (qint64(size.width()) * size.height() > maxPngPixels)
        return refused(u"剪贴板中的图片过大（%1×%2，上限 %3 百万像素），未提问"_s.arg(size.width())
                           .arg(size.height())
                           .arg(maxPngPixels / 1000000));
    // The reader scales an 8-bit RGB or RGBA picture row by row as it decodes it, so only the
    // scaled picture is ever allocated; that is how applications put a picture on the clipboard.
    // Any other (grey, a palette, 16 bits a channel, interlaced) it decodes whole first, four
    // bytes a pixel, and only as far as Qt's limit on the memory of one image allows.
    reader.setScaledSize(scaledDown(size));
    const QImage sent = reader.read();
    if (!sent.isNull())
        return encode(size, sent, maxPng);
    const qint64 wholeMiB = qint64(size.width()) * size.height() * 4 >> 20;
    if (wholeMiB > QImageReader::allocationLimit())
        return refused(u"剪贴板中的图片过大（%1×%2，整幅解码需 %3 MiB，上限 %4 MiB），未提问"_s
                           .arg(size.width())
                           .arg(size.height())
                           .arg(wholeMiB)
                           .arg(QImageReader::allocationLimit()));
    return unreadable();
}

PictureQuestion PictureQuestion::sentBefore(const QByteArray& base64)
{
    QBuffer buffer;
    buffer.setData(QByteArray::fromBase64(base64));
    buffer.open(QIODevice::ReadOnly);
    PictureQuestion picture;
    picture.sentSize = QImageReader(&buffer, "png").size();
    // What was copied is no longer known: it was this size, or scaled down to it.
    picture.copiedSize = picture.sentSize;
    picture.base64 = base64;
    return picture;
}

// The longer side brought down to maxSide, the shorter one at least a pixel.
QSize PictureQuestion::scaledDown(QSize copied)
{
    if (qMax(copied.width(), copied.height()) <= maxSide)
        return copied;
    return copied.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

Result<PictureQuestion> PictureQuestion::encode(QSize copied, const QImage& sent, qsizetype maxPng)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!sent.save(&buffer, "PNG"))
        return refused(u"剪贴板中的图片无法转换为 PNG，未提问"_s);
    if (png.size() > maxPng)
        return refused(u"剪贴板中的图片过大（PNG 为 %1 MiB，上限 %2 MiB），未提问"_s
                           .arg(double(png.size()) / (1 << 20), 0, 'f', 1)
                           .arg(maxPng >> 20));
    PictureQuestion picture;
    picture.copiedSize = copied;
    picture.sentSize = sent.size();
    picture.base64 = png.toBase64();
    return picture;
}

QString PictureQuestion::label() const
{
    return u"[图片 %1×%2]"_s.arg(copiedSize.width()).arg(copiedSize.height());
}
