#pragma once

#include "base/failure.h"
#include "generation/answermailbox.h"
#include "generation/question.h"
#include "generation/serverstats.h"
#include "settings/sharedtext.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class Chatbot;

// Runs one answer at a time on a thread of its own: streams the answer to `text` through the
// generation client, hands the answer so far on after every text chunk, and keeps the time since
// the question was submitted and the rate of chunks over it.
//
// Handing on: the run puts the answer into its mailbox, and Output is emitted on the thread that
// the worker object lives in (the GUI thread), with the newest answer, once that thread has
// returned from the Output before. A receiver on that thread that is busy showing an answer
// therefore gets the newest one next, not a queue of every answer in between, and needs to do
// nothing for it. A paced receiver decides itself when the next answer is taken: it is told with
// answerWaiting and takes the answer with deliver(), so that the run goes on appending to an
// answer that nobody holds in between. Either way the run ends with its final answer handed on at
// once, and with interrupted or requestFailed after it when a failure ended it.
//
// The thread's entry is the boundary for exceptions: what a library throws that nothing on the
// way caught ends the run as interrupted, never the program.
//
// Cancelling: cancel() raises the client's abort flag, which wakes a transfer blocked in
// connecting or reading at once, and waits for the thread to finish. The flag is raised under the
// same lock under which the run checks it and hands an answer on, so nothing is handed on, and
// neither `elapsed` nor `token_in_sec` changes, once cancel() has begun; what the run left in the
// mailbox is dropped. The thread closes its own connection on the way out: libcurl's handles
// never leave it.
class Worker : public QThread {
    Q_OBJECT
public:
    explicit Worker(QObject* parent = nullptr); // uses the program-wide `chatbot`
    Worker(QObject* parent, Chatbot& bot);
    ~Worker() override; // cancels a run in progress

    // The question of the next run; restarts the clock. Works in every state and starts nothing
    // itself. A question submitted while a run goes on waits for that run to end and is asked
    // then, with a clock of its own from that moment; only the newest waits.
    void submit(const QString& text);
    void submit(const Question& question); // the same, with pictures and how it was shown
    // The question of the latest run, from the moment it began. GUI thread.
    Question asked() const;
    // Ends a run in progress, and drops a question waiting for it; returns once the thread has
    // finished. GUI thread.
    void cancel();

    SharedText text { QString() };
    std::atomic<double> start_time { 0 };
    std::atomic<double> elapsed { 0 };
    std::atomic<double> token_in_sec { 0 };
    // Seconds from the latest run's request to its first text chunk (-1 before one came), and to
    // the end of its reply (-1 while it goes on): the client's side of the timing. Measured on a
    // monotonic clock of their own, from when the run begins rather than from the submit, so
    // that a wait for the run before is not counted.
    std::atomic<double> first_chunk { -1 };
    std::atomic<double> run_time { -1 };
    // Monotonic seconds. Set before the first run; called on both threads.
    std::function<double()> clock;

    // Longest answer, in bytes of UTF-8 text; the chunk that would cross it ends the answer as a
    // failure. An answer ends with the model's context, a few hundred KB at most. The cap keeps a
    // server that never stops from filling memory: the window at this cap peaks some 40 to 55 MB
    // above its idle size, at 8 MiB some 75 MB (bench_memory, bench_endless).
    static constexpr qsizetype defaultMaxAnswerBytes = qsizetype(4) << 20;
    void setMaxAnswerBytes(qsizetype bytes) { m_maxAnswerBytes = bytes; } // for tests

    // Worker object's thread. Paced: a newer answer emits answerWaiting, and waits for deliver().
    void setPaced(bool paced) { m_paced = paced; }
    // Emits Output with the newest answer, if there is one that has not been handed on.
    void deliver();

Q_SIGNALS:
    // The answer so far. Its name is the one the window's wiring has always used; every other
    // signal of ours is named in lower camel case, as Qt's own are.
    void Output(const QString& answer);
    // A failure ended the run, after its last Output: the reading broke off, or the answer grew
    // past its cap (Interrupted). Not on cancel.
    void interrupted(const Failure& failure);
    // The request failed (no server, a status other than 200): after the Output of the text that
    // says so, why, with the server's own explanation where it sent one.
    void requestFailed(const Failure& failure);
    // Paced: an answer newer than the last one handed on waits for deliver(). Once per answer
    // taken: after it, the next comes only once deliver() has taken one.
    void answerWaiting();
    // The reply ended with its final line: after the last Output, the server's own figures.
    // Not after a failure or a cancel.
    void completed(const ServerStats& stats);
    // The run's request waits for another client's answer: its chatbot shares an AnswerTurn.
    // The run's clocks begin again once it has the turn.
    void waitingForTurn();
    // The run's first text chunk has come (whether or not a paced receiver has taken it yet).
    void textBegan();
    // cancel() ended a run in progress, which hands on nothing more; emitted before the thread's
    // finished reaches the worker object's thread.
    void stopped();
    // The run's notice to the worker object's own thread that its mailbox holds a newer answer
    // (connected in the constructor); not for other receivers.
    void answerAppended();
    // The same for the end of a run, which closeRun() hands on.
    void runClosing();

protected:
    void run() override;

private:
    void takeAppended(); // worker object's thread: delivers, or tells a paced receiver
    void closeRun(); // worker object's thread: the final answer, then how the run ended
    Result<void> generate(const Question& question, double started);
    double sinceRequest() const;
    void askWaiting(); // worker object's thread, once a run has ended

    Chatbot& m_bot;
    std::mutex m_emitting; // held while the run checks for a cancel and hands an answer on
    AnswerMailbox m_mailbox;
    // The question and its clock go to a run together, and submit() during a run must not reach
    // the run's own measurement; a question submitted during a run waits (m_waiting).
    mutable std::mutex m_question;
    bool m_waiting = false; // under m_question
    Question m_next; // under m_question; its prompt is `text`
    Question m_asked; // under m_question
    std::atomic<qsizetype> m_maxAnswerBytes = defaultMaxAnswerBytes;
    bool m_paced = false; // worker object's thread
    std::atomic<double> m_requested { 0 }; // monotonic seconds when the run's request began
    // How the latest run ended, from the run to closeRun(): kept here rather than in a queued
    // functor, whose copy the generation thread might be the last to destroy.
    struct Ending {
        Result<void> generated;
        std::optional<ServerStats> stats;
    };
    std::optional<Ending> m_ending; // under m_emitting
};
