/*
 * Writes bytes straight to a file descriptor and keeps the errno that stopped it. out() and err()
 * each hand out one object for the whole process, so what write() stores is what state(),
 * readerGone() and anyFailed() read later.
 */
#include "base/standardstream.h"

#include "base/systemerror.h"

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

StandardStream::StandardStream(int fd, const char* name)
    : m_fd(fd)
    , m_name(name)
{
}

StandardStream& StandardStream::out()
{
    static StandardStream stream(STDOUT_FILENO, "standard output");
    return stream;
}

StandardStream& StandardStream::err()
{
    static StandardStream stream(STDERR_FILENO, "standard error");
    return stream;
}

bool StandardStream::write(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // A partial write goes round again: of 10 bytes with 4 taken, 6 are left. An error already
    // stored ends the loop before another call.
    while (left > 0 && m_error.load() == 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A return of 0 sets no errno, so EIO is stored; 0 in m_error would read as success.
            m_error.store(written < 0 ? errno : EIO);
            break;
        }
        data += written;
        left -= written;
    }
    return m_error.load() == 0;
}

Result<void> StandardStream::state() const
{
    const int error = m_error.load();
    if (error == 0)
        return {};
    return std::unexpected(Failure(Failure::Kind::Write,
        u"cannot write to %1: %2"_s.arg(
            QLatin1StringView(m_name), SystemError::words(error, Failure::Language::English))));
}

bool StandardStream::readerGone() const { return m_error.load() == EPIPE; }

bool StandardStream::anyFailed() { return !out().state() || !err().state(); }
