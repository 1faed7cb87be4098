#pragma once

#include <QString>

#include <stdexcept>

// Why an HTTP transfer failed, with a text that says what failed and where. The transfer's steps
// return it; the code that asked for the transfer throws it on, or turns it into its own words.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        Connection, // refused, unreachable, name not resolvable, dropped
        Timeout, // the transfer's time limit ran out
        TooLarge, // the reply exceeded the size the caller accepts
        Aborted, // abort() was called from another thread
        Other // an unusable address, a refused protocol, too many redirects, ...
    };

    HttpError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};
