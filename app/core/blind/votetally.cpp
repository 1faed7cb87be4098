/*
 * Adds up the votes of blind rounds, per cell of the plan or per model and variant. Both tallies
 * walk the votes through eachVote(), which filters out skips and pairs the experiment can't
 * resolve, and record them with count(). The ranking also turns each of those votes into a game
 * for the Bradley–Terry fit, then sorts by the fitted strength. votes() stands apart: it counts
 * skips and doesn't look at the experiment.
 */
#include "blind/votetally.h"

#include "blind/bradleyterry.h"
#include "sweep/experiment.h"

#include <algorithm>
#include <cmath>

std::optional<double> VoteCount::winRate() const
{
    if (votes() == 0)
        return std::nullopt;
    // Dividing by 2.0 keeps the half that integer division would drop: one win, one tie and one
    // loss give 1.5 / 3 = 0.5.
    return (wins + ties / 2.0) / votes();
}

namespace {

// Calls `take(cellA, cellB, verdict)` for every vote of `rounds` that counts, on pairs of runs
// that the experiment has.
template <typename Take>
void eachVote(const Experiment& experiment, const QList<BlindRound>& rounds, Take take)
{
    for (const BlindRound& round : rounds) {
        // A vote belongs to the pair at the same position, so the walk stops at the end of the
        // shorter list.
        for (qsizetype vote = 0; vote < round.votes.size() && vote < round.pairs.size(); ++vote) {
            const BlindVerdict verdict = round.votes[vote];
            const BlindPair& pair = round.pairs[vote];
            // The bounds are tested before the runs are indexed below.
            if (verdict == BlindVerdict::Skip || pair.runA < 0 || pair.runB < 0
                || pair.runA >= experiment.runs.size() || pair.runB >= experiment.runs.size())
                continue;
            take(experiment.runs[pair.runA].cell, experiment.runs[pair.runB].cell, verdict);
        }
    }
}

void count(VoteCount& a, VoteCount& b, BlindVerdict verdict)
{
    switch (verdict) {
    case BlindVerdict::BetterA:
        ++a.wins;
        ++b.losses;
        break;
    case BlindVerdict::BetterB:
        ++a.losses;
        ++b.wins;
        break;
    case BlindVerdict::Tie:
        ++a.ties;
        ++b.ties;
        break;
    case BlindVerdict::Skip:
        break;
    }
}

double scoreOfA(BlindVerdict verdict)
{
    return verdict == BlindVerdict::BetterA ? 1 : verdict == BlindVerdict::BetterB ? 0 : 0.5;
}

} // namespace

namespace VoteTally {

QList<VoteCount> cells(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    QList<VoteCount> counts(experiment.plan.cellCount());
    eachVote(experiment, rounds,
        [&](int a, int b, BlindVerdict verdict) { count(counts[a], counts[b], verdict); });
    return counts;
}

QList<Standing> standings(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    const SweepPlan& plan = experiment.plan;
    // A player per model and variant, numbered as the plan orders them.
    const auto player = [&](int cell) {
        const SweepCell of = plan.cell(cell);
        // With three variants, variant 1 of model 2 is player 2 * 3 + 1 = 7; the loop over the
        // players undoes this with 7 / 3 = 2 and 7 % 3 = 1.
        return of.model * plan.variantCount() + of.variant;
    };
    const int players = int(plan.models.size()) * plan.variantCount();
    QList<VoteCount> counts(players);
    QList<BradleyTerry::Game> games;
    // Records and games are filled in one pass, so a standing's figures and its strength rest on
    // the same votes.
    eachVote(experiment, rounds, [&](int a, int b, BlindVerdict verdict) {
        count(counts[player(a)], counts[player(b)], verdict);
        games.append({ player(a), player(b), scoreOfA(verdict) });
    });
    const QList<double> strengths = BradleyTerry::fit(players, games);

    QList<Standing> standings;
    for (int each = 0; each < players; ++each) {
        if (counts[each].votes() > 0)
            standings.append({ each / plan.variantCount(), each % plan.variantCount(), counts[each],
                strengths[each], 1 });
    }
    // Best first; the plan's order among equals, which share a rank. Strengths are compared to
    // nine digits, past which they only differ by where the fit stopped.
    const auto key
        = [](const Standing& standing) { return std::llround(std::log(standing.strength) * 1e9); };
    std::stable_sort(standings.begin(), standings.end(),
        [&](const Standing& a, const Standing& b) { return key(a) > key(b); });
    // A shared rank uses up the places after it: keys 5, 5, 3 give ranks 1, 1, 3.
    for (qsizetype at = 1; at < standings.size(); ++at) {
        if (key(standings[at]) != key(standings[at - 1]))
            standings[at].rank = int(at) + 1;
        else
            standings[at].rank = standings[at - 1].rank;
    }
    return standings;
}

int votes(const QList<BlindRound>& rounds)
{
    int cast = 0;
    for (const BlindRound& round : rounds)
        cast += int(std::min(round.votes.size(), round.pairs.size()));
    return cast;
}

} // namespace VoteTally
