#pragma once

#include "blind/blindround.h"
#include "sweep/experiment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// An experiment as the library keeps it: its number there, its name, when it was saved, the
// experiment as far as it was written and its blind rounds. A run that had not ended when the
// experiment was last written (it was waiting, or streaming when the program ended) reads as
// NotRun: nothing runs it any more.
struct SavedExperiment {
    qint64 id = 0;
    QString name;
    QDateTime saved; // UTC, to the millisecond
    Experiment experiment;
    QList<BlindRound> rounds;

    bool operator==(const SavedExperiment&) const = default;

    // The name an experiment gets when none is given: its first question's first line, cut to
    // nameChars.
    static QString defaultName(const SweepPlan& plan);
    static constexpr qsizetype nameChars = 60;
};

// What the library's list shows of one experiment, read from figures kept beside it, not from
// its runs.
struct ExperimentSummary {
    qint64 id = 0;
    QString name;
    QDateTime saved;
    int questions = 0;
    QStringList models; // the models' names, in the plan's order (a name on two servers twice)
    int variants = 0; // 0: the experiment's settings alone
    int runs = 0; // the plan's
    int ended = 0; // of them, those written as ended (completed, failed or stopped)
    int votes = 0; // blind votes cast, skips included

    bool operator==(const ExperimentSummary&) const = default;
};
