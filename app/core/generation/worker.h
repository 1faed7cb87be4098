#pragma once

#include "base/failure.h"
#include "generation/mailbox.h"
#include "generation/question.h"
#include "generation/runoutcome.h"
#include "generation/serverstats.h"
#include "settings/sharedtext.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class AnswerTurn;
class Chatbot;

// Runs one answer at a time on a thread of its own: streams the answer to `text` through the
// generation client (a follow-up through the chat endpoint, with its conversation), hands the
// answer so far on after every text chunk, and keeps the time since the question was submitted
// and the rate of chunks over it. Every run that began ends with one `ended`, carrying its
// outcome.
//
// Handing on: the run puts the answer into its mailbox, and Output is emitted on the thread that
// the worker object lives in (the GUI thread), with the newest answer, once that thread has
// returned from the Output before. A receiver on that thread that is busy showing an answer
// therefore gets the newest one next, not a queue of every answer in between, and needs to do
// nothing for it. A paced receiver decides itself when the next answer is taken: it is told with
// answerWaiting and takes the answer with deliver(), so that the run goes on appending to an
// answer that nobody holds in between. Either way a run that ends by itself hands its final
// answer on at once, then its outcome; by then its thread has finished.
//
// The run's notices reach the worker object's thread as private signals connected queued, never
// as queued functors: an event holds the connection made in the constructor, so nothing is
// allocated on the generation thread for each answer and freed on this one. A notice of a run that
// has since ended or been replaced is dropped here by the run's id.
//
// One answer at a time across workers: with an AnswerTurn (setTurn), startWhenFree() starts the
// thread only once the worker has the turn, and queues the run meanwhile; the run's outcome gives
// the turn back. No generation thread ever waits for the turn.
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
    ~Worker() override; // cancels a run in progress, telling nothing more of it

    // GUI thread. The question of the next run; restarts the clock. The model and the server
    // that the question leaves empty are the current `qwen_model` and `server`, fixed here: the
    // run asks them, whatever the settings say by the time it is sent. Works in every state and
    // starts nothing itself. A question submitted while a run goes on waits for that run to end
    // and is asked then, with a clock of its own from that moment; only the newest waits.
    // Returns the question's id, which its run's outcome carries.
    quint64 submit(const QString& text);
    quint64 submit(const Question& question); // the same, with pictures and how it was shown
    // GUI thread. Begins a run of the submitted question: at once, or once the worker has the
    // turn (waitingForTurn says so). Nothing while a run goes on, which asks a question submitted
    // meanwhile once it has ended.
    void startWhenFree();
    // GUI thread. A run has begun and has not ended: it waits for the turn, runs, or its end is
    // on its way.
    bool isBusy() const;
    // The question of the latest run, from the moment it began. GUI thread.
    Question asked() const;
    // Ends a run in progress, or withdraws one waiting for the turn, and drops a question waiting
    // for it; returns once the thread has finished, its outcome told. GUI thread.
    void cancel();
    // GUI thread, not during a run: shares `turn` with other workers (none by default).
    void setTurn(AnswerTurn* turn);

    SharedText text { QString() };
    std::atomic<double> start_time { 0 };
    std::atomic<double> elapsed { 0 };
    std::atomic<double> token_in_sec { 0 };
    // Monotonic seconds. Set before the first run; called on both threads.
    std::function<double()> clock;

    // Longest answer, in bytes of UTF-8 text; the chunk that would cross it ends the answer as a
    // failure. An answer ends with the model's context, a few hundred KB at most. The cap keeps a
    // server that never stops from filling memory: the window at this cap peaks some 40 to 55 MB
    // above its idle size, at 8 MiB some 75 MB (bench_memory, bench_endless).
    static constexpr qsizetype defaultMaxAnswerBytes = qsizetype(4) << 20;
    void setMaxAnswerBytes(qsizetype bytes) { m_maxAnswerBytes = bytes; } // for tests

    // GUI thread. Paced: a newer answer emits answerWaiting, and waits for deliver().
    void setPaced(bool paced);
    // GUI thread. Emits Output with the newest answer, if there is one that has not been handed
    // on.
    void deliver();

Q_SIGNALS:
    // The answer so far. Its name is the one the window's wiring has always used; every other
    // signal of ours is named in lower camel case, as Qt's own are.
    void Output(const QString& answer);
    // Paced: an answer newer than the last one handed on waits for deliver(). Once per answer
    // taken: after it, the next comes only once deliver() has taken one.
    void answerWaiting();
    // startWhenFree() has begun a run: its question is fixed, and it waits for the turn or runs.
    void began();
    // The run waits for another worker's answer: they share an AnswerTurn. Its clocks begin once
    // it has the turn.
    void waitingForTurn();
    // The run's first text chunk has come (whether or not a paced receiver has taken it yet).
    void textBegan();
    // A run has ended: after its final Output, how. Told once for every run that began; a run
    // that cancel() caught just after it had ended by itself is told as it ended.
    void ended(const RunOutcome& outcome);

    // The run's notices to the worker object's own thread (connected in the constructor): its
    // mailbox holds a newer answer, its first text has come, it has ended by itself.
    void answerAppended(QPrivateSignal);
    void textArrived(quint64 serial, QPrivateSignal);
    void runClosing(QPrivateSignal);

protected:
    void run() override;

private:
    // A run's question, fixed when it begins.
    struct Asked {
        quint64 run = 0; // the question's id
        quint64 serial = 0; // the run's own: a question may be asked again
        Question question;
        QDateTime at;
        // Timed from the run's start rather than from the submit: it waited for the run before
        // or for the turn, which is not its own time.
        bool ownClock = false;
    };
    // How a run ended, from the run to the worker object's thread.
    struct Ending {
        Result<void> generated;
        std::optional<ServerStats> stats;
        std::optional<double> firstChunk;
        std::optional<double> total;
        bool stopped = false; // cancel() caught it before it had ended
    };
    // What the run last handed on, as the outcome tells it. Worker object's thread.
    struct Shown {
        QString answer;
        bool any = false; // an Output has come
        double elapsed = 0;
        double rate = 0;
    };

    void launch(bool waited); // worker object's thread: fixes the question, starts or queues
    void fix(bool ownClock); // under m_question: the next question becomes the run's
    Asked takeQuestion(); // generation thread
    Result<void> generate(
        const Asked& asked, double started, double requested, std::optional<double>& firstChunk);
    void takeAppended(); // worker object's thread: delivers, or tells a paced receiver
    void tellTextBegan(quint64 serial); // worker object's thread
    void closeRun(); // worker object's thread: the final answer, then the outcome
    std::optional<Ending> takeEnding();
    RunOutcome outcomeOf(const std::optional<Ending>& ending) const;
    // Worker object's thread: tells the outcome, gives the turn back, asks a waiting question.
    void finishRun(const RunOutcome& outcome);

    Chatbot& m_bot;
    mutable std::mutex m_emitting; // held while the run checks for a cancel and hands an answer on
    Mailbox<QString> m_mailbox;
    std::optional<Ending> m_ending; // under m_emitting; set by the run, taken once
    // The question and its clock go to a run together, and submit() during a run must not reach
    // the run's own measurement; a question submitted during a run waits (m_waiting).
    mutable std::mutex m_question;
    Question m_next; // under m_question; its prompt is `text`
    quint64 m_nextRun = 0; // under m_question: the id of m_next
    quint64 m_serials = 0; // under m_question
    bool m_waiting = false; // under m_question
    Asked m_asked; // under m_question
    bool m_fixed = false; // under m_question: launch() fixed m_asked for the run to come
    std::atomic<qsizetype> m_maxAnswerBytes = defaultMaxAnswerBytes;
    // Worker object's thread.
    quint64 m_toldSerial = 0; // the run whose outcome was told last
    bool m_paced = false;
    bool m_queued = false; // waits for the turn
    Shown m_shown;
    QPointer<AnswerTurn> m_turn;
};
