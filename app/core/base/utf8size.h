#pragma once

#include <QStringView>

// Bytes of `text` in UTF-8, without converting it: how the answer cap and the conversation's
// bound count a text.
inline qsizetype utf8Size(QStringView text)
{
    qsizetype size = text.size();
    for (const QChar c : text) // a surrogate is half of a four-byte sequence
        size += (c.unicode() >= 0x80) + (c.unicode() >= 0x800 && !c.isSurrogate());
    return size;
}
