#pragma once

#include "base/failure.h"
#include "blind/blindround.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ExperimentLibrary;
class ModelSweep;
struct Experiment;
struct SweepRun;

// Keeps a saved experiment up to date in the library: once it is saved (or one opened from the
// library is attached), each run that ends and each blind round and vote is written as it comes,
// each in a transaction of its own, so that a crash loses at most the run that was streaming.
// What comes while the first save is on its way is written right after it. A run that a stop
// left unrun is not written: the library reads a run it has no row for as not run.
//
// A write that fails (a full disk, a file that cannot be written, a library locked past the busy
// timeout) is told once, and nothing more is written: the experiment stays as it is in memory,
// and the library keeps what was written before. Saving again makes a new saved experiment.
//
// GUI thread (or the command line's main thread, with an event loop running).
class ExperimentRecorder : public QObject {
    Q_OBJECT
public:
    explicit ExperimentRecorder(ExperimentLibrary& library, QObject* parent = nullptr);

    // Saves `experiment` (its plan, its ended runs, `rounds`) as a new experiment named `name`
    // and goes on writing to it. Forgets any experiment recorded before.
    void save(const Experiment& experiment, const QList<BlindRound>& rounds, const QString& name);
    // Goes on writing to experiment `id`, saved before (reopened from the library).
    void attach(qint64 id);
    // Records each run of `sweep` as it ends, while an experiment is recorded; only one sweep at
    // a time. The sweep outlives the recorder, or is followed no longer first (forget()).
    void follow(const ModelSweep& sweep);
    // Records nothing more, and follows no sweep: a new experiment begins in the window.
    void forget();

    // Writes what ended, when an experiment is recorded; nothing otherwise.
    void recordRun(int run, const SweepRun& ended);
    void recordRound(int round, const BlindRound& blind);
    void recordVote(int round, int pair, BlindVerdict verdict);

    // The saved experiment's number once its first save has been written.
    std::optional<qint64> id() const { return m_id; }
    // An experiment is being saved or is saved.
    bool isRecording() const { return m_state != State::Off; }

Q_SIGNALS:
    void saved(qint64 id);
    // A write failed: nothing more is written.
    void failed(const Failure& failure);

private:
    enum class State { Off, Saving, Saved };

    // `call` with the saved experiment's number: now, or once its save is written.
    void write(std::function<void(qint64 id)> call);
    // What a write's end does: nothing after a success, stops recording after a failure. Only
    // the writes of the experiment recorded now count (`generation`).
    void written(quint64 generation, const Result<void>& result);
    void stop(const Failure& failure); // records nothing more, the sweep still followed
    void reset(); // no experiment recorded

    ExperimentLibrary& m_library;
    State m_state = State::Off;
    std::optional<qint64> m_id;
    quint64 m_generation = 0; // one per experiment recorded, so that an old one's ends are known
    QList<std::function<void(qint64 id)>> m_afterSave;
    QMetaObject::Connection m_followed;
};
