/*
 * Collects the raw bytes until end of input and decodes them only then, in one piece, so that a
 * character whose bytes fall into two reads is not taken for an error.
 */
#include "base/standardinput.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

Result<QString> StandardInput::readText()
{
    QByteArray bytes;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        // A signal came before any byte was read: nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(Failure(Failure::Kind::Argument,
                u"cannot read standard input: "_s + QString::fromLocal8Bit(std::strerror(errno))));
        if (got == 0)
            break;
        bytes.append(block, got);
    }
    // Stateless: a sequence cut short at the end is an error, not a state kept for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::unexpected(
            Failure(Failure::Kind::Argument, u"standard input is not UTF-8 text"_s));
    return text;
}
