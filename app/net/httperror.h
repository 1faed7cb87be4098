#pragma once

#include <QString>

// Why an HTTP transfer failed, with a text that says what failed and where.
struct HttpError {
    enum class Kind {
        Connection, // refused, unreachable, name not resolvable, dropped
        Timeout, // the transfer's time limit ran out
        TooLarge, // the reply exceeded the size the caller accepts
        Aborted, // abort() was called from another thread
        Other // an unusable address, a refused protocol, too many redirects, ...
    };
    Kind kind = Kind::Other;
    QString message;
};
