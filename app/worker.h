#pragma once

#include "sharedtext.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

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

signals:
    void Output(const QString& answer);
    // A failure while the reply was read ended the run, after its last Output. Not on cancel.
    void Interrupted(const QString& reason);

protected:
    void run() override;

private:
    Chatbot& m_bot;
    std::mutex m_emitting; // held while the run checks for a cancel and emits
};
