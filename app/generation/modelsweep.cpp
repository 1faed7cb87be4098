#include "generation/modelsweep.h"

#include "generation/chatbot.h"
#include "generation/replyfault.h"
#include "generation/worker.h"
#include "json/servertext.h"
#include "query/ollamaapi.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

// A run's end is told by the worker's thread finishing (queued to this object), after the
// worker's own signals for it (completed, interrupted, requestFailed), which the run's last
// event delivers first. stop() cancels the worker, which waits for its thread, and drops the
// notices still queued for this object, so that nothing of a stopped run reaches a later one.

QString SweepRun::stateText() const
{
    switch (state) {
    case State::Waiting:
        return u"等待中"_s;
    case State::Loading:
        return u"加载中"_s;
    case State::Generating:
        return u"生成中"_s;
    case State::Completed:
        return u"完成"_s;
    case State::Failed:
        return u"失败: "_s + ServerText::line(failure.reason());
    case State::Stopped:
        return u"已停止"_s;
    case State::NotRun:
        return u"未运行"_s;
    }
    return {};
}

ModelSweep::ModelSweep(QObject* parent)
    : QObject(parent)
    , m_bot(std::make_unique<Chatbot>())
{
    m_bot->setForTerminal(true);
    m_worker = new Worker(this, *m_bot);
    connect(m_worker, &Worker::textBegan, this, &ModelSweep::textBegan);
    connect(m_worker, &Worker::Output, this, &ModelSweep::takeAnswer);
    connect(m_worker, &Worker::completed, this, [this](const ServerStats& stats) {
        if (m_current >= 0)
            m_stats = stats;
    });
    const auto failed = [this](const Failure& failure) {
        if (m_current >= 0)
            m_failure = failure;
    };
    connect(m_worker, &Worker::interrupted, this, failed);
    connect(m_worker, &Worker::requestFailed, this, failed);
    connect(m_worker, &QThread::finished, this, &ModelSweep::runFinished);
}

ModelSweep::~ModelSweep() { halt(); }

void ModelSweep::start(const SweepPlan& plan)
{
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
    const int running = m_current;
    if (!halt())
        return;
    if (running >= 0) {
        Q_EMIT runChanged(running);
        Q_EMIT runEnded(running);
    }
    endRest(0, SweepRun::State::NotRun);
    finish();
}

void ModelSweep::setTurn(AnswerTurn* turn)
{
    if (!m_running)
        m_bot->setTurn(turn);
}

bool ModelSweep::isRunning() const { return m_running; }

bool ModelSweep::halt()
{
    if (!m_running)
        return false;
    if (m_current >= 0) {
        const int run = m_current;
        m_current = -1;
        m_worker->cancel(); // returns once the thread has ended
        m_runs[run].state = SweepRun::State::Stopped;
    }
    if (m_unloading) {
        m_unloadApi->abort();
        m_unloading->wait();
        m_unloading.reset();
    }
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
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
    m_stats.reset();
    m_failure.reset();
    Question question;
    question.prompt = m_plan.prompt;
    question.shown = m_plan.prompt;
    question.settings = m_plan.settings;
    question.model = m_plan.models[m_runs[run].model].name;
    m_worker->submit(question);
    m_worker->start(); // one that is still finishing the run before is waited for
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

void ModelSweep::runFinished()
{
    // A notice of a thread that has since been started again belongs to an earlier run.
    if (m_current < 0 || m_worker->isRunning())
        return;
    const int run = m_current;
    m_current = -1;
    SweepRun& done = m_runs[run];
    if (const double first = m_worker->first_chunk; first >= 0)
        done.firstChunk = first;
    if (const double total = m_worker->run_time; total >= 0)
        done.total = total;
    if (m_failure) {
        done.state = SweepRun::State::Failed;
        done.failure = *m_failure;
    } else if (m_stats) {
        done.state = SweepRun::State::Completed;
        done.stats = m_stats;
    } else {
        done.state = SweepRun::State::Failed;
        done.failure = ReplyFault { ReplyFault::Reason::NoFinalLine, {} }.failure();
    }
    Q_EMIT runChanged(run);
    Q_EMIT runEnded(run);

    // A server that cannot be reached fails every later run alike; asking it again per run
    // would only repeat the wait and the message.
    if (m_failure && m_failure->kind() == Failure::Kind::Connection) {
        endRest(run + 1, SweepRun::State::Failed, *m_failure);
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
    m_unloadApi = std::make_unique<OllamaApi>();
    // Whether the unload worked changes nothing for the runs: a model that failed to load is not
    // loaded, and a server that has gone fails the next run.
    m_unloading.reset(QThread::create(
        [api = m_unloadApi.get(), name = m_plan.models[model].name] { (void)api->unload(name); }));
    connect(m_unloading.get(), &QThread::finished, this, [this, next] { unloaded(next); });
    m_unloading->start();
}

void ModelSweep::unloaded(int next)
{
    if (!m_unloading)
        return;
    m_unloading->wait();
    m_unloading.reset();
    startAt(next);
}

void ModelSweep::endRest(int from, SweepRun::State state, const Failure& failure)
{
    for (int run = from; run < m_runs.size(); ++run) {
        if (m_runs[run].ended())
            continue;
        m_runs[run].state = state;
        m_runs[run].failure = failure;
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
