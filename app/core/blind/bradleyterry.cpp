#include "blind/bradleyterry.h"

#include <algorithm>
#include <cmath>

namespace BradleyTerry {

QList<double> fit(int players, const QList<Game>& games)
{
    // The reference's tie: half a win, in one game against strength 1.
    constexpr double priorWins = 0.5;
    constexpr double reference = 1.0;
    QList<double> wins(players, priorWins);
    for (const Game& game : games) {
        wins[game.first] += game.firstScore;
        wins[game.second] += 1 - game.firstScore;
    }
    QList<double> strength(players, 1.0);
    QList<double> sum(players); // Σ_j n_ij / (p_i + p_j), the reference's game included
    // Every step raises the likelihood, and the prior keeps each strength within bounds, so that
    // the steps converge; the bound on their number only guards against a fault.
    constexpr int maxSteps = 100000;
    for (int step = 0; step < maxSteps; ++step) {
        for (int player = 0; player < players; ++player)
            sum[player] = 1 / (strength[player] + reference);
        for (const Game& game : games) {
            const double share = 1 / (strength[game.first] + strength[game.second]);
            sum[game.first] += share;
            sum[game.second] += share;
        }
        double change = 0;
        for (int player = 0; player < players; ++player) {
            const double next = wins[player] / sum[player];
            change = std::max(change, std::abs(next / strength[player] - 1));
            strength[player] = next;
        }
        if (change < 1e-12)
            break;
    }
    return strength;
}

} // namespace BradleyTerry
