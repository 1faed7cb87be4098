/*
 * Cuts a descriptor's bytes into UTF-8 lines while watching a second descriptor for an interrupt.
 * next() serves a line already in the buffer before it polls, so one read that brings several
 * lines feeds several calls. The buffer, the search position and the end-of-input flag carry over
 * between calls.
 */
#include "cli/lineinput.h"

#include "base/systemerror.h"

#include <QStringDecoder>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

LineInput::LineInput(int fd, int interruptFd, qsizetype maxBytes)
    : m_fd(fd)
    , m_interruptFd(interruptFd)
    , m_maxBytes(maxBytes)
{
}

Result<LineInput::Read> LineInput::next()
{
    for (;;) {
        const qsizetype feed = m_buffer.indexOf('\n', m_scanned);
        // Later rounds search only new bytes. The value is also the length of the line so far,
        // without its line feed.
        m_scanned = feed < 0 ? m_buffer.size() : feed;
        // The length of the next whole line, if there is one: at the end of input, what is left
        // is the last line.
        const qsizetype length = feed >= 0   ? feed
            : m_ended && !m_buffer.isEmpty() ? m_buffer.size()
                                             : -1;
        // A line of exactly m_maxBytes passes, and an unfinished one is refused without waiting
        // for its end.
        if (m_scanned > m_maxBytes)
            return std::unexpected(Failure(Failure::Kind::TooLarge,
                u"a line of standard input is longer than %1 MiB"_s.arg(m_maxBytes >> 20)));
        if (length >= 0) {
            QByteArrayView bytes = QByteArrayView(m_buffer).first(length);
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            // Stateless: a sequence cut short at the line's end is an error, not held back.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            Read read { Read::Kind::Line, decoder(bytes) };
            if (decoder.hasError())
                return std::unexpected(
                    Failure(Failure::Kind::Argument, u"standard input is not UTF-8 text"_s));
            // With "ab\ncd" three bytes go and "cd" stays. `bytes` points into the buffer, so the
            // decoding has to be done by now.
            m_buffer.remove(0, feed >= 0 ? length + 1 : length);
            m_scanned = 0;
            return read;
        }
        if (m_ended)
            return Read { Read::Kind::End, {} };

        pollfd waits[2] = { { m_fd, POLLIN, 0 }, { m_interruptFd, POLLIN, 0 } };
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(Failure(Failure::Kind::Argument,
                u"cannot read standard input: "_s
                    + SystemError::words(errno, Failure::Language::English)));
        }
        // Checked first, so a press wins over waiting input. The press is not read here: until the
        // caller takes it, further waits end at once.
        if (waits[1].revents != 0)
            return Read { Read::Kind::Interrupted, {} };
        if (waits[0].revents == 0)
            continue;
        char block[65536];
        const ssize_t got = ::read(m_fd, block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return std::unexpected(Failure(Failure::Kind::Argument,
                u"cannot read standard input: "_s
                    + SystemError::words(errno, Failure::Language::English)));
        // The next round hands out any text left without a line feed; after that, calls return
        // End.
        if (got == 0)
            m_ended = true;
        else
            m_buffer.append(block, got);
    }
}
