/*
 * Sends chunks through the splitter and writes the resulting parts, escaped, to their streams.
 * finish() must follow the last write(), since the splitter may still hold text back.
 */
#include "cli/terminalanswer.h"

#include "base/standardstream.h"
#include "text/terminaltext.h"

TerminalAnswer::TerminalAnswer(StandardStream& answer, StandardStream* thinking)
    : m_answer(answer)
    , m_thinking(thinking)
{
}

bool TerminalAnswer::write(QStringView chunk) { return put(m_splitter.feed(chunk)); }

bool TerminalAnswer::finish()
{
    bool written = put(m_splitter.finish());
    // put() stands before `written`, so a failure on one stream does not keep the other from being
    // ended.
    if (m_thinking && m_thinkingLineOpen)
        written = put(*m_thinking, u"\n", m_thinkingLineOpen) && written;
    if (m_answerLineOpen)
        written = put(m_answer, u"\n", m_answerLineOpen) && written;
    return written;
}

bool TerminalAnswer::put(const ThinkingSplitter::Parts& parts)
{
    if (m_thinking) {
        if (parts.thinkingBegan && !put(*m_thinking, u"Thinking...\n", m_thinkingLineOpen))
            return false;
        if (!put(*m_thinking, parts.thinking, m_thinkingLineOpen))
            return false;
        if (parts.thinkingEnded) {
            // Without this line feed the closing line would be joined to the model's last words.
            if (m_thinkingLineOpen && !put(*m_thinking, u"\n", m_thinkingLineOpen))
                return false;
            if (!put(*m_thinking, u"...done thinking.\n\n", m_thinkingLineOpen))
                return false;
        }
    }
    return put(m_answer, parts.answer, m_answerLineOpen);
}

bool TerminalAnswer::put(StandardStream& stream, QStringView text, bool& lineOpen)
{
    // An empty part must leave lineOpen alone: it does not end in a line feed and would mark a
    // finished line as open.
    if (text.isEmpty())
        return true;
    lineOpen = !text.endsWith(u'\n');
    return stream.write(TerminalText::escaped(text.toUtf8(), TerminalText::Form::Text));
}
