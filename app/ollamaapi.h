#pragma once

#include "httpsession.h"
#include "ps.h"
#include "show.h"
#include "tags.h"
#include "version.h"

#include <QString>

#include <stdexcept>

// A failure of a query, with a text that says what failed and where.
class OllamaApiError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Synchronous client of the Ollama server's query endpoints. Every operation reads the setting
// `server` once, blocks until the reply is in, writes its diagnostic line to standard output and
// gives the record, or throws OllamaApiError. One thread uses an instance at a time; abort() may
// be called from any thread to end the call in flight.
class OllamaApi
{
public:
    OllamaApi();

    bool isValid();
    Version version(double timeout = 0.1);
    Tags tags();
    Show show(const QString &model_name);
    Ps ps();

    // Ends the call in flight, and every later one, with a failure. For shutdown.
    void abort();

    // Query replies are read whole; a larger one fails instead of filling memory.
    static constexpr qsizetype maxReplySize = qsizetype(64) << 20;
    static constexpr int maxReplyDepth = 512;

private:
    HttpSession m_http;
};
