#pragma once

#include "library/experimentstore.h"
#include "library/libraryjob.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

// The experiment library for the window: each call runs on a thread of the library's own
// (LibraryJob), never on the GUI thread, whose event loop a write would otherwise hold up for as
// long as SQLite waits for another Morvane's lock (up to 5 s) and for the disk. The calls wait in
// a queue on the GUI thread and run one at a time in the order asked, so that a run's write
// follows its experiment's first save. Each ends with `done` called on the GUI thread with its
// result, unless `context` has been destroyed by then.
//
// The destructor waits for the running call, then writes what is waiting to be written (reads
// waiting are dropped); it tells nothing.
//
// GUI thread (or the command line's main thread, with an event loop running).
class ExperimentLibrary : public QObject {
    Q_OBJECT
public:
    template <typename T> using Done = std::function<void(const Result<T>& result)>;

    explicit ExperimentLibrary(
        QString path = ExperimentStore::defaultPath(), QObject* parent = nullptr);
    ~ExperimentLibrary() override;

    const QString& path() const { return m_path; }
    // For tests: a shorter busy timeout, a page limit. Not while a call runs.
    void setOptions(ExperimentStore::Options options) { m_options = options; }

    // Opens the library (making it, or bringing it to this version): whether it can be used.
    void open(QObject* context, Done<void> done);
    void list(const QString& filter, QObject* context, Done<QList<ExperimentSummary>> done);
    void load(qint64 id, QObject* context, Done<SavedExperiment> done);
    // As ExperimentStore's calls of the same names.
    void save(const Experiment& experiment, const QList<BlindRound>& rounds, const QString& name,
        QObject* context, Done<qint64> done);
    void saveRun(qint64 id, int run, const SweepRun& ended, QObject* context, Done<void> done);
    void saveRound(
        qint64 id, int round, const BlindRound& blind, QObject* context, Done<void> done);
    void saveVote(
        qint64 id, int round, int pair, BlindVerdict verdict, QObject* context, Done<void> done);
    void remove(qint64 id, QObject* context, Done<void> done);

    // A call runs or waits.
    bool isBusy() const { return m_running != nullptr; }

Q_SIGNALS:
    // The last call asked has ended, its `done` called.
    void idle();

private:
    struct Call {
        LibraryJob::Work work;
        LibraryJob::Failed failed;
        std::function<void()> done; // on this thread, once the job's thread has ended
        QPointer<QObject> context;
        bool writes = false;
    };

    template <typename T, typename Job>
    void ask(Job job, QObject* context, Done<T> done, bool writes);
    void startNext();
    void callEnded();

    const QString m_path;
    ExperimentStore::Options m_options;
    std::deque<Call> m_waiting;
    Call m_current;
    std::unique_ptr<LibraryJob> m_running;
};
