#pragma once

#include "blind/blindround.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct Experiment;

// An experiment as the command line prints it to standard output, in the form `--format` names,
// as `compare` prints it; its blind votes after it where it has some. Its file is written as the
// window writes it (ExperimentExport).
namespace ExperimentOutput {

// "table" (aligned columns, then the ranking), "markdown" (the window's table, then the votes'
// part of the export), "json" (compare's, with a "blind" member of rounds and ranking) or "csv"
// (one line per run: votes have no place there). Text meant for a terminal has its control
// characters escaped.
QByteArray formatted(
    const Experiment& experiment, const QList<BlindRound>& rounds, const QString& format);

} // namespace ExperimentOutput
