#pragma once

#include "generation/sweepplan.h"
#include "generation/sweeprun.h"

#include <QList>

// An experiment as one value: its plan, and every run of it as far as it got, laid out cell by
// cell in the plan's order, each cell's runs together (run `index` of cell `c` at
// c * runsPerCell + index). The window's table, charts and answers, the exports and the command
// line's formats are all made from this value alone, whether the experiment runs or has ended.
struct Experiment {
    SweepPlan plan;
    QList<SweepRun> runs;

    bool operator==(const Experiment&) const = default;

    // The runs of `plan` laid out, every one Waiting.
    static Experiment of(const SweepPlan& plan);

    SweepCell cellOf(const SweepRun& run) const { return plan.cell(run.cell); }
    const SweepModel& modelOf(const SweepRun& run) const;
    // The runs of cell `cell`, in their order.
    QList<SweepRun>::const_iterator cellBegin(int cell) const;
    QList<SweepRun>::const_iterator cellEnd(int cell) const;
};
