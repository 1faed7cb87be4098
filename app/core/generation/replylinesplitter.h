#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Cuts a streamed reply into lines at each line feed, as its bytes arrive. The bytes are appended
// to buffer(); next() then gives each complete line in turn, and once the stream has ended,
// last() the line that it ended without a line feed. A line longer than the bound is never
// given: tooLong() says so as soon as the bytes of the current line exceed it, ended or not, so
// that a server cannot make the client hold an endless line.
//
// A long line that arrives in many pieces is searched for its line feed only once.
class ReplyLineSplitter {
public:
    explicit ReplyLineSplitter(qsizetype maxLineLength)
        : m_maxLineLength(maxLineLength)
    {
    }

    // Where the next received bytes go. Valid until the next call of next().
    QByteArray& buffer() { return m_buffer; }

    // The next complete line, without its line feed, or nullopt when there is none yet (or the
    // current line is too long). The view is valid until the next call.
    std::optional<QByteArrayView> next();
    // The line the stream ended without a line feed, if there is one. After the stream's end.
    std::optional<QByteArrayView> last() const;
    bool tooLong() const { return m_tooLong; }

private:
    const qsizetype m_maxLineLength;
    QByteArray m_buffer;
    qsizetype m_lineStart = 0; // where the current line begins in m_buffer
    qsizetype m_scanned = 0; // how far it has been searched for its line feed
    bool m_tooLong = false;
};
