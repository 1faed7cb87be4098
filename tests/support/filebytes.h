#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What a file holds, all of it; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
