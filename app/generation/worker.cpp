#include "generation/worker.h"

#include "generation/chatbot.h"
#include "generation/replyfault.h"
#include "settings/settings.h"

#include <QScopeGuard>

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
    qRegisterMetaType<ServerStats>();
    qRegisterMetaType<Failure>();
    // Queued: QThread::start() called while the thread is finishing waits for it to finish, so
    // the waiting question is never lost to a run that is about to end.
    connect(this, &QThread::finished, this, &Worker::askWaiting, Qt::QueuedConnection);
    // A signal rather than a queued invokeMethod: its event holds the connection made here, so
    // nothing is allocated on the generation thread for each answer and freed on this one.
    connect(this, &Worker::answerAppended, this, &Worker::takeAppended, Qt::QueuedConnection);
    connect(this, &Worker::runClosing, this, &Worker::closeRun, Qt::QueuedConnection);
}

Worker::~Worker() { cancel(); }

void Worker::submit(const QString& text) { submit(Question { text, {}, {}, {} }); }

void Worker::submit(const Question& question)
{
    std::lock_guard lock(m_question);
    m_next = question;
    text.set(question.prompt);
    start_time = clock();
    if (isRunning()) {
        m_waiting = true; // the running answer keeps its rate
    } else {
        token_in_sec = 0;
    }
}

Question Worker::asked() const
{
    std::lock_guard lock(m_question);
    return m_asked;
}

void Worker::cancel()
{
    {
        std::lock_guard lock(m_question);
        m_waiting = false;
    }
    if (!isRunning())
        return;
    {
        std::lock_guard lock(m_emitting);
        m_bot.abort();
    }
    wait();
    m_bot.clearAbort();
    m_mailbox.clear();
    Q_EMIT stopped();
}

void Worker::askWaiting()
{
    bool waiting = false;
    {
        std::lock_guard lock(m_question);
        waiting = m_waiting;
    }
    if (waiting)
        start(); // does nothing while a later run already goes on: that one ends with this again
}

void Worker::run()
{
    Question question;
    double started = 0;
    {
        std::lock_guard lock(m_question);
        m_asked = m_next;
        m_asked.prompt = text.get();
        question = m_asked;
        if (std::exchange(m_waiting, false)) {
            // Its answer is timed from now: the wait for the run before is not its own.
            started = clock();
            token_in_sec = 0;
        } else {
            started = start_time;
        }
    }
    m_bot.terminate();
    m_mailbox.begin();
    first_chunk = -1;
    run_time = -1;
    m_requested = monotonicSeconds();

    Result<void> generated;
    try {
        generated = generate(question, started);
    } catch (const std::exception& e) {
        generated = std::unexpected(Failure::unforeseen(e));
    }

    run_time = sinceRequest();
    std::lock_guard lock(m_emitting);
    if (m_bot.aborted())
        return;
    m_mailbox.finish();
    m_ending = Ending { generated, m_bot.finalStats() };
    Q_EMIT runClosing();
}

void Worker::closeRun()
{
    std::optional<Ending> ending;
    {
        std::lock_guard lock(m_emitting);
        ending = std::exchange(m_ending, std::nullopt);
    }
    if (!ending)
        return;
    // The final answer goes at once, paced or not, and before the failure that ended it or the
    // server's figures that closed it (a delivery still on its way may already have taken it).
    deliver();
    const Result<void>& generated = ending->generated;
    const auto kind = generated ? Failure::Kind::Interrupted : generated.error().kind();
    if (!generated && (kind == Failure::Kind::Interrupted || kind == Failure::Kind::Unforeseen))
        Q_EMIT interrupted(generated.error());
    else if (!generated)
        Q_EMIT requestFailed(generated.error());
    else if (ending->stats)
        Q_EMIT completed(*ending->stats);
}

// The answer to `question`, streamed into the mailbox; `started` is when its clock began.
Result<void> Worker::generate(const Question& question, double started)
{
    qint64 count = 0;
    qsizetype bytes = 0;
    std::optional<Failure> tooLong;
    const QString model = question.model.isEmpty() ? qwen_model.get() : question.model;
    // A wait for the turn is not the answer's time.
    m_bot.setTurnNotices([this] { Q_EMIT waitingForTurn(); },
        [&] {
            m_requested = monotonicSeconds();
            started = clock();
            token_in_sec = 0;
        });
    const auto clearNotices = qScopeGuard([this] { m_bot.setTurnNotices({}, {}); });
    const Result<void> generated = m_bot.generate(
        model, question.prompt,
        [&](const Chatbot::Chunk& chunk) {
            if (!chunk)
                return !m_bot.aborted();
            std::lock_guard lock(m_emitting);
            if (m_bot.aborted())
                return false;
            bytes += utf8Size(*chunk);
            if (const qsizetype cap = m_maxAnswerBytes; bytes > cap) {
                tooLong = ReplyFault { ReplyFault::Reason::AnswerTooLong, {}, cap }.failure();
                return false; // the client closes the connection at once
            }
            ++count;
            const double seconds = clock() - started;
            if (first_chunk < 0 && !chunk->isEmpty()) {
                first_chunk = sinceRequest();
                Q_EMIT textBegan();
            }
            elapsed = seconds;
            if (seconds > 0)
                token_in_sec = double(count) / seconds;
            if (m_mailbox.append(*chunk))
                Q_EMIT answerAppended();
            return true;
        },
        question.images, question.settings);
    if (!generated)
        return generated;
    if (tooLong)
        return std::unexpected(*tooLong);
    return {};
}

double Worker::sinceRequest() const { return monotonicSeconds() - m_requested; }

void Worker::takeAppended()
{
    if (m_paced)
        Q_EMIT answerWaiting();
    else
        deliver();
}

void Worker::deliver()
{
    if (std::optional<QString> answer = m_mailbox.take())
        Q_EMIT Output(*answer);
}
