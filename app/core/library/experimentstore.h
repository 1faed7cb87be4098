#pragma once

#include "base/failure.h"
#include "blind/blindround.h"
#include "library/savedexperiment.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <chrono>
#include <memory>

class QSqlError;
class QSqlQuery;
struct SweepRun;

// The experiment library: a SQLite database (Qt SQL's QSQLITE driver) of saved experiments, at
// `$XDG_DATA_HOME/morvane/experiments.sqlite` unless a path is given. Every call runs its SQL at
// once on the calling thread, through a connection of its own, which only that thread may use
// (as Qt SQL asks); every value is a bound parameter, so that a text from a server is stored as
// it came, whatever it holds.
//
// Each write is one transaction, begun IMMEDIATE so that waiting for another writer happens at
// its start: an experiment's first save (its plan, its ended runs, its rounds) and then each run
// and each vote. The database is in WAL mode with synchronous FULL, so that a committed write
// survives a crash or a power cut, and a write that a crash interrupted is rolled back when the
// database is next opened: at most the run being written is lost, and nothing half-written is
// ever read.
//
// Opening checks what can be checked cheaply, before anything is written: that the file is a
// SQLite database (its header), that it is Morvane's library (its application id) and of a
// version this Morvane reads, and that its tables are there. A database of a newer version, and
// a file that fails these checks, is refused with its path and left as it is; damage further in
// is reported, with the path, by the read that meets it. A database that another Morvane is
// writing is waited for, up to the busy timeout, then refused as locked.
class ExperimentStore {
public:
    struct Options {
        std::chrono::milliseconds busyTimeout = std::chrono::seconds(5);
        // For tests: the database may grow to this many pages (of 4 KiB) and then fails as a
        // full disk does; 0, as large as the disk allows.
        int pageLimit = 0;
    };

    // `$XDG_DATA_HOME/morvane/experiments.sqlite`, `~/.local/share/...` when the variable is
    // unset, empty or not an absolute path (as the XDG base directory specification reads it).
    static QString defaultPath();

    // Opens the library at `path`, making it (and its folder, with mode 0700) when there is
    // none, and bringing it to this Morvane's version.
    static Result<std::unique_ptr<ExperimentStore>> open(const QString& path, Options options);
    static Result<std::unique_ptr<ExperimentStore>> open(const QString& path)
    {
        return open(path, Options());
    }
    ~ExperimentStore();
    ExperimentStore(const ExperimentStore&) = delete;
    ExperimentStore& operator=(const ExperimentStore&) = delete;

    const QString& path() const { return m_path; }

    // Every saved experiment, newest first; with a filter, those whose name or one of whose
    // models' names contains it, in any case.
    Result<QList<ExperimentSummary>> list(const QString& filter = {}) const;
    Result<SavedExperiment> load(qint64 id) const;
    // Saves `experiment` as a new one, with every run of it that has ended (completed, failed or
    // stopped) and `rounds`; its number.
    Result<qint64> save(const Experiment& experiment, const QList<BlindRound>& rounds,
        const QString& name, const QDateTime& saved = QDateTime::currentDateTimeUtc());
    // Writes run `run` of experiment `id`, which has ended, over what was written of it.
    Result<void> saveRun(qint64 id, int run, const SweepRun& ended);
    // Writes round `round` of experiment `id`, new: its seed, its pairs and its votes so far.
    Result<void> saveRound(qint64 id, int round, const BlindRound& blind);
    // Writes the vote on pair `pair` of round `round` of experiment `id`.
    Result<void> saveVote(qint64 id, int round, int pair, BlindVerdict verdict);
    Result<void> remove(qint64 id);

private:
    ExperimentStore(QString path, Options options);

    Result<void> connect();
    // Whether the tables of this version are there.
    Result<void> checkTables() const;
    // Brings the database up to this Morvane's version, from the one it has when the lock is had.
    Result<void> migrate();
    // `sql` with `values` bound in order, run; the query to read its rows from.
    Result<QSqlQuery> run(const QString& sql, const QVariantList& values = {}) const;
    // `body` in one write transaction, committed when it succeeds, else rolled back.
    template <typename Body> auto write(Body body) -> decltype(body());
    // `body` in one write transaction on experiment `id`, which must exist, its list's figures
    // made again after it.
    template <typename Body> Result<void> change(qint64 id, Body body);
    Result<void> exists(qint64 id) const;
    Result<void> insertRun(qint64 id, int run, const SweepRun& ended);
    Result<void> insertRound(qint64 id, int round, const BlindRound& blind);
    // The list's figures of experiment `id` made again from its runs and votes.
    Result<void> recount(qint64 id);
    // What `error`, met with the library at `m_path`, means to the user.
    Failure failure(const QSqlError& error) const;
    Failure missing(qint64 id) const;

    const QString m_path;
    const Options m_options;
    const QString m_connection; // the connection's name, one of its own per store
    QSqlDatabase m_database;
};
