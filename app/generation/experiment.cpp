/*
 * Lays out a plan's runs in one flat list and finds a cell's runs again by arithmetic, which works
 * only while the list keeps that order.
 */
#include "generation/experiment.h"

#include <algorithm>

Experiment Experiment::of(const SweepPlan& plan)
{
    Experiment experiment { plan, {} };
    experiment.runs.reserve(qsizetype(plan.runCount()));
    for (int cell = 0; cell < plan.cellCount(); ++cell) {
        for (int index = 0; index < plan.runsPerCell; ++index) {
            SweepRun run;
            run.cell = cell;
            run.index = index;
            experiment.runs.append(run);
        }
    }
    return experiment;
}

const SweepModel& Experiment::modelOf(const SweepRun& run) const
{
    return plan.models[cellOf(run).model];
}

QList<SweepRun>::const_iterator Experiment::cellBegin(int cell) const
{
    // Widened before the multiplication, so that the product cannot overflow an int. With 3 runs
    // per cell, cell 2 spans 6 to 9; a cell past the list gets an empty range.
    return runs.cbegin() + std::clamp<qsizetype>(qsizetype(cell) * plan.runsPerCell, 0, runs.size());
}

QList<SweepRun>::const_iterator Experiment::cellEnd(int cell) const
{
    return cellBegin(cell + 1);
}
