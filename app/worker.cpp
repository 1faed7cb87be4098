/*
 * Streams one answer on its own thread and passes it to the thread that the Worker object lives
 * in. run() puts each chunk into the mailbox and queues deliver(), which emits what the mailbox
 * holds. submit() must set the question before the thread starts, as run() reads it once.
 */
#include "worker.h"

#include "chatbot.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Bytes of `text` in UTF-8, without converting it.
qsizetype utf8Size(QStringView text)
{
    // One byte for each UTF-16 unit, plus the extra ones: é gives 2, 中 gives 3, and an emoji's two
    // surrogates 2 + 2 = 4.
    qsizetype size = text.size();
    for (const QChar c : text) // a surrogate is half of a four-byte sequence
        size += (c.unicode() >= 0x80) + (c.unicode() >= 0x800 && !c.isSurrogate());
    return size;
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
    // Outside the lock: run() takes m_emitting again before it ends, so waiting with it held would
    // deadlock. The flag is cleared only afterwards, or the run could miss it.
    wait();
    m_bot.clearAbort();
    m_mailbox.clear();
}

void Worker::run()
{
    m_bot.terminate();
    m_mailbox.begin();

    qint64 count = 0;
    qsizetype bytes = 0;
    std::optional<QString> failure;
    const auto readingFailure = m_bot.generate(text.get(), [&](const Chatbot::Chunk& chunk) {
        if (!chunk)
            return !m_bot.aborted();
        std::lock_guard lock(m_emitting);
        if (m_bot.aborted())
            return false;
        bytes += utf8Size(*chunk);
        // Checked before the append, so the chunk that crosses the cap is never delivered; an
        // answer of exactly `cap` bytes passes.
        if (const qsizetype cap = m_maxAnswerBytes; bytes > cap) {
            failure = u"回答超过 %1 MiB."_s.arg(cap >> 20);
            return false; // the client closes the connection at once
        }
        ++count;
        const double seconds = clock() - start_time;
        elapsed = seconds;
        if (seconds > 0)
            token_in_sec = double(count) / seconds;
        // Queued to this object's own thread, because run() executes on the new one.
        if (m_mailbox.append(*chunk))
            QMetaObject::invokeMethod(this, &Worker::deliver, Qt::QueuedConnection);
        return true;
    });
    if (readingFailure)
        failure = readingFailure;

    // A cancel that came after the last chunk is caught here, so it reports no failure.
    std::lock_guard lock(m_emitting);
    if (m_bot.aborted())
        return;
    m_mailbox.finish();
    if (failure) {
        // After the final answer, which a delivery still on its way may already have taken.
        QMetaObject::invokeMethod(
            this,
            [this, reason = *failure] {
                deliver();
                emit Interrupted(reason);
            },
            Qt::QueuedConnection);
    }
}

void Worker::deliver()
{
    // An earlier delivery may have emptied the mailbox; then nothing is emitted.
    if (std::optional<QString> answer = m_mailbox.take())
        emit Output(*answer);
}
