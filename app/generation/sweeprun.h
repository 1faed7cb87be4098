#pragma once

#include "base/failure.h"
#include "generation/runoutcome.h"
#include "generation/serverstats.h"

#include <QString>

#include <optional>

// One run of one cell of an experiment, as far as it got.
struct SweepRun {
    // Ended: how is `end`. NotRun: the experiment ended before the run began.
    enum class State { Waiting, Loading, Generating, Ended, NotRun };

    int cell = 0; // index into the plan's cells (SweepPlan::cell)
    int index = 0; // which run of that cell, from 0
    State state = State::Waiting;
    // Once Ended. A reply that ended without the server's final line counts as Failed here: its
    // figures are missing, and its answer may be cut short.
    RunEnd end = RunEnd::Completed;
    // As received, a thinking section in its <think> tags as every answer of the program holds
    // it (the views and the exports split it off).
    QString answer;
    std::optional<ServerStats> stats; // the final line's figures; only when Completed
    // Client side, in seconds from the request being sent: to the first text chunk, and to the
    // end of the reply.
    std::optional<double> firstChunk;
    std::optional<double> total;
    // When Failed, in the command line's words (the experiment's client asks as the command line
    // does: a failed request gives no text in place of the answer): reason() is the server's own
    // text where it sent one, else what failed.
    Failure failure;
    // The model was not loaded on its server when the run began (unloaded before it, or not
    // among the models the server held), so that its load time is a cold load. Known once the
    // run has begun.
    bool cold = false;

    bool operator==(const SweepRun&) const = default;

    // The window's state line: "等待中", "加载中", "生成中", "完成", "失败: …" (the reason
    // shortened to a line), "已停止", "未运行".
    QString stateText() const;
    // As the exports name it: "waiting", "loading", "generating", "completed", "failed",
    // "stopped", "not_run".
    const char* stateName() const;

    bool began() const { return state != State::Waiting && state != State::NotRun; }
    bool ended() const { return state == State::Ended || state == State::NotRun; }
    bool is(RunEnd how) const { return state == State::Ended && end == how; }
};
