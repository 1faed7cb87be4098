#pragma once

#include "base/failure.h"

#include <QByteArray>

#include <atomic>

// The reply to one query as received, before anything is made of it.
struct QueryReply {
    QByteArray url; // the URL that answered (after any redirect)
    long status = 0;
    QByteArray body;

    // Reads the body and builds the record (Version, Tags, Show or Ps), or says where the reply
    // came from and what was wrong with it; when the server sent Ollama's {"error": "..."}, its
    // text is given as the reason. Setting `abort` ends the reading as Cancelled.
    template <typename Record>
    Result<Record> record(const std::atomic<bool>* abort = nullptr) const;
};
