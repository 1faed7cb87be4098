#pragma once

#include <QString>

#include <stdexcept>

// A query reply that is not what was asked for (not JSON, too large or too deep, a member
// missing, a status other than 200), with a text that says what failed and where it came from,
// and the server's own explanation when it sent one ({"error": "..."}), for a window that shows
// only that.
class OllamaApiError : public std::runtime_error {
public:
    explicit OllamaApiError(const std::string& what, QString serverError = {})
        : std::runtime_error(what)
        , m_serverError(std::move(serverError))
    {
    }

    const QString& serverError() const { return m_serverError; }

private:
    QString m_serverError;
};
