#pragma once

#include <QList>
#include <QString>

#include <optional>

struct Experiment;

// What the user says of two answers shown side by side without their names.
enum class BlindVerdict {
    BetterA, // "A 更好"
    BetterB, // "B 更好"
    Tie, // "差不多": half a win to each
    Skip, // "跳过": kept with the round, counted for neither
};

// The button's text of `verdict`: "A 更好", "B 更好", "差不多", "跳过".
QString verdictText(BlindVerdict verdict);
// As the library and the exports name it: "a", "b", "tie", "skip"; and back, nullopt for a name
// that is none of these.
const char* verdictName(BlindVerdict verdict);
std::optional<BlindVerdict> verdictNamed(QStringView name);

// Two answers to one question, from two different cells (models, or variants of one model), as
// they are shown: the run whose answer is "回答 A" and the one whose answer is "回答 B", each an
// index into the experiment's runs.
struct BlindPair {
    int runA = 0;
    int runB = 0;

    bool operator==(const BlindPair&) const = default;
};

// A round of blind votes over an experiment: its pairs in the order shown, and the votes so far,
// votes[i] on pairs[i]. A round ends when every pair has its vote, or earlier when the user
// stops; either way its votes count.
//
// The pairs come from the seed alone: for each question in the plan's order, every two cells of
// that question that have an answer, in an order and with sides drawn from the seed. A cell's
// answer is its first completed run that counts (the plan's warm-up run left out, as in the
// figures), so that every cell is judged by one answer and the same one in every round; a cell
// without such a run takes no part. The seed is kept with the round, and so are the pairs, so
// that a round can be repeated pair for pair on the same experiment.
struct BlindRound {
    quint64 seed = 0;
    QList<BlindPair> pairs;
    QList<BlindVerdict> votes;

    bool operator==(const BlindRound&) const = default;

    // The pairs of `experiment` that `seed` gives, none voted yet.
    static BlindRound of(const Experiment& experiment, quint64 seed);
    // A seed of its own for a new round.
    static quint64 newSeed();
    // The run of a cell that stands for it in a round; nullopt for a cell without one.
    static std::optional<int> answerOf(const Experiment& experiment, int cell);

    bool ended() const { return votes.size() >= pairs.size(); }
    // The pair to vote on next; none once every pair has its vote.
    const BlindPair* next() const { return ended() ? nullptr : &pairs[votes.size()]; }
    // Records `verdict` on the next pair; nothing once every pair has its vote.
    void vote(BlindVerdict verdict);
};
