#include "sweep/modelsweep.h"

#include "generation/chatbot.h"
#include "generation/replyfault.h"
#include "generation/worker.h"
#include "query/serverquery.h"
#include "settings/settings.h"

#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

// Each server is a lane: its runs in the plan's order, its worker and client, its queries. A
// run's end is its worker's outcome, told on this thread once the worker's thread has finished;
// one for another question than the lane's current run is not this run's. stop() cancels every
// worker, whose outcomes then come at once. A query's end is its thread's finished, queued to
// this object: only the lane's latest query goes on.

namespace {

// A model's name as the server lists its running models: a name without a tag means ":latest",
// as the server reads it.
QString taggedName(const QString& name)
{
    return name.section(u'/', -1).contains(u':') ? name : name + u":latest"_s;
}

} // namespace

struct ModelSweep::Lane {
    explicit Lane(QString address)
        : server(std::move(address))
        , bot(std::make_unique<Chatbot>())
        , worker(std::make_unique<Worker>(nullptr, *bot))
    {
        bot->setForTerminal(true);
    }

    const QString server;
    const std::unique_ptr<Chatbot> bot; // the runs' own client; outlives the worker's runs
    const std::unique_ptr<Worker> worker;
    QList<int> order; // the experiment's runs on this server, in the order asked
    qsizetype next = 0; // the position in `order` of the run to come
    bool active = false; // the experiment has runs to go here
    int current = -1; // the run asked, until its outcome, or -1
    quint64 asked = 0; // the id of its question
    int unloadedBefore = -1; // the model last unloaded before its first run
    QSet<QString> loaded; // the models the server holds, as far as the experiment knows
    std::unique_ptr<ServerQuery> query;
    quint64 queries = 0; // the id of the latest query, whose end alone goes on
    std::function<void()> then; // what the latest query goes on with
};

ModelSweep::ModelSweep(QObject* parent)
    : QObject(parent)
{
}

ModelSweep::~ModelSweep()
{
    // Tells nothing: whoever listens may be on its way out too.
    for (const auto& lane : m_lanes)
        lane->current = -1;
    halt();
}

ModelSweep::Lane& ModelSweep::laneFor(const QString& server)
{
    for (const auto& lane : m_lanes) {
        if (lane->server == server)
            return *lane;
    }
    Lane& lane = *m_lanes.emplace_back(std::make_unique<Lane>(server));
    Worker* worker = lane.worker.get();
    worker->setPaced(m_paced);
    connect(worker, &Worker::textBegan, this, [this, &lane] { textBegan(lane); });
    connect(worker, &Worker::Output, this,
        [this, &lane](const QString& answer) { takeAnswer(lane, answer); });
    connect(worker, &Worker::ended, this,
        [this, &lane](const RunOutcome& outcome) { takeOutcome(lane, outcome); });
    connect(worker, &Worker::answerWaiting, this, &ModelSweep::answerWaiting);
    connect(worker, &Worker::waitingForTurn, this, &ModelSweep::waitingForTurn);
    return lane;
}

void ModelSweep::start(const SweepPlan& plan)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_running)
        return;
    SweepPlan fixed = plan;
    fixed.runsPerCell = std::clamp(fixed.runsPerCell, 1, SweepPlan::maxRuns);
    for (SweepModel& model : fixed.models) {
        if (model.server.isEmpty())
            model.server = server.get();
    }
    m_experiment = Experiment::of(fixed);
    m_experiment.startedAt = QDateTime::currentDateTime();
    for (const auto& lane : m_lanes)
        lane->order.clear();
    for (int run = 0; run < m_experiment.runs.size(); ++run)
        laneFor(m_experiment.modelOf(m_experiment.runs[run]).server).order.append(run);

    m_running = true;
    const QString mainServer = server.get();
    bool any = false;
    for (const auto& lane : m_lanes) {
        lane->active = !lane->order.isEmpty();
        if (!lane->active)
            continue;
        any = true;
        lane->worker->setTurn(lane->server == mainServer ? m_turn : nullptr);
        startLane(*lane);
    }
    if (!any)
        finish();
}

void ModelSweep::stop()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!halt())
        return;
    for (int run = 0; run < m_experiment.runs.size(); ++run) {
        SweepRun& rest = m_experiment.runs[run];
        if (rest.ended())
            continue;
        rest.state = SweepRun::State::NotRun;
        Q_EMIT runChanged(run);
        Q_EMIT runEnded(run);
    }
    finish();
}

void ModelSweep::restore(const Experiment& experiment)
{
    if (m_running)
        return;
    m_experiment = experiment;
    for (SweepRun& run : m_experiment.runs) {
        if (!run.ended())
            run.state = SweepRun::State::NotRun;
    }
}

void ModelSweep::setTurn(AnswerTurn* turn)
{
    if (!m_running)
        m_turn = turn;
}

bool ModelSweep::isRunning() const { return m_running; }

void ModelSweep::setPaced(bool paced)
{
    m_paced = paced;
    for (const auto& lane : m_lanes)
        lane->worker->setPaced(paced);
}

void ModelSweep::deliver()
{
    for (const auto& lane : m_lanes)
        lane->worker->deliver();
}

bool ModelSweep::halt()
{
    if (!m_running)
        return false;
    m_halting = true;
    for (const auto& lane : m_lanes) {
        // Each returns once its thread has ended, its outcome told.
        lane->worker->cancel();
        lane->current = -1;
    }
    m_halting = false;
    for (const auto& lane : m_lanes) {
        lane->query.reset(); // ends the query at once and waits for its thread
        lane->active = false;
    }
    return true;
}

void ModelSweep::startLane(Lane& lane)
{
    lane.next = 0;
    lane.current = -1;
    lane.unloadedBefore = -1;
    lane.loaded.clear();
    if (m_experiment.plan.unloadFirst) {
        advance(lane); // every model is unloaded before its first run: all load cold
        return;
    }
    auto running = std::make_shared<Result<Ps>>(std::unexpected(Failure()));
    query(
        lane, [running](OllamaApi& api) { *running = api.ps(); },
        [this, &lane, running] {
            for (const Ps::Model& model : running->value_or(Ps()).models)
                lane.loaded.insert(taggedName(model.name));
            advance(lane);
        });
}

void ModelSweep::advance(Lane& lane)
{
    if (lane.next >= lane.order.size()) {
        endLane(lane);
        return;
    }
    const int run = lane.order[lane.next];
    const int model = m_experiment.cellOf(m_experiment.runs[run]).model;
    if (m_experiment.plan.unloadFirst && lane.unloadedBefore != model) {
        lane.unloadedBefore = model;
        unloadThen(lane, model);
        return;
    }
    beginRun(lane, run);
}

void ModelSweep::beginRun(Lane& lane, int run)
{
    lane.current = run;
    SweepRun& begun = m_experiment.runs[run];
    const SweepCell cell = m_experiment.cellOf(begun);
    const SweepModel& model = m_experiment.plan.models[cell.model];
    begun.cold = !lane.loaded.contains(taggedName(model.name));
    Question question;
    question.prompt = m_experiment.plan.questions[cell.question];
    question.shown = question.prompt;
    question.settings = m_experiment.plan.settingsOf(cell.variant);
    question.model = model.name;
    question.server = model.server;
    lane.asked = lane.worker->submit(question);
    lane.worker->startWhenFree();
    setState(run, SweepRun::State::Loading);
}

void ModelSweep::textBegan(Lane& lane)
{
    if (lane.current >= 0 && m_experiment.runs[lane.current].state == SweepRun::State::Loading)
        setState(lane.current, SweepRun::State::Generating);
}

void ModelSweep::takeAnswer(Lane& lane, const QString& answer)
{
    if (lane.current < 0)
        return;
    m_experiment.runs[lane.current].answer = answer;
    Q_EMIT answerShown(lane.current, answer);
}

void ModelSweep::takeOutcome(Lane& lane, const RunOutcome& outcome)
{
    if (lane.current < 0 || outcome.run != lane.asked)
        return;
    const int run = std::exchange(lane.current, -1);
    SweepRun& done = m_experiment.runs[run];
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

    // A model that answered is loaded, until an unload; one asked to go at once (keep_alive 0)
    // loads again at its next run.
    const SweepCell cell = m_experiment.cellOf(done);
    const QString model = taggedName(m_experiment.plan.models[cell.model].name);
    if (done.is(RunEnd::Completed) || done.firstChunk)
        lane.loaded.insert(model);
    if (m_experiment.plan.settingsOf(cell.variant).keepAliveValue() == 0)
        lane.loaded.remove(model);

    Q_EMIT runChanged(run);
    Q_EMIT runOutcome(run, outcome);
    Q_EMIT runEnded(run);
    if (m_halting)
        return; // stop() ends the rest

    ++lane.next;
    // A server that cannot be reached fails every later run of its own alike; asking it again
    // per run would only repeat the wait and the message.
    if (outcome.failure && outcome.failure->kind() == Failure::Kind::Connection) {
        failRest(lane, *outcome.failure);
        return;
    }
    const bool lastOfModel = lane.next == lane.order.size()
        || m_experiment.cellOf(m_experiment.runs[lane.order[lane.next]]).model != cell.model;
    if (m_experiment.plan.unload && lastOfModel)
        unloadThen(lane, cell.model);
    else
        advance(lane);
}

void ModelSweep::unloadThen(Lane& lane, int model)
{
    const QString name = m_experiment.plan.models[model].name;
    query(
        lane, [name](OllamaApi& api) { (void)api.unload(name); },
        [this, &lane, name] {
            // Whether it worked changes nothing for the runs: a model that failed to load is not
            // loaded, and a server that has gone fails the next run.
            lane.loaded.remove(taggedName(name));
            advance(lane);
        });
}

void ModelSweep::query(Lane& lane, std::function<void(OllamaApi&)> job, std::function<void()> then)
{
    lane.then = std::move(then);
    lane.query = std::make_unique<ServerQuery>(lane.server, std::move(job));
    connect(lane.query.get(), &QThread::finished, this,
        [this, &lane, query = ++lane.queries] { queried(lane, query); });
    lane.query->start();
}

void ModelSweep::queried(Lane& lane, quint64 query)
{
    // The notice of a query that a stop has ended may come after a new experiment has begun.
    if (query != lane.queries || !lane.query)
        return;
    lane.query.reset(); // waits for the thread's last steps
    std::exchange(lane.then, {})();
}

void ModelSweep::failRest(Lane& lane, const Failure& failure)
{
    for (qsizetype position = lane.next; position < lane.order.size(); ++position) {
        const int run = lane.order[position];
        SweepRun& rest = m_experiment.runs[run];
        rest.state = SweepRun::State::Ended;
        rest.end = RunEnd::Failed;
        rest.failure = failure;
        Q_EMIT runChanged(run);
        Q_EMIT runEnded(run);
    }
    lane.next = lane.order.size();
    endLane(lane);
}

void ModelSweep::endLane(Lane& lane)
{
    lane.active = false;
    const bool anyActive = std::any_of(
        m_lanes.cbegin(), m_lanes.cend(), [](const auto& other) { return other->active; });
    if (!anyActive)
        finish();
}

void ModelSweep::setState(int run, SweepRun::State state)
{
    m_experiment.runs[run].state = state;
    Q_EMIT runChanged(run);
}

void ModelSweep::finish()
{
    m_running = false;
    Q_EMIT finished();
}
