/*
 * Builds failures as values: the methods that alter one leave it untouched and return a changed
 * copy.
 */
#include "base/failure.h"

Failure::Failure(Kind kind, QString message, QString serverText)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_serverText(std::move(serverText))
{
}

Failure Failure::unforeseen(const std::exception& e)
{
    return Failure(Kind::Unforeseen, QString::fromUtf8(e.what()));
}

Failure Failure::reworded(QString message) const
{
    Failure failure(m_kind, std::move(message), m_serverText);
    // The constructor takes no status, so a 404 would become 0 in the copy.
    failure.m_httpStatus = m_httpStatus;
    return failure;
}

Failure Failure::withHttpStatus(int status) const
{
    Failure failure = *this;
    failure.m_httpStatus = status;
    return failure;
}
