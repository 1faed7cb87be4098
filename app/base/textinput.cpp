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

std::unexpected<Failure> refused(const QString& message)
{
    return std::unexpected(Failure(Failure::Kind::Argument, message));
}

// All of `fd`, or up to one byte past `maxBytes`; `source` names it in the messages.
Result<QString> readText(int fd, qsizetype maxBytes, const QString& source)
{
    QByteArray bytes;
    char block[65536];
    while (bytes.size() <= maxBytes) {
        const auto wanted = std::min<qsizetype>(sizeof block, maxBytes + 1 - bytes.size());
        const ssize_t got = ::read(fd, block, size_t(wanted));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(u"cannot read %1: %2"_s.arg(
                source, SystemError::words(errno, Failure::Language::English)));
        if (got == 0)
            break;
        bytes.append(block, got);
    }
    if (bytes.size() > maxBytes)
        return std::unexpected(Failure(Failure::Kind::TooLarge,
            u"%1 holds more than %2 MiB"_s.arg(source).arg(maxBytes >> 20)));
    // Stateless: a sequence cut short at the end is an error, not a state kept for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return refused(source + u" is not UTF-8 text"_s);
    return text;
}

} // namespace

Result<QString> TextInput::standardInput(qsizetype maxBytes)
{
    return readText(STDIN_FILENO, maxBytes, u"standard input"_s);
}

Result<QString> TextInput::file(const QString& path, qsizetype maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refused(u"cannot read %1: %2"_s.arg(
            path, SystemError::words(errno, Failure::Language::English)));
    Result<QString> text = readText(fd, maxBytes, path);
    ::close(fd);
    return text;
}
