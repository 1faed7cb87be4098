#pragma once

#include "blind/blindround.h"
#include "blind/votetally.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

struct Experiment;

// The blind votes of an experiment as its exports and the command line show them: the ranking
// (VoteTally::standings) and, in the JSON, every round with its seed and its pairs. A model's
// name is shortened to a line; its server is named where the plan has several, its variant where
// it has variants. Each is empty (the JSON: null) without a vote.
namespace VoteTable {

// A win rate as the tables show it ("62.5%"); empty without a vote.
QString winRate(const VoteCount& count);
// The ranking in the window's words, its header first: 名次, 模型, 服务器 (where the plan has
// several), 参数组 (where it has variants), 胜, 负, 平, 胜率, 强度; a cell is empty where it has
// no value. The server is as the plan names it, not shortened.
QList<QStringList> ranking(const Experiment& experiment, const QList<BlindRound>& rounds);

// The Markdown export's part, in the window's words: "## 盲评", a line per round, then the
// ranking as a table (名次, 模型, 服务器, 参数组, 胜, 负, 平, 胜率, 强度).
QString markdown(const Experiment& experiment, const QList<BlindRound>& rounds);
// The ranking in aligned columns for the command line: RANK, MODEL, SERVER, VARIANT, WINS,
// LOSSES, TIES, WIN RATE, STRENGTH.
QString aligned(const Experiment& experiment, const QList<BlindRound>& rounds);
// {"rounds": [{"seed", "pairs": [{"question", "a": {"model", "variant", "run"}, "b", "vote"}]}],
// "ranking": [{"rank", "model", "server", "variant", "wins", "losses", "ties", "win_rate",
// "strength"}]}; a pair without its vote has "vote": null.
nlohmann::ordered_json json(const Experiment& experiment, const QList<BlindRound>& rounds);

} // namespace VoteTable
