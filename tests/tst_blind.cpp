// Blind votes: the pairs a round draws from its seed, what a pair shows of its two answers, and
// the counts and the Bradley–Terry ranking that a fixed set of votes gives.
#include "blind/blindanswer.h"
#include "blind/blindround.h"
#include "blind/bradleyterry.h"
#include "blind/votetable.h"
#include "blind/votetally.h"
#include "sweep/experiment.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <set>

Q_DECLARE_METATYPE(BlindAnswer)
Q_DECLARE_METATYPE(BradleyTerry::Game)

using namespace Qt::StringLiterals;

namespace {

// `questions` questions of `models` (each a model of its own, no variants, or with `variants`),
// `runs` runs a cell, every run completed with the answer "cell C run I".
Experiment experimentOf(
    int questions, const QStringList& models, int runs = 1, const QStringList& variants = {})
{
    SweepPlan plan;
    for (int question = 0; question < questions; ++question)
        plan.questions.append(u"Q%1"_s.arg(question + 1));
    for (const QString& model : models)
        plan.models.append({ model, std::nullopt, u"http://127.0.0.1:11434"_s });
    for (const QString& variant : variants)
        plan.variants.append({ variant, {} });
    plan.runsPerCell = runs;
    Experiment experiment = Experiment::of(plan);
    for (SweepRun& run : experiment.runs) {
        run.state = SweepRun::State::Ended;
        run.end = RunEnd::Completed;
        run.answer = u"cell %1 run %2"_s.arg(run.cell).arg(run.index);
    }
    return experiment;
}

// The first run of the cell of `question` and `model` (no variants, one run a cell).
int runOf(const Experiment& experiment, int question, int model)
{
    return experiment.plan.cellIndex({ question, model, 0 }) * experiment.plan.runsPerCell;
}

// Two questions of models a, b, c, and six votes on them: on Q1 a beats b, a beats c, b ties c;
// on Q2 b (shown as A) beats a, a (shown as B) beats c, and c and b are skipped.
struct Votes {
    Experiment experiment = experimentOf(2, { u"a"_s, u"b"_s, u"c"_s });
    BlindRound round;

    Votes()
    {
        const auto pair = [&](int question, int a, int b) {
            return BlindPair { runOf(experiment, question, a), runOf(experiment, question, b) };
        };
        round.pairs = { pair(0, 0, 1), pair(0, 0, 2), pair(0, 1, 2), pair(1, 1, 0), pair(1, 2, 0),
            pair(1, 2, 1) };
        round.votes = { BlindVerdict::BetterA, BlindVerdict::BetterA, BlindVerdict::Tie,
            BlindVerdict::BetterA, BlindVerdict::BetterB, BlindVerdict::Skip };
    }
};

} // namespace

class TestBlind : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundPairsEveryTwoCellsOfAQuestion();
    void roundIsTheSeeds();
    void roundTakesTheFirstCountedAnswer();
    void roundVotesInOrder();
    void verdictNames();
    void bradleyTerry_data();
    void bradleyTerry();
    void tallyOfFixedVotes();
    void standingsPerModelAndVariant();
    void voteTable();
    void blindAnswer_data();
    void blindAnswer();
};

void TestBlind::roundPairsEveryTwoCellsOfAQuestion()
{
    Experiment experiment = experimentOf(2, { u"a"_s, u"b"_s, u"c"_s }, 1, { u"x"_s, u"y"_s });
    // One cell of Q2 without an answer: it takes no part.
    const int failed = experiment.plan.cellIndex({ 1, 2, 1 });
    experiment.runs[failed].end = RunEnd::Failed;
    const BlindRound round = BlindRound::of(experiment, 7);

    // Q1: 6 cells, 15 pairs; Q2: 5 cells, 10 pairs; all of Q1's first.
    QCOMPARE(round.pairs.size(), 25);
    std::set<std::pair<int, int>> seen;
    for (qsizetype at = 0; at < round.pairs.size(); ++at) {
        const BlindPair& pair = round.pairs[at];
        const SweepCell a = experiment.cellOf(experiment.runs[pair.runA]);
        const SweepCell b = experiment.cellOf(experiment.runs[pair.runB]);
        QCOMPARE(a.question, at < 15 ? 0 : 1);
        QCOMPARE(b.question, a.question);
        QVERIFY(a.model != b.model || a.variant != b.variant);
        QVERIFY(pair.runA != failed && pair.runB != failed);
        QVERIFY(seen.insert(std::minmax(pair.runA, pair.runB)).second); // each pair once
    }
    QVERIFY(round.votes.isEmpty());
    QCOMPARE(round.seed, 7u);
}

void TestBlind::roundIsTheSeeds()
{
    const Experiment experiment = experimentOf(1, { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s });
    QCOMPARE(BlindRound::of(experiment, 42), BlindRound::of(experiment, 42));
    // mt19937_64's sequence is the standard's: the same seed orders the pairs so everywhere.
    const BlindRound fixed = BlindRound::of(experimentOf(1, { u"a"_s, u"b"_s, u"c"_s }), 1);
    QCOMPARE(fixed.pairs, (QList<BlindPair> { { 0, 2 }, { 0, 1 }, { 1, 2 } }));

    // Other seeds order the pairs otherwise and put each answer on either side.
    QSet<QList<int>> orders;
    bool leftFirst = false, leftSecond = false;
    for (quint64 seed = 0; seed < 20; ++seed) {
        QList<int> order;
        for (const BlindPair& pair : BlindRound::of(experiment, seed).pairs) {
            order << pair.runA << pair.runB;
            (pair.runA < pair.runB ? leftFirst : leftSecond) = true;
        }
        orders.insert(order);
    }
    QCOMPARE(orders.size(), 20);
    QVERIFY(leftFirst && leftSecond);
}

void TestBlind::roundTakesTheFirstCountedAnswer()
{
    Experiment experiment = experimentOf(1, { u"a"_s, u"b"_s }, 3);
    experiment.plan.discardFirst = true;
    experiment.runs[1].end = RunEnd::Failed; // a's second run: its third stands for it
    const BlindRound round = BlindRound::of(experiment, 3);
    QCOMPARE(round.pairs.size(), 1);
    const auto runs = std::minmax(round.pairs[0].runA, round.pairs[0].runB);
    QCOMPARE(runs, std::minmax(2, 4));
    QCOMPARE(BlindRound::answerOf(experiment, 0), 2);
    experiment.runs[2].end = RunEnd::Stopped;
    QCOMPARE(BlindRound::answerOf(experiment, 0), std::nullopt);
    QVERIFY(BlindRound::of(experiment, 3).pairs.isEmpty());
}

void TestBlind::roundVotesInOrder()
{
    BlindRound round = BlindRound::of(experimentOf(1, { u"a"_s, u"b"_s, u"c"_s }), 5);
    QCOMPARE(round.next(), &round.pairs[0]);
    round.vote(BlindVerdict::Skip);
    round.vote(BlindVerdict::Tie);
    QCOMPARE(round.next(), &round.pairs[2]);
    QVERIFY(!round.ended());
    round.vote(BlindVerdict::BetterB);
    QVERIFY(round.ended());
    QCOMPARE(round.next(), nullptr);
    round.vote(BlindVerdict::BetterA); // past the last pair: nothing
    QCOMPARE(round.votes,
        (QList<BlindVerdict> { BlindVerdict::Skip, BlindVerdict::Tie, BlindVerdict::BetterB }));
}

void TestBlind::verdictNames()
{
    for (const BlindVerdict verdict :
        { BlindVerdict::BetterA, BlindVerdict::BetterB, BlindVerdict::Tie, BlindVerdict::Skip })
        QCOMPARE(verdictNamed(QString::fromLatin1(verdictName(verdict))), verdict);
    QCOMPARE(verdictNamed(u"A"), std::nullopt);
    QCOMPARE(verdictText(BlindVerdict::BetterA), u"A 更好"_s);
    QCOMPARE(verdictText(BlindVerdict::BetterB), u"B 更好"_s);
    QCOMPARE(verdictText(BlindVerdict::Tie), u"差不多"_s);
    QCOMPARE(verdictText(BlindVerdict::Skip), u"跳过"_s);
}

void TestBlind::bradleyTerry_data()
{
    // The strengths, each from Newton's method on the same likelihood (the games and one tie
    // of each player against a reference of strength 1), to twelve digits.
    QTest::addColumn<int>("players");
    QTest::addColumn<QList<BradleyTerry::Game>>("games");
    QTest::addColumn<QList<double>>("strengths");
    QTest::newRow("no games") << 2 << QList<BradleyTerry::Game> {} << QList<double> { 1, 1 };
    // Finite, for a player that only won: the prior holds it.
    QTest::newRow("one win") << 2 << QList<BradleyTerry::Game> { { 0, 1, 1 } }
                             << QList<double> { 2.130395434767, 0.469396424570 };
    QTest::newRow("two wins") << 2 << QList<BradleyTerry::Game> { { 0, 1, 1 }, { 1, 0, 0 } }
                              << QList<double> { 2.751100702376, 0.363490874448 };
    QTest::newRow("a tie is half each")
        << 2 << QList<BradleyTerry::Game> { { 0, 1, 0.5 } } << QList<double> { 1, 1 };
    QTest::newRow("three players")
        << 3
        << QList<BradleyTerry::Game> { { 0, 1, 1 }, { 0, 2, 1 }, { 1, 2, 0.5 }, { 1, 0, 1 },
               { 2, 0, 0 } }
        << QList<double> { 1.872160495361, 1.138262446996, 0.461645111942 };
}

void TestBlind::bradleyTerry()
{
    QFETCH(int, players);
    QFETCH(QList<BradleyTerry::Game>, games);
    QFETCH(QList<double>, strengths);
    const QList<double> fitted = BradleyTerry::fit(players, games);
    QCOMPARE(fitted.size(), strengths.size());
    for (qsizetype player = 0; player < fitted.size(); ++player)
        QVERIFY2(std::abs(fitted[player] - strengths[player]) < 1e-9,
            qPrintable(u"player %1: %2"_s.arg(player).arg(fitted[player], 0, 'g', 15)));
}

void TestBlind::tallyOfFixedVotes()
{
    const Votes votes;
    const QList<VoteCount> cells = VoteTally::cells(votes.experiment, { votes.round });
    // Cells: Q1 a, Q2 a, Q1 b, Q2 b, Q1 c, Q2 c (model by model, question by question).
    const auto cell = [&](int question, int model) {
        return cells[votes.experiment.plan.cellIndex({ question, model, 0 })];
    };
    QCOMPARE(cell(0, 0), (VoteCount { 2, 0, 0 }));
    QCOMPARE(cell(1, 0), (VoteCount { 1, 1, 0 }));
    QCOMPARE(cell(0, 1), (VoteCount { 0, 1, 1 }));
    QCOMPARE(cell(1, 1), (VoteCount { 1, 0, 0 })); // its skip counts for nothing
    QCOMPARE(cell(0, 2), (VoteCount { 0, 1, 1 }));
    QCOMPARE(cell(1, 2), (VoteCount { 0, 1, 0 }));
    QCOMPARE(cell(0, 1).winRate(), 0.25);
    QCOMPARE(VoteCount().winRate(), std::nullopt);
    QCOMPARE(VoteTally::votes({ votes.round }), 6);

    const QList<Standing> standings = VoteTally::standings(votes.experiment, { votes.round });
    QCOMPARE(standings.size(), 3);
    const QList<double> expected { 1.872160495361, 1.138262446996, 0.461645111942 };
    for (int at = 0; at < 3; ++at) {
        QCOMPARE(standings[at].model, at);
        QCOMPARE(standings[at].rank, at + 1);
        QVERIFY(std::abs(standings[at].strength - expected[at]) < 1e-9);
    }
    QCOMPARE(standings[0].count, (VoteCount { 3, 1, 0 }));
    QCOMPARE(standings[2].count.winRate(), 1.0 / 6);

    // The order of the votes does not move the ranking.
    BlindRound reversed = votes.round;
    std::reverse(reversed.pairs.begin(), reversed.pairs.end());
    std::reverse(reversed.votes.begin(), reversed.votes.end());
    const QList<Standing> again = VoteTally::standings(votes.experiment, { reversed });
    for (int at = 0; at < 3; ++at)
        QVERIFY(std::abs(again[at].strength - standings[at].strength) < 1e-9);

    // Votes of a round stopped early count as far as they go.
    BlindRound stopped = votes.round;
    stopped.votes.resize(1);
    const QList<Standing> first = VoteTally::standings(votes.experiment, { stopped });
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0].count, (VoteCount { 1, 0, 0 }));
}

void TestBlind::standingsPerModelAndVariant()
{
    // One model in two variants against another model: three players; equals share a rank.
    const Experiment experiment = experimentOf(1, { u"a"_s, u"b"_s }, 1, { u"x"_s, u"y"_s });
    const auto run = [&](int model, int variant) {
        return experiment.plan.cellIndex({ 0, model, variant });
    };
    BlindRound round;
    round.pairs = { { run(0, 0), run(1, 0) }, { run(0, 1), run(1, 0) }, { run(0, 0), run(0, 1) } };
    round.votes = { BlindVerdict::BetterA, BlindVerdict::BetterA, BlindVerdict::Tie };
    const QList<Standing> standings = VoteTally::standings(experiment, { round });
    QCOMPARE(standings.size(), 3);
    QCOMPARE(standings[0].model, 0);
    QCOMPARE(standings[0].variant, 0);
    QCOMPARE(standings[1].model, 0);
    QCOMPARE(standings[1].variant, 1);
    QCOMPARE(standings[0].rank, 1);
    QCOMPARE(standings[1].rank, 1);
    QCOMPARE(standings[2].model, 1);
    QCOMPARE(standings[2].rank, 3);
    QCOMPARE(standings[2].count, (VoteCount { 0, 2, 0 }));
}

void TestBlind::voteTable()
{
    const Votes votes;
    QCOMPARE(VoteTable::aligned(votes.experiment, {}), QString());
    QCOMPARE(VoteTable::markdown(votes.experiment, {}), QString());
    QCOMPARE(VoteTable::aligned(votes.experiment, { votes.round }),
        u"RANK    MODEL    WINS    LOSSES    TIES    WIN RATE    STRENGTH\n"
        u"1       a        3       1         0       75.0%       1.87\n"
        u"2       b        1       1         1       50.0%       1.14\n"
        u"3       c        0       2         1       16.7%       0.46\n"_s);
    const QString markdown = VoteTable::markdown(votes.experiment, { votes.round });
    QVERIFY(markdown.startsWith(u"## 盲评\n\n- 第 1 轮: 6 对中评了 6 对 (种子 0)\n\n"
                                u"| 名次 | 模型 | 胜 | 负 | 平 | 胜率 | 强度 |\n"_s));
    QVERIFY(markdown.endsWith(u"| 3 | c | 0 | 2 | 1 | 16.7% | 0.46 |\n"_s));

    const nlohmann::ordered_json json = VoteTable::json(votes.experiment, { votes.round });
    QCOMPARE(json["rounds"][0]["pairs"].size(), 6u);
    const std::string fourth
        = R"({"question":2,"a":{"model":"b","server":"http://127.0.0.1:11434","run":1},)"
          R"("b":{"model":"a","server":"http://127.0.0.1:11434","run":1},"vote":"a"})";
    QCOMPARE(json["rounds"][0]["pairs"][3].dump(), fourth);
    QCOMPARE(json["ranking"][0]["model"].get<std::string>(), "a");
    QCOMPARE(json["ranking"][0]["win_rate"].get<double>(), 0.75);
}

void TestBlind::blindAnswer_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<BlindAnswer>("shownA");
    QTest::addColumn<BlindAnswer>("shownB");
    QTest::newRow("neither thinks")
        << u"\n  Blue.  \n"_s << u"Red."_s << BlindAnswer { {}, u"Blue."_s }
        << BlindAnswer { {}, u"Red."_s };
    QTest::newRow("both think") << u"<think>\nPlan.\n</think>\n\nBlue."_s
                                << u"<think>Other plan.</think>Red."_s
                                << BlindAnswer { u"Plan."_s, u"Blue."_s }
                                << BlindAnswer { u"Other plan."_s, u"Red."_s };
    // A thinking section of one alone would tell which model thinks.
    QTest::newRow("one thinks") << u"<think>Plan.</think>\n\nBlue."_s << u"Red."_s
                                << BlindAnswer { {}, u"Blue."_s } << BlindAnswer { {}, u"Red."_s };
    QTest::newRow("empty thinking is none")
        << u"<think>\n\n</think>\n\nBlue."_s << u"<think>Plan.</think>Red."_s
        << BlindAnswer { {}, u"Blue."_s } << BlindAnswer { {}, u"Red."_s };
    QTest::newRow("still thinking")
        << u"<think>Plan"_s << u"<think>Other</think>Red."_s << BlindAnswer { u"Plan"_s, {} }
        << BlindAnswer { u"Other"_s, u"Red."_s };
    QTest::newRow("a tag further on is the answer's")
        << u"Use <think> here."_s << u"<think>x</think>y"_s
        << BlindAnswer { {}, u"Use <think> here."_s } << BlindAnswer { {}, u"y"_s };
}

void TestBlind::blindAnswer()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(BlindAnswer, shownA);
    QFETCH(BlindAnswer, shownB);
    const auto [first, second] = BlindAnswer::pair(a, b);
    QCOMPARE(first, shownA);
    QCOMPARE(second, shownB);
    const auto [back, front] = BlindAnswer::pair(b, a);
    QCOMPARE(back, shownB);
    QCOMPARE(front, shownA);
    if (!first.thinking.isEmpty())
        QCOMPARE(first.markdown(),
            u"思考过程:\n\n"_s + first.thinking + u"\n\n----\n\n"_s + first.answer);
    else
        QCOMPARE(first.markdown(), first.answer);
}

QTEST_GUILESS_MAIN(TestBlind)
#include "tst_blind.moc"
