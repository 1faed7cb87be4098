#pragma once

#include "base/failure.h"
#include "net/httpsession.h"

#include <QString>

#include <functional>
#include <optional>

// One line of a pull's stream: what the server is doing, and for a layer being downloaded its
// digest and bytes. Ollama leaves a count out while it is 0; one that it sends but that is no
// byte count (JsonFigure) is nullopt, not known.
struct PullProgress {
    QString status; // "pulling manifest", "pulling 6a0746a1ec1a", "verifying sha256 digest", ...
    QString digest; // "sha256:…", for a layer
    std::optional<qint64> total = 0;
    std::optional<qint64> completed = 0;
};

// Downloads a model to the server: POST /api/pull, whose reply streams one JSON object per line
// until {"status":"success"} or {"error":"..."}. Driven by the calling thread; abort() from any
// other ends it at once (the server keeps what it has and resumes next time).
class ModelPull {
public:
    using Listener = std::function<void(const PullProgress&)>;

    // Pulls `model` from the current `server`; `listener` hears every line as it arrives. Nothing
    // once the server reports success; else the failure, its message the server's own text where
    // it sent one, or Cancelled after abort().
    Result<void> pull(const QString& model, const Listener& listener);

    void abort(); // any thread
    void clearAbort(); // the driving thread, before a new pull

    // Pull lines are short; a longer one ends the pull as a failure.
    static constexpr qsizetype maxLineLength = 1 << 20;

private:
    HttpSession m_session;
};
