#pragma once

#include "generation/mailbox.h"
#include "pull/modelpull.h"
#include "pull/pullmeter.h"

#include <QThread>
#include <QTimer>

#include <mutex>
#include <optional>

// Runs one pull at a time on a thread of its own, for the window. The thread keeps only the
// newest reading in its mailbox; a timer on the worker object's thread hands it on every
// progressIntervalMs when it has changed, so the receiver hears of the pull a few times a second
// however fast the lines come, and always of the latest line, also when the server then goes
// quiet. The final reading comes before ended, which the thread's private notice brings to the
// worker object's thread. The thread's entry is the boundary for exceptions: what a library
// throws that nothing on the way caught ends the pull as a failure. cancel() aborts the transfer
// at once and returns when the thread has finished; the destructor does so too, so a window that
// closes during a pull is not held up by it.
class PullWorker : public QThread {
    Q_OBJECT
public:
    explicit PullWorker(QObject* parent = nullptr);
    ~PullWorker() override;

    // GUI thread. Starts pulling `model`; the pull before has ended (ended) or been cancelled.
    void pull(const QString& model);
    void cancel(); // GUI thread: nothing more is handed on

    static constexpr int progressIntervalMs = 200;

Q_SIGNALS:
    void progress(const PullMeter::Reading& reading);
    // The pull ended: as ModelPull gives it, never Cancelled.
    void ended(const Result<void>& pulled);

    // The thread's notice to the worker object's own thread that the pull has ended (connected
    // in the constructor).
    void pullEnded(QPrivateSignal);

protected:
    void run() override;

private:
    void deliver(); // worker object's thread
    void closePull(); // worker object's thread: the final reading, then ended

    ModelPull m_pull;
    QTimer m_ticker;
    Mailbox<PullMeter::Reading> m_reading; // the newest, not handed on yet
    std::mutex m_mutex; // guards the three below
    QString m_model;
    std::optional<Result<void>> m_result; // how the pull ended, until it is told
    bool m_cancelled = false; // the pull's end is not told
};
