#include "sweep/historyexperiment.h"

#include "history/historyentry.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The run of a cell that `entry` gives.
SweepRun runOf(const HistoryEntry& entry)
{
    SweepRun run;
    run.state = SweepRun::State::Ended;
    run.end = entry.ending;
    run.answer = entry.answer();
    run.total = entry.elapsed;
    // A reply that ended without the server's final line has no figures, as in an experiment.
    if (entry.ending == RunEnd::Completed && entry.stats != ServerStats())
        run.stats = entry.stats;
    if (entry.ending == RunEnd::Failed) {
        const bool interrupted = entry.failure.startsWith(u"回答中断: "_s);
        run.failure = Failure(
            interrupted ? Failure::Kind::Interrupted : Failure::Kind::Transfer, entry.failure);
    }
    return run;
}

// The index of `value` in `list`, appended first where it is not there.
template <typename T> int indexIn(QList<T>& list, const T& value)
{
    qsizetype index = list.indexOf(value);
    if (index < 0) {
        index = list.size();
        list.append(value);
    }
    return int(index);
}

} // namespace

Experiment HistoryExperiment::of(const QList<HistoryEntry>& entries)
{
    SweepPlan plan;
    QList<GenerationSettings> settings;
    QList<SweepCell> cells; // of each entry
    for (const HistoryEntry& entry : entries) {
        const int question = indexIn(plan.questions, entry.question);
        const SweepModel model { entry.model, std::nullopt, entry.server };
        cells.append({ question, indexIn(plan.models, model), indexIn(settings, entry.settings) });
    }
    // One set of settings is the experiment's own; several are its variants.
    if (settings.size() == 1) {
        plan.settings = settings.first();
    } else {
        for (qsizetype variant = 0; variant < settings.size(); ++variant)
            plan.variants.append({ u"参数组 %1"_s.arg(variant + 1), settings[variant] });
    }
    QHash<int, int> asked; // the runs of each cell so far
    for (const SweepCell& cell : cells)
        plan.runsPerCell = std::max(plan.runsPerCell, ++asked[plan.cellIndex(cell)]);
    plan.runsPerCell = std::min(plan.runsPerCell, SweepPlan::maxRuns);

    Experiment experiment = Experiment::of(plan);
    for (SweepRun& run : experiment.runs)
        run.state = SweepRun::State::NotRun;
    asked.clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const int cell = plan.cellIndex(cells[i]);
        const int index = asked[cell]++;
        if (index >= plan.runsPerCell)
            continue;
        SweepRun& run = experiment.runs[cell * plan.runsPerCell + index];
        run = runOf(entries[i]);
        run.cell = cell;
        run.index = index;
        if (!experiment.startedAt.isValid() || entries[i].askedAt < experiment.startedAt)
            experiment.startedAt = entries[i].askedAt;
    }
    return experiment;
}
