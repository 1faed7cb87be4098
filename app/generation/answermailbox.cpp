#include "generation/answermailbox.h"

void AnswerMailbox::begin()
{
    std::lock_guard lock(m_mutex);
    m_answer.clear();
    // m_told stays as it is, since a notice from the previous run may still await its take().
    m_fresh = m_finished = false;
}

bool AnswerMailbox::append(const QString& chunk)
{
    std::lock_guard lock(m_mutex);
    m_answer += chunk;
    m_fresh = true;
    return !std::exchange(m_told, true);
}

void AnswerMailbox::finish()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
    // The final answer stays in the views until the next one: without the room that appending
    // left in it, as much again as its size.
    if (!m_fresh)
        m_answer = QString();
    else
        m_answer.squeeze();
}

std::optional<QString> AnswerMailbox::take()
{
    std::lock_guard lock(m_mutex);
    m_told = false;
    if (!std::exchange(m_fresh, false))
        return std::nullopt;
    if (m_finished)
        return std::exchange(m_answer, QString());
    return m_answer;
}

void AnswerMailbox::clear()
{
    std::lock_guard lock(m_mutex);
    m_answer = QString();
    m_fresh = false;
}
