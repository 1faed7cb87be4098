#pragma once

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
// matching result signal with the record and a success flag (false: the record is absent).
class OllamaApiManager : public QObject {
    Q_OBJECT
public:
    explicit OllamaApiManager(QObject* parent = nullptr);
    ~OllamaApiManager() override;

    void start();
    // Ends the API request thread. A query that is running is let finish, for up to
    // shutdownGrace; one that hangs longer (a server that accepts and never answers) is aborted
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
    void versionSignal(const Version& version, bool b);
    void tags();
    void tagsSignal(const Tags& tags, bool b);
    void show(const QString& model);
    void showSignal(const Show& show, bool b);
    // The same details, asked for what the model can do rather than to show them.
    void capabilities(const QString& model);
    void capabilitiesSignal(const QString& model, const Show& show, bool b);
    // The running models, and the changes of the model menu; `error` says why one failed, in
    // the server's words where it sent some.
    void ps();
    void psSignal(const Ps& ps, bool b);
    void unload(const QString& model);
    void unloadSignal(const QString& model, const QString& error, bool b);
    void deleteModel(const QString& model);
    void deleteSignal(const QString& model, const QString& error, bool b);

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<OllamaApiWorker> worker; // lives on m_thread; released after it has finished
};
