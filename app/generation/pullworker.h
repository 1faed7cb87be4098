#pragma once

#include "generation/modelpull.h"
#include "generation/pullmeter.h"

#include <QThread>

#include <mutex>

// Runs one pull at a time on a thread of its own, for the window. Progress is handed on at most
// every progressIntervalMs, however fast the lines come, and once more with the final reading
// before Ended. cancel() aborts the transfer at once and returns when the thread has finished;
// the destructor does so too, so a window that closes during a pull is not held up by it.
class PullWorker : public QThread {
    Q_OBJECT
public:
    explicit PullWorker(QObject* parent = nullptr);
    ~PullWorker() override;

    // GUI thread. Starts pulling `model`; the pull before has ended (Ended) or been cancelled.
    void pull(const QString& model);
    void cancel(); // GUI thread

    static constexpr int progressIntervalMs = 200;

Q_SIGNALS:
    void Progress(const PullMeter::Reading& reading);
    // The pull ended: `outcome` as ModelPull gives it, `error` the failure's text.
    void Ended(int outcome, const QString& error);

protected:
    void run() override;

private:
    ModelPull m_pull;
    std::mutex m_mutex; // guards m_model
    QString m_model;
};
