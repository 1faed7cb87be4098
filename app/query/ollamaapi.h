#pragma once

#include "base/failure.h"
#include "net/httpsession.h"
#include "records/ps.h"
#include "records/show.h"
#include "records/tags.h"
#include "records/version.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <mutex>
#include <optional>

struct QueryReply;

// Synchronous client of the Ollama server's query endpoints. Every operation reads the setting
// `server` once (or asks the address it was made for), blocks until the reply is in or its time limit (in seconds) has run out, writes
// its diagnostic line to standard output and gives the record, or the failure: the transfer's
// when the request failed, or why the reply is not the record asked for (the server's own
// {"error": "..."} as its server text where it sent one). One thread uses an instance at a time;
// the abort functions may be called from any thread.
class OllamaApi {
public:
    OllamaApi();
    // A client of the server at `address` alone, whatever the setting says: for a comparison
    // that asks several servers.
    explicit OllamaApi(QString address);

    // False for a server that cannot be reached or answers with another status than 200.
    Result<bool> isValid(double timeout = queryTimeout);
    Result<Version> version(double timeout = versionTimeout);
    Result<Tags> tags(double timeout = queryTimeout);
    // The same without its diagnostic line: for a command whose standard output is its own.
    Result<Tags> tagsQuietly(double timeout = queryTimeout);
    Result<Show> show(const QString& model_name, double timeout = queryTimeout);
    Result<Ps> ps(double timeout = queryTimeout);
    // Unloads a running model from memory now (POST /api/generate with "keep_alive" 0).
    Result<void> unload(const QString& model, double timeout = queryTimeout);
    // Removes an installed model from the server (DELETE /api/delete).
    Result<void> deleteModel(const QString& model, double timeout = queryTimeout);

    // Ends the call in flight, and every later one, with a failure. For shutdown.
    void abort();
    // Ends the call in flight with a failure if it was sent to another server address than
    // `address`; a call that starts later is not touched. For a changed address, so that a query
    // to a server that does not answer holds up none for the new one.
    void abortUnlessFor(const QString& address);

    // Time limits, in seconds. Ollama answers every query in milliseconds, an unload and a delete
    // too (it stops the runner and removes the files after it has answered); the version check,
    // which runs on every edit of the address, is kept short. In the window all of them share one
    // thread, so a server that does not answer one holds back the next for no longer than this.
    static constexpr double versionTimeout = 0.1;
    static constexpr double queryTimeout = 5;
    static constexpr double maxTimeout = 3600; // a longer one is brought down to this
    // Query replies are read whole; a larger one fails instead of filling memory.
    static constexpr qsizetype maxReplySize = qsizetype(64) << 20;

private:
    Result<QueryReply> fetch(const QString& address, const char* method, const char* path,
        const QByteArray& body, double timeout);
    template <typename Record>
    Result<Record> query(
        const char* method, const char* path, const QByteArray& body, double timeout, bool summary);
    Result<void> change(const char* method, const char* path, const QString& model,
        const nlohmann::ordered_json& extra, double timeout);
    QString begin();
    void end();

    HttpSession m_http;
    const std::optional<QString> m_address; // none: the setting's
    std::mutex m_mutex; // guards the two below against the abort functions
    bool m_stopped = false;
    std::optional<QString> m_inFlight; // the server address of the call in flight
};
