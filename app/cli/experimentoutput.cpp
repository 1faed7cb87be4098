#include "cli/experimentoutput.h"

#include "blind/votetable.h"
#include "sweep/sweeptable.h"
#include "text/terminaltext.h"
#include "settings/generationsettingstext.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {

// compare's JSON, with the votes beside the cells.
QByteArray json(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    const QByteArray cells = SweepTable::json(experiment);
    const nlohmann::ordered_json blind = VoteTable::json(experiment, rounds);
    if (blind.is_null())
        return cells;
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(cells.toStdString());
    document["blind"] = blind;
    return TerminalText::json(document) + '\n';
}

QString joined(const QString& table, const QString& votes)
{
    return votes.isEmpty() ? table : table + u'\n' + votes;
}

} // namespace

namespace ExperimentOutput {

QByteArray formatted(
    const Experiment& experiment, const QList<BlindRound>& rounds, const QString& format)
{
    if (format == u"csv"_s)
        return SweepTable::csv(experiment);
    if (format == u"json"_s)
        return json(experiment, rounds);
    const QList<SweepRow> rows = SweepTable::rows(experiment);
    const QString text = format == u"markdown"_s
        ? joined(SweepTable::markdown(rows), VoteTable::markdown(experiment, rounds))
        : joined(SweepTable::aligned(rows), VoteTable::aligned(experiment, rounds));
    return TerminalText::escaped(text.toUtf8(), TerminalText::Form::Text);
}

QByteArray exported(
    const Experiment& experiment, const QList<BlindRound>& rounds, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"csv"_s)
        return SweepTable::csv(experiment);
    if (suffix == u"json"_s)
        return json(experiment, rounds);
    return joined(SweepTable::report(experiment, GenerationSettingsText::line),
        VoteTable::markdown(experiment, rounds))
        .toUtf8();
}

} // namespace ExperimentOutput
