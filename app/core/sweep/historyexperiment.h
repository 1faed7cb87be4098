#pragma once

#include "sweep/experiment.h"

#include <QList>

struct HistoryEntry;

// The session's answers as an experiment of single runs, for the experiment library: each answer
// the run of its question asked of its model (by name and server) with its settings. The
// questions and the models come in the order first asked; answers asked with other settings are
// variants of their own ("参数组 1", ...), over none of the experiment's. A question asked of one
// model twice with the same settings is that cell's second run: the plan has as many runs per
// cell as the most asked cell, up to SweepPlan::maxRuns (the later answers beyond are left out),
// and a cell's runs that no answer fills, like a cell never asked, read as not run.
//
// What the history does not know stays unknown: the model's size, the time to the first chunk,
// whether the model loaded cold. A failure keeps its text, in the window's words.
namespace HistoryExperiment {

// `entries` oldest first.
Experiment of(const QList<HistoryEntry>& entries);

} // namespace HistoryExperiment
