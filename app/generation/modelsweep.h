#pragma once

#include "base/failure.h"
#include "generation/runoutcome.h"
#include "generation/serverstats.h"
#include "settings/generationsettings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AnswerTurn;
class Chatbot;
class ModelUnload;
class Worker;

// One model asked in a sweep.
struct SweepModel {
    QString name;
    std::optional<qint64> size; // bytes on disk, where the model list gave it
};

// What a sweep asks: one prompt, the same settings, of each model in turn, `runsPerModel` times.
struct SweepPlan {
    QString prompt;
    QList<SweepModel> models;
    int runsPerModel = 1; // 1 to maxRuns
    // After each model's last run it is unloaded (keep_alive 0), so that the next one loads into
    // free memory and its load time is its own.
    bool unload = false;
    GenerationSettings settings;

    static constexpr int maxRuns = 10;
};

// One run of one model, as far as it got.
struct SweepRun {
    // Ended: how is `end`. NotRun: the sweep ended before the run began.
    enum class State { Waiting, Loading, Generating, Ended, NotRun };

    int model = 0; // index into the plan's models
    int index = 0; // which run of that model, from 0
    State state = State::Waiting;
    // Once Ended. A reply that ended without the server's final line counts as Failed here: its
    // figures are missing, and its answer may be cut short.
    RunEnd end = RunEnd::Completed;
    QString answer; // as received
    std::optional<ServerStats> stats; // the final line's figures; only when Completed
    // Client side, in seconds from the request being sent: to the first text chunk, and to the
    // end of the reply.
    std::optional<double> firstChunk;
    std::optional<double> total;
    // When Failed, in the command line's words (the sweep's client asks as the command line
    // does: a failed request gives no text in place of the answer): reason() is the server's own
    // text where it sent one, else what failed.
    Failure failure;

    // The window's state line: "等待中", "加载中", "生成中", "完成", "失败: …" (the reason
    // shortened to a line), "已停止", "未运行".
    QString stateText() const;
    // As the exports name it: "waiting", "loading", "generating", "completed", "failed",
    // "stopped", "not_run".
    const char* stateName() const;

    bool ended() const { return state == State::Ended || state == State::NotRun; }
    bool is(RunEnd how) const { return state == State::Ended && end == how; }
};

// Asks one prompt of several models, one run after another and never two at once: on one machine
// with one GPU concurrent runs would measure contention, not the models. Each run streams through
// a Worker of the sweep's own (its own generation client), so that its answer is handed on at the
// same pace and within the same limits as the main window's. A model that fails (missing, broken
// off mid-stream) is a failed run and the sweep goes on; a server that cannot be reached fails the
// remaining runs at once with the same failure, rather than one wait per run.
//
// After a model's last run, with `unload`, the model is unloaded on a small thread of the sweep's
// own, so that the blocking query never holds up the GUI thread; the next run starts once it has
// answered. stop() and the destructor end both the running answer and an unload at once; the
// destructor tells nothing of it.
//
// GUI thread (or the command line's main thread, with an event loop running).
class ModelSweep : public QObject {
    Q_OBJECT
public:
    explicit ModelSweep(QObject* parent = nullptr);
    ~ModelSweep() override; // stops a sweep in progress and waits for its thread

    // Shares `turn` with the main window's worker (none by default): each run waits for an
    // answer there to end, and one asked there waits for the running model's answer. The
    // worker's waitingForTurn tells of such a wait. Not while running.
    void setTurn(AnswerTurn* turn);

    // Starts `plan`; the runs are laid out at once, every one Waiting. Not while running.
    void start(const SweepPlan& plan);
    // Aborts the running answer at once (Stopped) and marks every later run NotRun; finished
    // follows. Does nothing when no sweep runs.
    void stop();
    bool isRunning() const;

    const SweepPlan& plan() const { return m_plan; }
    // Every run of the plan, model by model in the plan's order, each model's runs together.
    const QList<SweepRun>& runs() const { return m_runs; }

    // The worker that streams the runs, for a receiver that paces the display of answers (its
    // answerWaiting and deliver()); unpaced it delivers every answer at once.
    Worker* worker() const { return m_worker; }

Q_SIGNALS:
    // runs()[run] changed state, or began a run.
    void runChanged(int run);
    // The answer so far of runs()[run].
    void answerShown(int run, const QString& answer);
    // runs()[run], which began, has ended: its worker's outcome, before runEnded.
    void runOutcome(int run, const RunOutcome& outcome);
    // runs()[run] ended (Completed, Failed, Stopped or NotRun).
    void runEnded(int run);
    // Every run has ended.
    void finished();

private:
    void beginRun(int run);
    void textBegan();
    void takeAnswer(const QString& answer);
    void takeOutcome(const RunOutcome& outcome); // the worker has ended a run
    void goOnAfter(int run);
    void startAt(int run); // the run, or the end when there is none
    void unloadThen(int model, int next);
    void unloaded(quint64 unload, int next);
    // Ends the running answer (Stopped, told as the worker tells it unless m_current was cleared
    // first) and an unload; true when a sweep was running. Goes on with nothing.
    bool halt();
    // Ends the runs from `from` on that have not: NotRun, or Failed with `failure`.
    void endRest(int from, const std::optional<Failure>& failure = std::nullopt);
    void setState(int run, SweepRun::State state);
    void finish();

    SweepPlan m_plan;
    QList<SweepRun> m_runs;
    std::unique_ptr<Chatbot> m_bot; // the runs' own client; outlives m_worker's runs
    Worker* m_worker = nullptr; // a child
    bool m_running = false;
    bool m_halting = false; // halt() is ending the current run
    int m_current = -1; // the run asked, until its outcome, or -1
    quint64 m_asked = 0; // the id of its question
    std::unique_ptr<ModelUnload> m_unloading;
    quint64 m_unloads = 0; // the id of the latest unload, whose end alone goes on
};
