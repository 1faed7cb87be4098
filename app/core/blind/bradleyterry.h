#pragma once

#include <QList>

// The Bradley–Terry model of paired comparisons: each player i has a strength p_i > 0, and i is
// preferred to j with the probability p_i / (p_i + p_j). Unlike Elo, whose ratings depend on the
// order in which the games come, the fit depends only on which games there were, so that a blind
// round's random order does not move its ranking.
//
// The strengths are the maximum of the likelihood found by Hunter's MM algorithm ("MM algorithms
// for generalized Bradley–Terry models", 2004): p_i ← W_i / Σ_j n_ij / (p_i + p_j), for all i at
// once, until no strength changes by more than a relative 1e-12. A tie counts as half a win to
// each side. So that a player who only won (or only lost) still has a finite strength, and one
// who played little stays near the middle, each player also has one tie against a fixed
// reference player of strength 1: the strengths are on that player's scale (1 is as good as the
// reference, 2 is preferred to it two times in three).
namespace BradleyTerry {

struct Game {
    int first = 0; // the players, indexes from 0
    int second = 0;
    double firstScore = 0; // 1: first won, 0: second won, 0.5: a tie
};

// The strengths of `players` players after `games`; 1 for a player without any.
QList<double> fit(int players, const QList<Game>& games);

} // namespace BradleyTerry
