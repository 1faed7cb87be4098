/*
 * Reads a file or standard input whole into a QString, holding it to a byte bound and to valid
 * UTF-8. Both entry points hand a descriptor to one loop, which gathers raw bytes first and
 * decodes them only once the end is reached within the bound. Each failure is worded in both
 * languages at the place where it is found.
 */
#include "base/textinput.h"

#include "base/systemerror.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::unexpected<Failure> refused(const QString& chinese, const QString& english)
{
    return std::unexpected(Failure::inWords(Failure::Kind::Argument, chinese, english));
}

std::unexpected<Failure> unreadable(const QString& source, const QString& english, int error)
{
    return refused(u"无法读取 %1: %2"_s.arg(
                       source, SystemError::words(error, Failure::Language::Chinese)),
        u"cannot read %1: %2"_s.arg(english, SystemError::words(error, Failure::Language::English)));
}

// All of `fd`, or up to one byte past `maxBytes`; `source` names it in the messages, in each
// language.
Result<QString> readText(int fd, qsizetype maxBytes, const QString& source, const QString& english)
{
    QByteArray bytes;
    char block[65536];
    while (bytes.size() <= maxBytes) {
        // The one extra byte tells a text of exactly `maxBytes` from a longer one. With 4 MiB and
        // full reads, 64 blocks bring 4194304 bytes, then a single byte is asked for: end of input
        // there means the text fits.
        const auto wanted = std::min<qsizetype>(sizeof block, maxBytes + 1 - bytes.size());
        const ssize_t got = ::read(fd, block, size_t(wanted));
        // A signal that arrives before any byte is read is no failure, so the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unreadable(source, english, errno);
        if (got == 0)
            break;
        bytes.append(block, got);
    }
    if (bytes.size() > maxBytes)
        return std::unexpected(Failure::inWords(Failure::Kind::TooLarge,
            u"%1 超过 %2 MiB"_s.arg(source).arg(maxBytes >> 20),
            u"%1 holds more than %2 MiB"_s.arg(english).arg(maxBytes >> 20)));
    // Stateless: a sequence cut short at the end is an error, not a state kept for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call is lazy: converting to QString does the decoding, so hasError() means
    // something only after this line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return refused(source + u" 不是 UTF-8 文本"_s, english + u" is not UTF-8 text"_s);
    return text;
}

} // namespace

Result<QString> TextInput::standardInput(qsizetype maxBytes)
{
    return readText(STDIN_FILENO, maxBytes, u"标准输入"_s, u"standard input"_s);
}

Result<QString> TextInput::file(const QString& path, qsizetype maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unreadable(path, path, errno);
    // The result is kept so that the descriptor is closed whether the reading succeeded or failed.
    Result<QString> text = readText(fd, maxBytes, path, path);
    ::close(fd);
    return text;
}
