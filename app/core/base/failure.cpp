/*
 * Builds failures and altered copies of them: reworded() and withHttpStatus() return a new value
 * and leave the original as it was. restored() goes through inWords(), so equal wordings are
 * folded into one there too.
 */
#include "base/failure.h"

Failure::Failure(Kind kind, QString message, QString serverText)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_serverText(std::move(serverText))
{
}

Failure Failure::inWords(Kind kind, QString chinese, QString english)
{
    // `chinese` is moved from here, so the comparison below has to read the stored message
    // instead.
    Failure failure(kind, std::move(chinese));
    // One wording for both is kept as one, so that a failure equals itself made again from
    // its texts.
    if (english != failure.m_message)
        failure.m_english = std::move(english);
    return failure;
}

Failure Failure::restored(
    Kind kind, QString chinese, QString english, QString serverText, int httpStatus)
{
    Failure failure = inWords(kind, std::move(chinese), std::move(english));
    failure.m_serverText = std::move(serverText);
    failure.m_httpStatus = httpStatus;
    return failure;
}

const QString& Failure::message(Language language) const
{
    return language == Language::English && !m_english.isEmpty() ? m_english : m_message;
}

Failure Failure::unforeseen(const std::exception& e)
{
    return Failure(Kind::Unforeseen, QString::fromUtf8(e.what()));
}

Failure Failure::reworded(QString message) const
{
    // The old English text is left behind on purpose: message() would otherwise still prefer it to
    // the new wording.
    Failure failure(m_kind, std::move(message), m_serverText);
    failure.m_httpStatus = m_httpStatus;
    return failure;
}

Failure Failure::withHttpStatus(int status) const
{
    Failure failure = *this;
    failure.m_httpStatus = status;
    return failure;
}
