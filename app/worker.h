#pragma once

#include "sharedtext.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class Chatbot;

// Runs one answer at a time on a thread of its own: streams the answer to `text` through the
// generation client, emits the whole answer so far after every text chunk, and keeps the time
// since the question was submitted and the rate of chunks over it.
//
// Cancelling: cancel() raises the client's abort flag, which wakes a transfer blocked in
// connecting or reading at once, and waits for the thread to finish. The flag is raised under the
// same lock under which the run checks it and emits, so nothing is emitted, and neither `elapsed`
// nor `token_in_sec` changes, once cancel() has begun. The thread closes its own connection on the
// way out: libcurl's handles never leave it.
class Worker : public QThread {
    Q_OBJECT
public:
    explicit Worker(QObject* parent = nullptr); // uses the program-wide `chatbot`
    Worker(QObject* parent, Chatbot& bot);
    ~Worker() override; // cancels a run in progress

    // The question of the next run; restarts the clock. Works in every state and starts nothing.
    void submit(const QString& text);
    // Ends a run in progress and returns once the thread has finished. GUI thread.
    void cancel();

    SharedText text { QString() };
    std::atomic<double> start_time { 0 };
    std::atomic<double> elapsed { 0 };
    std::atomic<double> token_in_sec { 0 };
    // Monotonic seconds. Set before the first run; called on both threads.
    std::function<double()> clock;

    // Back-pressure for a receiver that falls behind a fast stream. Every Output carries a copy of
    // the whole answer, so a backlog of them costs memory with the square of the answer's length.
    // With a limit set, a receiver that reports each Output it has taken (outputTaken) never has
    // more than `limit` of them queued: the answers in between are held back, the newest of them
    // can be taken with takeHeldAnswer once nothing is queued, and the run always ends with an
    // Output of its final answer. 0 (the default): every text chunk is emitted.
    void setMaxPendingOutputs(int limit) { m_maxPending = limit; }
    void outputTaken();
    // The newest answer of the current run, if it has not been emitted and no Output is queued.
    std::optional<QString> takeHeldAnswer();

signals:
    void Output(const QString& answer);
    // A failure while the reply was read ended the run, after its last Output. Not on cancel.
    void Interrupted(const QString& reason);

protected:
    void run() override;

private:
    Chatbot& m_bot;
    void emitOutput(const QString& answer); // under m_emitting

    std::mutex m_emitting; // held while the run checks for a cancel and emits
    int m_maxPending = 0;
    int m_pending = 0; // Outputs emitted and not yet taken; under m_emitting
    std::optional<QString> m_held; // the newest answer, not emitted; under m_emitting
};
