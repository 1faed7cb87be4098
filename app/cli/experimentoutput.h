#pragma once

#include "blind/blindround.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct Experiment;

// An experiment as the command line writes it: to standard output in the form `--format` names,
// as `compare` prints it, and to a file as the window's export writes it; its blind votes after
// it where it has some.
namespace ExperimentOutput {

// "table" (aligned columns, then the ranking), "markdown" (the window's table, then the votes'
// part of the export), "json" (compare's, with a "blind" member of rounds and ranking) or "csv"
// (one line per run: votes have no place there). Text meant for a terminal has its control
// characters escaped.
QByteArray formatted(
    const Experiment& experiment, const QList<BlindRound>& rounds, const QString& format);

// The file's contents for `path` by its suffix, in any case: ".csv" the CSV, ".json" the JSON,
// anything else the window's Markdown export (the questions, the settings, each cell's answers,
// the table, the votes).
QByteArray exported(
    const Experiment& experiment, const QList<BlindRound>& rounds, const QString& path);

} // namespace ExperimentOutput
