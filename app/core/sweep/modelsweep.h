#pragma once

#include "generation/runoutcome.h"
#include "sweep/experiment.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AnswerTurn;
class Chatbot;
class OllamaApi;
class ServerQuery;
class Worker;

// Runs an experiment: every cell of its plan its number of times. On one server the runs go one
// after another and never two at once (on one machine with one GPU concurrent runs would measure
// contention, not the models), model by model in the plan's order; different servers run at the
// same time, each one run at a time, so that an experiment over two machines takes about half as
// long. Each server's runs stream through a Worker of its own, with a generation client of its
// own, so that its answers are handed on at the same pace and within the same limits as the main
// window's. A run that fails (a missing model, a setting the server refuses, a reply broken off)
// is a failed run and the server's next run goes on; a server that cannot be reached fails its
// remaining runs at once with the same failure, rather than one wait per run, and the other
// servers' runs go on.
//
// Which runs load their model cold: before its first run each server is asked once which models
// it holds (GET /api/ps); a model not among them, or one unloaded before its first run
// (`unloadFirst`), loads cold in that run, and its later runs find it loaded. A server that does
// not say is taken to hold none. The unloads (keep_alive 0, before a model's first run, after its
// last) and that question run on small threads of the experiment's own (ServerQuery), so that a
// blocking query never holds up the GUI thread; the server's next run starts once they have
// answered. stop() and the destructor end every server's running answer and query at once; the
// destructor tells nothing of it.
//
// GUI thread (or the command line's main thread, with an event loop running).
class ModelSweep : public QObject {
    Q_OBJECT
public:
    explicit ModelSweep(QObject* parent = nullptr);
    ~ModelSweep() override; // stops an experiment in progress and waits for its threads

    // Shares `turn` with the main window's worker (none by default): each run on the server that
    // the setting `server` names when the experiment starts waits for an answer there to end, and
    // one asked there waits for the running one. waitingForTurn tells of such a wait. Not while
    // running.
    void setTurn(AnswerTurn* turn);

    // Starts `plan`; the runs are laid out at once, every one Waiting. A model without a server
    // is on the current `server`. Not while running.
    void start(const SweepPlan& plan);
    // Aborts every running answer at once (Stopped) and marks every later run NotRun; finished
    // follows. Does nothing when no experiment runs.
    void stop();
    bool isRunning() const;
    // Shows `experiment`, run before (one reopened from the library), as if it had just ended:
    // a run of it that had not ended reads NotRun, since nothing runs it now. Not while running;
    // tells nothing.
    void restore(const Experiment& experiment);

    // The experiment as far as it got: its plan and every run of it.
    const Experiment& experiment() const { return m_experiment; }
    const SweepPlan& plan() const { return m_experiment.plan; }
    const QList<SweepRun>& runs() const { return m_experiment.runs; }

    // Paced: the servers' answers so far wait until deliver() takes them, and answerWaiting tells
    // of one (as Worker's paced receivers are told); unpaced every answer comes at once.
    void setPaced(bool paced);
    void deliver();

Q_SIGNALS:
    // runs()[run] changed state, or began.
    void runChanged(int run);
    // The answer so far of runs()[run].
    void answerShown(int run, const QString& answer);
    // runs()[run], which began, has ended: its worker's outcome, before runEnded.
    void runOutcome(int run, const RunOutcome& outcome);
    // runs()[run] ended (Completed, Failed, Stopped or NotRun).
    void runEnded(int run);
    // Every run has ended.
    void finished();
    // Paced: an answer waits for deliver().
    void answerWaiting();
    // A run waits for the main window's answer to end.
    void waitingForTurn();

private:
    struct Lane; // one server's runs

    Lane& laneFor(const QString& server);
    void startLane(Lane& lane);
    void advance(Lane& lane); // the lane's next step: an unload, its next run, or its end
    void beginRun(Lane& lane, int run);
    void textBegan(Lane& lane);
    void takeAnswer(Lane& lane, const QString& answer);
    void takeOutcome(Lane& lane, const RunOutcome& outcome); // the worker has ended a run
    // Runs `job` on the lane's server, then goes on with the lane.
    void query(Lane& lane, std::function<void(OllamaApi&)> job, std::function<void()> then);
    void queried(Lane& lane, quint64 query);
    void unloadThen(Lane& lane, int model);
    // Ends every running answer (Stopped, told as each worker tells it) and query; true when an
    // experiment was running. Goes on with nothing.
    bool halt();
    // Ends the lane's runs from its next one on: Failed with `failure`, then the lane.
    void failRest(Lane& lane, const Failure& failure);
    void endLane(Lane& lane);
    void setState(int run, SweepRun::State state);
    void finish();

    Experiment m_experiment;
    std::vector<std::unique_ptr<Lane>> m_lanes; // one per server ever asked, kept for the next
    AnswerTurn* m_turn = nullptr;
    bool m_paced = false;
    bool m_running = false;
    bool m_halting = false; // halt() is ending the current runs
};
