#pragma once

#include "base/failure.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class QImage;

// A copied picture made ready to be asked about: a PNG, its longer side at most maxSide pixels
// (a larger picture is scaled down first), sent as base64. A PNG larger than the limit is not
// sent: models read pictures of a few megapixels, and the request would only grow. A picture
// that cannot be sent is a Picture failure, its message for the status bar.
struct PictureQuestion {
    static constexpr int maxSide = 2048;
    static constexpr qsizetype maxPngBytes = qsizetype(16) << 20;
    // A PNG is scaled while it is read, so its size costs time, not memory: reading 400
    // megapixels (20000 × 20000) takes some seconds, in which the window does not respond.
    static constexpr qint64 maxPngPixels = qint64(400) * 1000 * 1000;

    // A picture the clipboard offered decoded.
    static Result<PictureQuestion> prepare(const QImage& copied, qsizetype maxPng = maxPngBytes);
    // A picture the clipboard offered as a PNG. It is never decoded at full size, which for a
    // large one would pass Qt's limit on the memory of one image (QImageReader::allocationLimit).
    static Result<PictureQuestion> preparePng(
        const QByteArray& copied, qsizetype maxPng = maxPngBytes);

    // A picture asked about before, as it was sent (a base64 PNG): to be asked again as it was,
    // its size read from the PNG's header.
    static PictureQuestion sentBefore(const QByteArray& base64);

    // How the question is shown: "[图片 W×H]", the copied picture's size.
    QString label() const;

    QSize copiedSize;
    QSize sentSize;
    QByteArray base64; // the PNG

private:
    static QSize scaledDown(QSize copied);
    static Result<PictureQuestion> encode(QSize copied, const QImage& sent, qsizetype maxPng);
};
