#pragma once

#include "base/failure.h"

#include <QString>

// Why a streamed answer did not come whole, chosen where the generation client finds it and
// worded here once for each language: the window's Chinese, the command line's English. The same
// client serves both (the comparison's client streams for the window and the command line
// alike), so its failure carries both wordings and each place shows its own.
struct ReplyFault {
    enum class Reason {
        ServerError, // the server's own {"error": ...} line: `detail` is what it said
        ErrorNotReadable, // an error line whose error cannot be written out again
        EmptyLine,
        NotJson,
        NotObject,
        TooDeep, // nested deeper than `bound` levels
        OutOfRange, // a number beyond a double's range
        NoResponse, // a generate line without "response"
        NoMessage, // a chat line without a "message" object
        NoContent, // a chat line whose message has no text "content"
        NoDone, // a line without "done"
        LineTooLong, // a line longer than `bound` bytes
        ConnectionLost, // the transfer failed while the reply was read: `detail` says how
        AnswerTooLong, // the answer grew past `bound` bytes
        NoFinalLine, // the reply ended without the server's final line
    };

    Reason reason = Reason::NotJson;
    QString detail;
    qsizetype bound = 0;

    QString words(Failure::Language language) const;
    // As a failure (Kind::Interrupted) in both languages.
    Failure failure() const;
};
