#include "generation/modelsweep.h"

#include "generation/chatbot.h"
#include "generation/modelunload.h"
#include "generation/replyfault.h"
#include "generation/worker.h"
#include "json/servertext.h"

#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

// A run's end is its worker's outcome, told on this thread once the worker's thread has finished;
// one for another question than the current run's is not this run's. stop() cancels the worker,
// whose outcome then comes at once. An unload's end is its thread's finished, queued to this
// object: only the latest unload's goes on.

QString SweepRun::stateText() const
{
    switch (state) {
    case State::Waiting:
        return u"等待中"_s;
    case State::Loading:
        return u"加载中"_s;
    case State::Generating:
        return u"生成中"_s;
    case State::Ended:
        break;
    case State::NotRun:
        return u"未运行"_s;
    }
    switch (end) {
    case RunEnd::Completed:
        return u"完成"_s;
    case RunEnd::Failed:
        return u"失败: "_s + ServerText::line(failure.reason());
    case RunEnd::Stopped:
        return u"已停止"_s;
    }
    return {};
}

const char* SweepRun::stateName() const
{
    switch (state) {
    case State::Waiting:
        return "waiting";
    case State::Loading:
        return "loading";
    case State::Generating:
        return "generating";
    case State::Ended:
        break;
    case State::NotRun:
        return "not_run";
    }
    switch (end) {
    case RunEnd::Completed:
        return "completed";
    case RunEnd::Failed:
        return "failed";
    case RunEnd::Stopped:
        return "stopped";
    }
    return "";
}

ModelSweep::ModelSweep(QObject* parent)
    : QObject(parent)
    , m_bot(std::make_unique<Chatbot>())
{
    m_bot->setForTerminal(true);
    m_worker = new Worker(this, *m_bot);
    connect(m_worker, &Worker::textBegan, this, &ModelSweep::textBegan);
    connect(m_worker, &Worker::Output, this, &ModelSweep::takeAnswer);
    connect(m_worker, &Worker::ended, this, &ModelSweep::takeOutcome);
}

ModelSweep::~ModelSweep()
{
    // Tells nothing: whoever listens may be on its way out too.
    m_current = -1;
    halt();
}

void ModelSweep::start(const SweepPlan& plan)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_running)
        return;
    m_plan = plan;
    m_plan.runsPerModel = std::clamp(m_plan.runsPerModel, 1, SweepPlan::maxRuns);
    m_runs.clear();
    for (int model = 0; model < m_plan.models.size(); ++model) {
        for (int index = 0; index < m_plan.runsPerModel; ++index) {
            SweepRun run;
            run.model = model;
            run.index = index;
            m_runs.append(run);
        }
    }
    m_running = true;
    startAt(0);
}

void ModelSweep::stop()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!halt())
        return;
    endRest(0);
    finish();
}

void ModelSweep::setTurn(AnswerTurn* turn)
{
    if (!m_running)
        m_worker->setTurn(turn);
}

bool ModelSweep::isRunning() const { return m_running; }

bool ModelSweep::halt()
{
    if (!m_running)
        return false;
    m_halting = true;
    m_worker->cancel(); // returns once the thread has ended, its outcome told
    m_halting = false;
    m_current = -1;
    m_unloading.reset(); // ends the query at once and waits for its thread
    return true;
}

void ModelSweep::startAt(int run)
{
    if (run < m_runs.size())
        beginRun(run);
    else
        finish();
}

void ModelSweep::beginRun(int run)
{
    m_current = run;
    Question question;
    question.prompt = m_plan.prompt;
    question.shown = m_plan.prompt;
    question.settings = m_plan.settings;
    question.model = m_plan.models[m_runs[run].model].name;
    m_asked = m_worker->submit(question);
    m_worker->startWhenFree();
    setState(run, SweepRun::State::Loading);
}

void ModelSweep::textBegan()
{
    if (m_current >= 0 && m_runs[m_current].state == SweepRun::State::Loading)
        setState(m_current, SweepRun::State::Generating);
}

void ModelSweep::takeAnswer(const QString& answer)
{
    if (m_current < 0)
        return;
    m_runs[m_current].answer = answer;
    Q_EMIT answerShown(m_current, answer);
}

void ModelSweep::takeOutcome(const RunOutcome& outcome)
{
    if (m_current < 0 || outcome.run != m_asked)
        return;
    const int run = std::exchange(m_current, -1);
    SweepRun& done = m_runs[run];
    done.state = SweepRun::State::Ended;
    done.end = outcome.end;
    done.firstChunk = outcome.firstChunk;
    done.total = outcome.total;
    if (outcome.failure) {
        done.failure = *outcome.failure;
    } else if (outcome.end == RunEnd::Completed && !outcome.stats) {
        done.end = RunEnd::Failed;
        done.failure = ReplyFault { ReplyFault::Reason::NoFinalLine, {} }.failure();
    }
    if (done.is(RunEnd::Completed))
        done.stats = outcome.stats;
    Q_EMIT runChanged(run);
    Q_EMIT runOutcome(run, outcome);
    Q_EMIT runEnded(run);
    if (m_halting)
        return; // stop() ends the rest

    // A server that cannot be reached fails every later run alike; asking it again per run
    // would only repeat the wait and the message.
    if (outcome.failure && outcome.failure->kind() == Failure::Kind::Connection) {
        endRest(run + 1, *outcome.failure);
        finish();
        return;
    }
    goOnAfter(run);
}

void ModelSweep::goOnAfter(int run)
{
    const int next = run + 1;
    const bool lastOfModel = next == m_runs.size() || m_runs[next].model != m_runs[run].model;
    if (m_plan.unload && lastOfModel)
        unloadThen(m_runs[run].model, next);
    else
        startAt(next);
}

void ModelSweep::unloadThen(int model, int next)
{
    m_unloading = std::make_unique<ModelUnload>(m_plan.models[model].name);
    connect(m_unloading.get(), &QThread::finished, this,
        [this, unload = ++m_unloads, next] { unloaded(unload, next); });
    m_unloading->start();
}

void ModelSweep::unloaded(quint64 unload, int next)
{
    // The notice of an unload that a stop has ended may come after a new sweep has begun.
    if (unload != m_unloads || !m_unloading)
        return;
    m_unloading.reset(); // waits for the thread's last steps
    startAt(next);
}

void ModelSweep::endRest(int from, const std::optional<Failure>& failure)
{
    for (int run = from; run < m_runs.size(); ++run) {
        SweepRun& rest = m_runs[run];
        if (rest.ended())
            continue;
        if (failure) {
            rest.state = SweepRun::State::Ended;
            rest.end = RunEnd::Failed;
            rest.failure = *failure;
        } else {
            rest.state = SweepRun::State::NotRun;
        }
        Q_EMIT runChanged(run);
        Q_EMIT runEnded(run);
    }
}

void ModelSweep::setState(int run, SweepRun::State state)
{
    m_runs[run].state = state;
    Q_EMIT runChanged(run);
}

void ModelSweep::finish()
{
    m_running = false;
    Q_EMIT finished();
}
