#pragma once

#include "base/failure.h"

#include <QByteArray>
#include <QString>

// Standard input (or another descriptor) read a line at a time, as a conversation on the command
// line reads its turns: from a terminal as each line is typed, its own line editing applying, or
// from a pipe or a file. A line may be at most `maxBytes` long, so that an endless line (`cat
// /dev/zero |`) ends there instead of filling the memory. The wait for a line also ends when
// `interruptFd` (InterruptSignal's) becomes readable.
class LineInput {
public:
    LineInput(int fd, int interruptFd, qsizetype maxBytes);

    struct Read {
        enum class Kind { Line, End, Interrupted };
        Kind kind = Kind::End;
        QString line; // Kind::Line: without its line feed (a carriage return before it dropped)
    };
    // The next line, the end of input (a last line without a line feed is a line first), or the
    // interrupt. Fails with Kind::TooLarge for a line past the bound, Kind::Argument for one that
    // is not UTF-8 or a read that fails; nothing more is read then.
    Result<Read> next();

private:
    const int m_fd;
    const int m_interruptFd;
    const qsizetype m_maxBytes;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // how far m_buffer has been searched for a line feed
    bool m_ended = false;
};
