#pragma once

#include "base/failure.h"

#include <QByteArray>

#include <atomic>

// Standard output or standard error, written with write(2) and nothing buffered on the way, so
// that a write that fails is seen at once and with its cause: a full disk, a reader that has gone.
// The first failure is kept and nothing more is written to that stream: the command line ends on
// it, the window goes on without its diagnostic lines. Any thread may write.
class StandardStream {
public:
    static StandardStream& out();
    static StandardStream& err();

    // Writes all of `bytes`; false when this write or an earlier one failed.
    bool write(const QByteArray& bytes);
    // Nothing while every write went through; else the first failure, Kind::Write.
    Result<void> state() const;
    // The reading end of a pipe was closed (EPIPE): what follows is read by no one.
    bool readerGone() const;

    // Whether a write to either stream has failed.
    static bool anyFailed();

private:
    StandardStream(int fd, const char* name);

    const int m_fd;
    const char* const m_name;
    std::atomic<int> m_error { 0 }; // errno of the first failed write
};
