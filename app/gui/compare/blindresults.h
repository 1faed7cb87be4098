#pragma once

#include "blind/blindround.h"

#include <QList>
#include <QWidget>

class QLabel;
class QTableWidget;
struct Experiment;

// What a round of blind votes revealed, once it has ended: which answer was whose in each pair
// just judged and what it was given, each cell's wins, losses, ties and win rate, and the
// Bradley–Terry ranking per model and variant, over every round of the experiment. Names and
// servers shortened as every server text is (ServerText).
class BlindResults : public QWidget {
    Q_OBJECT
public:
    explicit BlindResults(QWidget* parent = nullptr);

    // The last of `rounds` revealed; the counts and the ranking over all of them.
    void reveal(const Experiment& experiment, const QList<BlindRound>& rounds);

private:
    QLabel* m_summary;
    QTableWidget* m_pairs;
    QTableWidget* m_cells;
    QTableWidget* m_ranking;
};
