/*
 * Turns an experiment and a seed into pairs of answers and takes the votes on them.
 * BlindRound::of() gets a run for each cell from answerOf(), pairs the runs within a question,
 * then shuffles the pairs and their sides. One generator serves all questions in turn, so the
 * number and order of draws decide what a seed gives.
 */
#include "blind/blindround.h"

#include "sweep/experiment.h"

#include <QRandomGenerator>

#include <random>
#include <utility>

using namespace Qt::StringLiterals;

QString verdictText(BlindVerdict verdict)
{
    switch (verdict) {
    case BlindVerdict::BetterA:
        return u"A 更好"_s;
    case BlindVerdict::BetterB:
        return u"B 更好"_s;
    case BlindVerdict::Tie:
        return u"差不多"_s;
    case BlindVerdict::Skip:
        return u"跳过"_s;
    }
    return {};
}

namespace {

// verdictNamed() searches this list, so a verdict missing here could be named but not read back.
constexpr BlindVerdict verdicts[]
    = { BlindVerdict::BetterA, BlindVerdict::BetterB, BlindVerdict::Tie, BlindVerdict::Skip };

} // namespace

const char* verdictName(BlindVerdict verdict)
{
    switch (verdict) {
    case BlindVerdict::BetterA:
        return "a";
    case BlindVerdict::BetterB:
        return "b";
    case BlindVerdict::Tie:
        return "tie";
    case BlindVerdict::Skip:
        return "skip";
    }
    return "";
}

std::optional<BlindVerdict> verdictNamed(QStringView name)
{
    for (const BlindVerdict verdict : verdicts) {
        if (name == QLatin1StringView(verdictName(verdict)))
            return verdict;
    }
    return std::nullopt;
}

std::optional<int> BlindRound::answerOf(const Experiment& experiment, int cell)
{
    for (auto run = experiment.cellBegin(cell); run != experiment.cellEnd(cell); ++run) {
        // run->index is what the plan is asked about; the value returned is the position in
        // `runs`, which is what a BlindPair holds.
        if (run->is(RunEnd::Completed) && experiment.plan.counted(run->index))
            return int(run - experiment.runs.cbegin());
    }
    return std::nullopt;
}

BlindRound BlindRound::of(const Experiment& experiment, quint64 seed)
{
    // The draws are mt19937_64's raw numbers, whose sequence the standard fixes, taken in a
    // shuffle of our own: std::shuffle and the standard distributions may draw differently in
    // another standard library, and the same seed must give the same round wherever it is read.
    std::mt19937_64 random(seed);
    const SweepPlan& plan = experiment.plan;
    BlindRound round;
    round.seed = seed;
    for (int question = 0; question < plan.questions.size(); ++question) {
        QList<int> answers; // a run per cell of the question, in the plan's order
        for (int cell = 0; cell < plan.cellCount(); ++cell) {
            if (plan.cell(cell).question != question)
                continue;
            if (const std::optional<int> run = answerOf(experiment, cell))
                answers.append(*run);
        }
        QList<BlindPair> pairs;
        // Runs 3, 7 and 9 give (3,7), (3,9) and (7,9); fewer than two answers give no pair and use
        // up no draw.
        for (qsizetype first = 0; first < answers.size(); ++first) {
            for (qsizetype second = first + 1; second < answers.size(); ++second)
                pairs.append({ answers[first], answers[second] });
        }
        // Shuffles from the end, each pair changing places with one at or before it: three pairs
        // take two draws, modulo 3 and then modulo 2.
        for (qsizetype last = pairs.size() - 1; last > 0; --last)
            std::swap(pairs[last], pairs[qsizetype(random() % quint64(last + 1))]);
        for (BlindPair& pair : pairs) {
            // One draw for each pair, taken after the shuffle; an added or dropped draw would
            // change the later questions' pairs for a seed already kept.
            if (random() & 1)
                std::swap(pair.runA, pair.runB);
        }
        round.pairs.append(pairs);
    }
    return round;
}

quint64 BlindRound::newSeed() { return QRandomGenerator::global()->generate64(); }

void BlindRound::vote(BlindVerdict verdict)
{
    // Keeps votes[i] matched to pairs[i]: one vote more would belong to no pair.
    if (!ended())
        votes.append(verdict);
}
