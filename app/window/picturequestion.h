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

    static Result<PictureQuestion> prepare(const QImage& copied, qsizetype maxPng = maxPngBytes);

    // How the question is shown: "[图片 W×H]", the copied picture's size.
    QString label() const;

    QSize copiedSize;
    QSize sentSize;
    QByteArray base64; // the PNG
};
