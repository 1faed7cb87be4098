#pragma once

#include "base/failure.h"
#include "records/ps.h"
#include "records/show.h"
#include "records/tags.h"
#include "records/version.h"

#include <QObject>

#include <memory>

class OllamaApiWorker;
class QThread;

// The window's side of the API request thread. The window emits a request signal; the worker on
// the API request thread performs the query, one at a time in the order requested, and emits the
// matching result signal with the result: the record, or the failure that stands in its place.
class OllamaApiManager : public QObject {
    Q_OBJECT
public:
    explicit OllamaApiManager(QObject* parent = nullptr);
    ~OllamaApiManager() override;

    void start();
    // Ends the API request thread. A query that is running is let finish, for up to
    // shutdownGraceMs; one that hangs longer (a server that accepts and never answers) is aborted
    // and reports a failure like any other, so that closing the window never hangs.
    void stop();

    static constexpr int shutdownGraceMs = 250;

    // Ends the query that is running, as a failure reported like any other, if it was sent to
    // another server address than `address`; queries queued or started later are not touched.
    // Called before a check of a new address is queued, so that it never waits for a query to an
    // address that is no longer the current one.
    void abortQueryUnlessFor(const QString& address);

Q_SIGNALS:
    void version();
    void versionSignal(const Result<Version>& version);
    // The same query, asked only to see that the server still answers: its result starts nothing
    // that a version check's does.
    void alive();
    void aliveSignal(const Result<Version>& version);
    void tags();
    void tagsSignal(const Result<Tags>& tags);
    void show(const QString& model);
    void showSignal(const Result<Show>& show);
    // The same details, asked for what the model can do rather than to show them.
    void capabilities(const QString& model);
    void capabilitiesSignal(const QString& model, const Result<Show>& show);
    // The running models, and the changes of the model menu.
    void ps();
    void psSignal(const Result<Ps>& ps);
    void unload(const QString& model);
    void unloadSignal(const QString& model, const Result<void>& unloaded);
    void deleteModel(const QString& model);
    void deleteSignal(const QString& model, const Result<void>& deleted);

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<OllamaApiWorker> worker; // lives on m_thread; released after it has finished
};

Q_DECLARE_METATYPE(Result<Version>)
Q_DECLARE_METATYPE(Result<Tags>)
Q_DECLARE_METATYPE(Result<Show>)
Q_DECLARE_METATYPE(Result<Ps>)
