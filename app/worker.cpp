#include "worker.h"

#include "chatbot.h"

#include <chrono>

namespace {

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

Worker::Worker(QObject* parent)
    : Worker(parent, chatbot)
{
}

Worker::Worker(QObject* parent, Chatbot& bot)
    : QThread(parent)
    , clock(&monotonicSeconds)
    , m_bot(bot)
{
}

Worker::~Worker() { cancel(); }

void Worker::submit(const QString& question)
{
    text.set(question);
    start_time = clock();
    token_in_sec = 0;
}

void Worker::cancel()
{
    if (!isRunning())
        return;
    {
        std::lock_guard lock(m_emitting);
        m_bot.abort();
    }
    wait();
    m_bot.clearAbort();
}

void Worker::run()
{
    m_bot.terminate();
    {
        // Outputs of an earlier run still queued are not waited for.
        std::lock_guard lock(m_emitting);
        m_held.reset();
        m_pending = 0;
    }

    QString answer;
    qint64 count = 0;
    const auto failure = m_bot.generate(text.get(), [&](const Chatbot::Chunk& chunk) {
        if (!chunk)
            return !m_bot.aborted();
        std::lock_guard lock(m_emitting);
        if (m_bot.aborted())
            return false;
        answer += *chunk;
        ++count;
        const double seconds = clock() - start_time;
        elapsed = seconds;
        if (seconds > 0)
            token_in_sec = double(count) / seconds;
        if (m_maxPending > 0 && m_pending >= m_maxPending)
            m_held = answer;
        else
            emitOutput(answer);
        return true;
    });

    std::lock_guard lock(m_emitting);
    if (m_bot.aborted())
        return;
    if (m_held)
        emitOutput(answer);
    if (failure)
        emit Interrupted(*failure);
}

void Worker::emitOutput(const QString& answer)
{
    m_held.reset();
    if (m_maxPending > 0)
        ++m_pending;
    emit Output(answer);
}

void Worker::outputTaken()
{
    std::lock_guard lock(m_emitting);
    if (m_pending > 0)
        --m_pending;
}

std::optional<QString> Worker::takeHeldAnswer()
{
    std::lock_guard lock(m_emitting);
    if (m_pending > 0)
        return std::nullopt; // a newer answer is on its way
    return std::exchange(m_held, std::nullopt);
}
