#pragma once

#include "base/failure.h"
#include "generation/question.h"
#include "generation/serverstats.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

// How a run ended: the one ending of every answer in the program.
enum class RunEnd {
    Completed, // the reply ended by itself, with the server's final line or without it
    Stopped, // cancel() ended it, or withdrew it while it waited for the turn
    Failed, // the request failed, or a failure broke the reading off
};

// One run of a Worker as it ended, told once for every run that began, a stopped one too; what
// each consumer keeps of it (the history, a sweep's run) is made from this value alone.
struct RunOutcome {
    quint64 run = 0; // the id that Worker::submit() gave its question
    Question question; // as it was sent: its model and server fixed when it was submitted
    QDateTime askedAt; // when the run began (before a wait for the turn)
    // The answer as the last Output handed it on, the views' last (a thinking section in its
    // <think> tags); `shown` is false when no Output came at all, not even an empty answer.
    QString answer;
    bool shown = false;
    // The worker's `elapsed` and `token_in_sec` at that Output, as the status bar showed them.
    double elapsed = 0;
    double rate = 0;
    // The client's side, in seconds from the request being sent: to the first text chunk, and
    // to the end of the reply. None for a run that never sent.
    std::optional<double> firstChunk;
    std::optional<double> total;
    RunEnd end = RunEnd::Completed;
    std::optional<ServerStats> stats; // the final line's figures; only Completed has them
    std::optional<Failure> failure; // Failed: why

    // Failed while the reply was read (rather than when it was asked for).
    bool interrupted() const
    {
        return failure
            && (failure->kind() == Failure::Kind::Interrupted
                || failure->kind() == Failure::Kind::Unforeseen);
    }
};

Q_DECLARE_METATYPE(RunOutcome)
