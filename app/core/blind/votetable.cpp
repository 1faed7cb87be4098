/*
 * Turns the tally of an experiment's blind votes into a table of strings, Markdown, aligned
 * terminal text and JSON. The three text forms share rankingLines(), which decides the columns and
 * takes the header words and the filler for an empty cell from its caller, so the window and the
 * terminal can't drift apart in content. The JSON is built on its own from the same standings, and
 * also lists the rounds pair by pair. The indexes in a standing or a pair point into the
 * experiment passed along with them, so both must belong together.
 */
#include "blind/votetable.h"

#include "blind/votetally.h"
#include "sweep/experiment.h"
#include "text/servertext.h"
#include "text/terminaltable.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

QString strength(const Standing& standing) { return QString::number(standing.strength, 'f', 2); }

// The names of a standing's cells: its model, and its server and variant where the plan has more
// than one of them.
struct Names {
    bool servers = false;
    bool variants = false;

    explicit Names(const SweepPlan& plan)
        : servers(plan.servers().size() > 1)
        , variants(!plan.variants.isEmpty())
    {
    }
};

// `headers` is read by position: 0 and 1 are always shown, 2 is the server, 3 the variant, and
// everything from 4 on is copied as it stands. A new figure therefore goes at the end of both
// callers' lists and of the cells appended below, in the same order. The header line is added even
// when there are no standings.
QList<QStringList> rankingLines(const Experiment& experiment, const QList<BlindRound>& rounds,
    const QStringList& headers, const QString& empty)
{
    const SweepPlan& plan = experiment.plan;
    const Names names(plan);
    QList<QStringList> lines;
    QStringList header { headers[0], headers[1] };
    if (names.servers)
        header.append(headers[2]);
    if (names.variants)
        header.append(headers[3]);
    header.append(headers.mid(4));
    lines.append(header);
    for (const Standing& standing : VoteTally::standings(experiment, rounds)) {
        const SweepModel& model = plan.models[standing.model];
        QStringList line { QString::number(standing.rank), ServerText::line(model.name) };
        if (names.servers)
            line.append(model.server);
        // This test must match the one for the header, or the figures after it would slip a
        // column. A variant with an empty name still gets its cell, holding the filler.
        if (names.variants) {
            const QString variant = ServerText::line(plan.variantName(standing.variant));
            line.append(variant.isEmpty() ? empty : variant);
        }
        const QString winRate = VoteTable::winRate(standing.count);
        line << QString::number(standing.count.wins) << QString::number(standing.count.losses)
             << QString::number(standing.count.ties) << (winRate.isEmpty() ? empty : winRate)
             << strength(standing);
        lines.append(line);
    }
    return lines;
}

// `run` is a position in the experiment's list of runs, while the "run" written out is the run's
// own index counted from 1. The position isn't checked here, so callers test the pair with valid()
// first.
ordered_json side(const Experiment& experiment, int run)
{
    const SweepRun& shown = experiment.runs[run];
    const SweepCell cell = experiment.cellOf(shown);
    ordered_json side = { { "model", utf8(experiment.plan.models[cell.model].name) },
        { "server", utf8(experiment.plan.models[cell.model].server) } };
    if (!experiment.plan.variants.isEmpty())
        side["variant"] = utf8(experiment.plan.variantName(cell.variant));
    side["run"] = shown.index + 1;
    return side;
}

bool valid(const Experiment& experiment, const BlindPair& pair)
{
    const auto within = [&](int run) { return run >= 0 && run < experiment.runs.size(); };
    return within(pair.runA) && within(pair.runB);
}

} // namespace

namespace VoteTable {

QString winRate(const VoteCount& count)
{
    // A rate of one win in three votes, 0.3333, becomes "33.3%".
    const std::optional<double> rate = count.winRate();
    return rate ? QString::number(*rate * 100, 'f', 1) + u'%' : QString();
}

QList<QStringList> ranking(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    return rankingLines(experiment, rounds,
        { u"名次"_s, u"模型"_s, u"服务器"_s, u"参数组"_s, u"胜"_s, u"负"_s, u"平"_s, u"胜率"_s,
            u"强度"_s },
        QString());
}

QString markdown(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    // Skips count as votes here, so rounds with nothing but skips still get the section, with a
    // ranking that has a header and no rows.
    if (VoteTally::votes(rounds) == 0)
        return {};
    QString text = u"## 盲评\n\n"_s;
    for (qsizetype round = 0; round < rounds.size(); ++round) {
        const BlindRound& each = rounds[round];
        text += u"- 第 %1 轮: %2 对中评了 %3 对 (种子 %4)\n"_s.arg(round + 1)
                    .arg(each.pairs.size())
                    .arg(each.votes.size())
                    .arg(each.seed);
    }
    const QList<QStringList> lines = ranking(experiment, rounds);
    text += u"\n|"_s;
    QString rule = u"|"_s;
    for (const QString& header : lines.first()) {
        text += u' ' + header + u" |"_s;
        rule += u"---|"_s;
    }
    text += u'\n' + rule + u'\n';
    for (const QStringList& line : lines.mid(1)) {
        text += u'|';
        // The cell is a copy because replace() changes it in place. A bare bar in a model's name
        // would end the column early, so "a|b" is written as "a\|b".
        for (QString cell : line)
            text += u' ' + cell.replace(u'|', u"\\|"_s) + u" |"_s;
        text += u'\n';
    }
    return text;
}

QString aligned(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    if (VoteTally::votes(rounds) == 0)
        return {};
    return TerminalTable::aligned(rankingLines(experiment, rounds,
        { u"RANK"_s, u"MODEL"_s, u"SERVER"_s, u"VARIANT"_s, u"WINS"_s, u"LOSSES"_s, u"TIES"_s,
            u"WIN RATE"_s, u"STRENGTH"_s },
        u"-"_s));
}

ordered_json json(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    // This null is what the export tests for to leave out its "blind" member.
    if (VoteTally::votes(rounds) == 0)
        return nullptr;
    // Made an array explicitly: a default value would be null, and an empty list has to come out
    // as [].
    ordered_json shown = ordered_json::array();
    for (const BlindRound& round : rounds) {
        ordered_json pairs = ordered_json::array();
        // `at` ties a pair to its vote, so a pair that is passed over still advances it. With five
        // pairs and three votes, the pairs at 3 and 4 get a null vote.
        for (qsizetype at = 0; at < round.pairs.size(); ++at) {
            const BlindPair& pair = round.pairs[at];
            if (!valid(experiment, pair))
                continue;
            // The question is taken from run A's cell alone, and counted from 1.
            pairs.push_back(
                { { "question", experiment.cellOf(experiment.runs[pair.runA]).question + 1 },
                    { "a", side(experiment, pair.runA) }, { "b", side(experiment, pair.runB) },
                    { "vote",
                        at < round.votes.size() ? ordered_json(verdictName(round.votes[at]))
                                                : ordered_json() } });
        }
        shown.push_back({ { "seed", round.seed }, { "pairs", pairs } });
    }
    ordered_json ranking = ordered_json::array();
    const SweepPlan& plan = experiment.plan;
    for (const Standing& standing : VoteTally::standings(experiment, rounds)) {
        const SweepModel& model = plan.models[standing.model];
        ordered_json entry = { { "rank", standing.rank }, { "model", utf8(model.name) },
            { "server", utf8(model.server) } };
        if (!plan.variants.isEmpty())
            entry["variant"] = utf8(plan.variantName(standing.variant));
        entry["wins"] = standing.count.wins;
        entry["losses"] = standing.count.losses;
        entry["ties"] = standing.count.ties;
        // standings() leaves out whoever has no vote, so the 0 is a mere fallback.
        entry["win_rate"] = standing.count.winRate().value_or(0);
        entry["strength"] = standing.strength;
        ranking.push_back(entry);
    }
    return { { "rounds", shown }, { "ranking", ranking } };
}

} // namespace VoteTable
