/*
 * Turns a copied image into a base64 PNG by checking, shrinking, encoding and measuring it in that
 * order, and returns a failure at the first step that fails.
 */
#include "window/picturequestion.h"

#include <QBuffer>
#include <QImage>

using namespace Qt::StringLiterals;

namespace {

std::unexpected<Failure> refused(const QString& why)
{
    return std::unexpected(Failure(Failure::Kind::Picture, why));
}

} // namespace

Result<PictureQuestion> PictureQuestion::prepare(const QImage& copied, qsizetype maxPng)
{
    PictureQuestion picture;
    picture.copiedSize = copied.size();
    if (copied.isNull())
        return refused(u"剪贴板中的图片无法读取，未提问"_s);
    QImage image = copied;
    // 4096×1024 becomes 2048×512; a picture already within the limit is never enlarged.
    if (qMax(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture.sentSize = image.size();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return refused(u"剪贴板中的图片无法转换为 PNG，未提问"_s);
    // Counts PNG bytes, before base64 adds about a third.
    if (png.size() > maxPng)
        return refused(u"剪贴板中的图片过大（PNG 为 %1 MiB，上限 %2 MiB），未提问"_s
                           .arg(double(png.size()) / (1 << 20), 0, 'f', 1)
                           .arg(maxPng >> 20));
    picture.base64 = png.toBase64();
    return picture;
}

QString PictureQuestion::label() const
{
    // Uses the size before scaling, so 4096×1024 is shown even when 2048×512 is sent.
    return u"[图片 %1×%2]"_s.arg(copiedSize.width()).arg(copiedSize.height());
}
