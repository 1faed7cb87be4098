#pragma once

#include "blind/blindround.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct Experiment;

// An experiment written to a file, its blind votes with it where it has some: one and the same
// file whether the comparison window's 导出… or `morvane experiments export` writes it.
namespace ExperimentExport {

// compare's JSON (SweepTable::json), with a "blind" member of rounds and ranking
// (VoteTable::json) where the rounds have a vote.
QByteArray json(const Experiment& experiment, const QList<BlindRound>& rounds);

// The file's contents for `path` by its suffix, in any case: ".csv" the CSV (one line per run:
// votes have no place there), ".json" the JSON, anything else the Markdown report (the
// questions, the settings, each cell's answers, the table, then the votes' part).
QByteArray exported(
    const Experiment& experiment, const QList<BlindRound>& rounds, const QString& path);

} // namespace ExperimentExport
