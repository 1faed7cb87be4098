/*
 * Divides a streamed reply into thinking and answer, even when a tag is cut between chunks. The
 * state goes from Start to Thinking or straight to Answer and does not return, so a later opening
 * tag is plain answer text. What may be part of a tag waits in m_held until more text or finish()
 * settles it.
 */
#include "cli/thinkingsplitter.h"

#include <algorithm>

namespace {

constexpr QStringView openTag = u"<think>";
constexpr QStringView closeTag = u"</think>";

// The length of the longest end of `text` that is the beginning of `tag` (and not all of it).
qsizetype partialTag(QStringView text, QStringView tag)
{
    // Tries the longest end first: "abc</th" against the closing tag gives 4.
    for (qsizetype n = std::min(text.size(), tag.size() - 1); n > 0; --n) {
        if (tag.startsWith(text.last(n)))
            return n;
    }
    return 0;
}

QStringView withoutLeadingSpace(QStringView text)
{
    qsizetype n = 0;
    while (n < text.size() && text[n].isSpace())
        ++n;
    return text.sliced(n);
}

} // namespace

ThinkingSplitter::Parts ThinkingSplitter::feed(QStringView chunk)
{
    Parts parts;
    m_held += chunk;
    if (m_state == State::Start) {
        // "<th" waits for more, while "<b" can no longer become the tag and counts as answer.
        if (m_held.size() < openTag.size() && openTag.startsWith(m_held))
            return parts;
        if (m_held.startsWith(openTag)) {
            m_state = State::Thinking;
            m_held.remove(0, openTag.size());
            m_skipSpace = true;
            parts.thinkingBegan = true;
        } else {
            m_state = State::Answer;
        }
    }
    QStringView text = m_held;
    if (m_state == State::Thinking) {
        if (m_skipSpace) {
            text = withoutLeadingSpace(text);
            // Stays set while only white space has come, so a blank run spread over chunks is
            // dropped whole.
            m_skipSpace = text.isEmpty();
        }
        const qsizetype end = text.indexOf(closeTag);
        if (end < 0) {
            const qsizetype held = partialTag(text, closeTag);
            parts.thinking = text.chopped(held).toString();
            // `text` is a view into m_held, so the thinking is copied out before this assignment
            // replaces the buffer.
            m_held = text.last(held).toString();
            return parts;
        }
        parts.thinking = text.first(end).toString();
        parts.thinkingEnded = true;
        text = text.sliced(end + closeTag.size());
        m_state = State::Answer;
        m_skipSpace = true;
    }
    if (m_skipSpace) {
        text = withoutLeadingSpace(text);
        m_skipSpace = text.isEmpty();
    }
    parts.answer = text.toString();
    m_held.clear();
    return parts;
}

ThinkingSplitter::Parts ThinkingSplitter::finish()
{
    Parts parts;
    // Without a closing tag, the held beginning of one turns out to be ordinary thinking.
    if (m_state == State::Thinking)
        parts.thinking = m_held;
    else
        parts.answer = m_held;
    m_held.clear();
    return parts;
}
