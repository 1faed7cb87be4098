/*
 * Streams one answer at a time from a generation thread to the thread the worker lives in.
 * submit() stores a question, launch() fixes it and starts the thread or queues for the turn,
 * run() fills the mailbox, and queued notices lead to deliver() and closeRun(). Every ending, a
 * cancelled one too, passes through finishRun(), which tells the outcome and launches a question
 * that waited. m_question guards the questions and m_emitting the abort check and the ending; no
 * method here holds both at once.
 */
#include "generation/worker.h"

#include "base/utf8size.h"
#include "generation/answerturn.h"
#include "generation/chatbot.h"
#include "generation/replyfault.h"
#include "settings/settings.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Only differences between two readings mean anything; a change of the system's time does not
// disturb them.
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
    qRegisterMetaType<ServerStats>();
    qRegisterMetaType<Failure>();
    qRegisterMetaType<RunOutcome>();
    // Events posted to one receiver keep their order, so closeRun() comes after the notices its
    // run sent earlier.
    connect(this, &Worker::answerAppended, this, &Worker::takeAppended, Qt::QueuedConnection);
    connect(this, &Worker::textArrived, this, &Worker::tellTextBegan, Qt::QueuedConnection);
    connect(this, &Worker::runClosing, this, &Worker::closeRun, Qt::QueuedConnection);
}

Worker::~Worker()
{
    // Whoever listens may be on its way out too.
    const QSignalBlocker quiet(this);
    // The thread must have finished before the members it uses are destroyed. cancel() also drops
    // a waiting question, so no new run starts from here.
    cancel();
}

quint64 Worker::submit(const QString& text) { return submit(Question { text, {}, {}, {} }); }

quint64 Worker::submit(const Question& question)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Asked before m_question is locked, because isBusy() locks m_emitting.
    const bool busy = isBusy();
    std::lock_guard lock(m_question);
    m_next = question;
    if (m_next.model.isEmpty())
        m_next.model = qwen_model.get();
    if (m_next.server.isEmpty())
        m_next.server = server.get();
    ++m_nextRun;
    text.set(question.prompt);
    start_time = clock();
    if (busy)
        m_waiting = true; // the running answer keeps its rate
    else
        token_in_sec = 0;
    return m_nextRun;
}

void Worker::startWhenFree()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!isBusy())
        launch(false);
}

bool Worker::isBusy() const
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_queued || isRunning())
        return true;
    // The thread may have finished while its ending still waits for closeRun(). That counts as
    // busy, so no new run begins before the old outcome is told.
    std::lock_guard lock(m_emitting);
    return m_ending.has_value();
}

Question Worker::asked() const
{
    std::lock_guard lock(m_question);
    return m_asked.question;
}

void Worker::setTurn(AnswerTurn* turn)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!isBusy())
        m_turn = turn;
}

void Worker::setPaced(bool paced)
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_paced = paced;
}

void Worker::launch(bool waited)
{
    {
        std::lock_guard lock(m_question);
        fix(waited);
        m_fixed = true;
    }
    // Emitted with the lock released: a receiver may call asked(), which locks the same mutex.
    Q_EMIT began();
    if (!m_turn || m_turn->take(this, [this] {
            m_queued = false;
            start();
        })) {
        start();
        return;
    }
    m_queued = true;
    {
        std::lock_guard lock(m_question);
        m_asked.ownClock = true; // from the turn on
    }
    Q_EMIT waitingForTurn();
}

void Worker::fix(bool ownClock)
{
    // The serial tells apart two runs of one question: submitted once and started twice, both have
    // the same run id but different serials.
    m_asked = Asked { m_nextRun, ++m_serials, m_next, QDateTime::currentDateTime(), ownClock };
    // The prompt is read from `text`, so a text set after submit() is the one asked.
    m_asked.question.prompt = text.get();
    m_waiting = false;
}

void Worker::cancel()
{
    Q_ASSERT(QThread::currentThread() == thread());
    {
        std::lock_guard lock(m_question);
        m_waiting = false;
        m_fixed = m_fixed && !m_queued; // a run withdrawn from the queue asks nothing
    }
    if (std::exchange(m_queued, false)) {
        finishRun(outcomeOf(std::nullopt)); // leaves the queue
        return;
    }
    if (!isBusy())
        return;
    {
        std::lock_guard lock(m_emitting);
        // Raised under the lock, so a chunk is either handed on in full before it or not at all.
        m_bot.abort();
    }
    // Waits without the lock, which run() needs to store its ending; holding it here would
    // deadlock.
    wait();
    // Cleared only after the thread has finished; left up, it would stop the next run too.
    m_bot.clearAbort();
    m_mailbox.reset();
    // Taking the ending here leaves nothing for a closeRun() still on its way, so the outcome is
    // told once.
    finishRun(outcomeOf(takeEnding()));
}

Worker::Asked Worker::takeQuestion()
{
    std::lock_guard lock(m_question);
    // Started by QThread::start() itself, the run asks the newest question.
    if (!std::exchange(m_fixed, false))
        fix(false);
    return m_asked;
}

void Worker::run()
{
    Q_ASSERT(QThread::currentThread() == this);
    const Asked asked = takeQuestion();
    double started = start_time;
    // A question submitted at 10 s whose turn comes at 25 s is timed from 25 s.
    if (asked.ownClock) {
        started = clock();
        token_in_sec = 0;
    }
    m_bot.terminate();
    m_mailbox.reset();
    const double requested = monotonicSeconds();

    Ending ending;
    try {
        // firstChunk goes in by reference, so its time survives a failure or an exception.
        ending.generated = generate(asked, started, requested, ending.firstChunk);
    } catch (const std::exception& e) {
        ending.generated = std::unexpected(Failure::unforeseen(e));
    }
    ending.total = monotonicSeconds() - requested;

    // One lock spans the abort check and the storing of the ending: cancel() either marks this run
    // as stopped or finds it ended by itself.
    std::lock_guard lock(m_emitting);
    ending.stopped = m_bot.aborted();
    ending.stats = m_bot.finalStats();
    m_ending = ending;
    if (ending.stopped)
        return; // cancel() tells of it
    m_mailbox.close([](QString& answer) { answer.squeeze(); });
    Q_EMIT runClosing(QPrivateSignal());
}

std::optional<Worker::Ending> Worker::takeEnding()
{
    std::lock_guard lock(m_emitting);
    return std::exchange(m_ending, std::nullopt);
}

void Worker::closeRun()
{
    const std::optional<Ending> ending = takeEnding();
    if (!ending)
        return; // cancel() has told of it
    // QThread::start() does nothing while the thread still runs, so a waiting question could not
    // be launched from finishRun() without this.
    wait(); // the thread has nothing left to do but return
    // The final answer goes at once, paced or not (a delivery still on its way may already have
    // taken it).
    deliver();
    // Built after deliver(), which fills m_shown; before it, the outcome would lack the last
    // chunks.
    finishRun(outcomeOf(ending));
}

RunOutcome Worker::outcomeOf(const std::optional<Ending>& ending) const
{
    RunOutcome outcome;
    {
        std::lock_guard lock(m_question);
        outcome.run = m_asked.run;
        outcome.question = m_asked.question;
        outcome.askedAt = m_asked.at;
    }
    outcome.answer = m_shown.answer;
    outcome.shown = m_shown.any;
    outcome.elapsed = m_shown.elapsed;
    outcome.rate = m_shown.rate;
    // No ending means the run was withdrawn from the queue. A stop is tested before the result, so
    // an error returned after the abort is not told as a failure.
    if (!ending || ending->stopped) {
        outcome.end = RunEnd::Stopped;
    } else if (!ending->generated) {
        outcome.end = RunEnd::Failed;
        outcome.failure = ending->generated.error();
    } else {
        outcome.end = RunEnd::Completed;
        outcome.stats = ending->stats;
    }
    if (ending) {
        outcome.firstChunk = ending->firstChunk;
        outcome.total = ending->total;
    }
    return outcome;
}

void Worker::finishRun(const RunOutcome& outcome)
{
    // The outcome holds its own copy; without the reset a next run that shows nothing would report
    // this answer.
    m_shown = Shown();
    {
        std::lock_guard lock(m_question);
        m_toldSerial = m_asked.serial;
    }
    // The next in the turn's queue goes first; a question that waited for this run queues
    // behind it.
    if (m_turn)
        m_turn->give(this);
    Q_EMIT ended(outcome);
    // Read after ended(), whose receivers may cancel the waiting question or start a run
    // themselves; isBusy() covers the latter.
    bool waiting = false;
    {
        std::lock_guard lock(m_question);
        waiting = m_waiting;
    }
    if (waiting && !isBusy())
        launch(true);
}

// The answer to the asked question, streamed into the mailbox; `started` is when its clock
// began, `requested` when the request did, from which `firstChunk` is timed.
Result<void> Worker::generate(
    const Asked& asked, double started, double requested, std::optional<double>& firstChunk)
{
    Q_ASSERT(QThread::currentThread() == this);
    const Question& question = asked.question;
    qint64 count = 0;
    qsizetype bytes = 0;
    std::optional<Failure> tooLong;
    const auto append = [&](const Chatbot::Chunk& chunk) {
        // A chunk without a value carries no text and only asks whether to go on.
        if (!chunk)
            return !m_bot.aborted();
        std::lock_guard lock(m_emitting);
        if (m_bot.aborted())
            return false;
        bytes += utf8Size(*chunk);
        // Checked before appending: with a cap of 10 and 8 bytes held, a chunk of 2 is kept, one
        // of 3 is dropped whole.
        if (const qsizetype cap = m_maxAnswerBytes; bytes > cap) {
            tooLong = ReplyFault { ReplyFault::Reason::AnswerTooLong, {}, cap }.failure();
            return false; // the client closes the connection at once
        }
        ++count;
        const double seconds = clock() - started;
        if (!firstChunk && !chunk->isEmpty()) {
            firstChunk = monotonicSeconds() - requested;
            Q_EMIT textArrived(asked.serial, QPrivateSignal());
        }
        elapsed = seconds;
        // At 0 seconds there is nothing to divide by, and the rate keeps its former value.
        // Otherwise 30 chunks in 1.5 s give 20.
        if (seconds > 0)
            token_in_sec = double(count) / seconds;
        if (m_mailbox.update([&](QString& answer) { answer += *chunk; }))
            Q_EMIT answerAppended(QPrivateSignal());
        return true;
    };
    const Result<void> generated = question.endpoint == Endpoint::Chat
        ? m_bot.chat(question, append)
        : m_bot.generate(question.server, question.model, question.prompt, append, question.images,
            question.settings);
    if (!generated)
        return generated;
    // The client may report a reply that the callback broke off as a success, so the reason is
    // kept aside and told here.
    if (tooLong)
        return std::unexpected(*tooLong);
    return {};
}

void Worker::takeAppended()
{
    if (m_paced)
        Q_EMIT answerWaiting();
    else
        deliver();
}

void Worker::tellTextBegan(quint64 serial)
{
    // A cancelled run's notice may come after its end, or after the next run has begun.
    if (serial == m_toldSerial)
        return;
    {
        std::lock_guard lock(m_question);
        if (serial != m_asked.serial)
            return;
    }
    // Emitted outside the lock, so a receiver may call asked() or submit().
    Q_EMIT textBegan();
}

void Worker::deliver()
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::optional<QString> answer = m_mailbox.take();
    if (!answer)
        return;
    Q_EMIT Output(*answer);
    // As the receivers showed it, the status bar reading the figures as it went.
    m_shown = Shown { std::move(*answer), true, elapsed, token_in_sec };
}
