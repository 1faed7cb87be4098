#pragma once

#include "blind/blindround.h"

#include <QList>

#include <optional>

struct Experiment;

// The votes that went to one side: wins, losses and ties; a skipped pair counts for neither.
struct VoteCount {
    int wins = 0;
    int losses = 0;
    int ties = 0;

    bool operator==(const VoteCount&) const = default;

    int votes() const { return wins + losses + ties; }
    // (wins + ties / 2) / votes, a tie half a win as in the ranking; none without a vote.
    std::optional<double> winRate() const;
};

// One model with one variant in the ranking of an experiment's votes.
struct Standing {
    int model = 0; // indexes into the plan's lists
    int variant = 0;
    VoteCount count; // over every question
    double strength = 1; // its Bradley–Terry strength (BradleyTerry::fit)
    int rank = 1; // from 1; equal strengths share a rank

    bool operator==(const Standing&) const = default;
};

// What the votes of rounds over an experiment add up to.
namespace VoteTally {

// Per cell of the plan, in its order, the votes that went to its answer.
QList<VoteCount> cells(const Experiment& experiment, const QList<BlindRound>& rounds);
// Per model and variant that had a vote (a win, a loss or a tie), best first: a Bradley–Terry
// fit of every vote of the rounds, each pair a game between the two models and variants whose
// answers it showed, whatever the question.
QList<Standing> standings(const Experiment& experiment, const QList<BlindRound>& rounds);
// The votes cast in `rounds`, skips included.
int votes(const QList<BlindRound>& rounds);

} // namespace VoteTally
