/*
 * Hands out lines as views into the buffer and drops the bytes already given only when no further
 * line feed is found, so many short lines cost one move.
 */
#include "generation/replylinesplitter.h"

std::optional<QByteArrayView> ReplyLineSplitter::next()
{
    if (m_tooLong)
        return std::nullopt;
    const qsizetype lineEnd = m_buffer.indexOf('\n', m_scanned);
    if (lineEnd < 0) {
        // Everything before the current line has been given: make room for more bytes.
        m_buffer.remove(0, m_lineStart);
        // With "cd" left after the line "ab", the next search starts at 2, past bytes known to
        // hold no line feed.
        m_scanned = m_buffer.size();
        m_lineStart = 0;
        m_tooLong = m_buffer.size() > m_maxLineLength;
        return std::nullopt;
    }
    if (lineEnd - m_lineStart > m_maxLineLength) {
        m_tooLong = true;
        return std::nullopt;
    }
    const QByteArrayView line = QByteArrayView(m_buffer).sliced(m_lineStart, lineEnd - m_lineStart);
    m_lineStart = m_scanned = lineEnd + 1;
    return line;
}

std::optional<QByteArrayView> ReplyLineSplitter::last() const
{
    if (m_tooLong || m_lineStart == m_buffer.size())
        return std::nullopt;
    return QByteArrayView(m_buffer).sliced(m_lineStart);
}
