#pragma once

#include "query/ollamaapi.h"

#include <QString>
#include <QThread>

#include <functional>

// One blocking query of one server (an unload, the running models, the model list) on a thread
// of its own, so that it never holds up the thread that asks for it; finished tells that it has
// answered, whether or not it worked. What the query found is the job's to keep, for its owner
// to read once finished has come. Its owner stops it by destroying it: the destructor ends the
// query at once and waits for the thread.
class ServerQuery : public QThread {
    Q_OBJECT
public:
    using Job = std::function<void(OllamaApi& api)>;

    // `job` runs on the thread with a client of the server at `address`.
    ServerQuery(const QString& address, Job job, QObject* parent = nullptr);
    ~ServerQuery() override;

protected:
    void run() override;

private:
    const Job m_job;
    OllamaApi m_api; // one per query: its abort is for good
};
