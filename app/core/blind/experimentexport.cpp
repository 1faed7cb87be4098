/*
 * Joins the sweep's own output with the votes' part, choosing the format by the suffix of the
 * target path. The content is returned as bytes, and writing them to disk is left to the caller.
 */
#include "blind/experimentexport.h"

#include "blind/votetable.h"
#include "settings/generationsettingstext.h"
#include "sweep/sweeptable.h"
#include "text/terminaltext.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace ExperimentExport {

QByteArray json(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    const QByteArray cells = SweepTable::json(experiment);
    const nlohmann::ordered_json blind = VoteTable::json(experiment, rounds);
    // Without a vote the sweep's bytes go out as they came, with no parse and no second
    // formatting.
    if (blind.is_null())
        return cells;
    // The cells arrive as text, so they are parsed back to gain a member; the ordered type keeps
    // their members in sequence.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(cells.toStdString());
    document["blind"] = blind;
    return TerminalText::json(document) + '\n';
}

QByteArray exported(
    const Experiment& experiment, const QList<BlindRound>& rounds, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"csv"_s)
        return SweepTable::csv(experiment);
    if (suffix == u"json"_s)
        return json(experiment, rounds);
    const QString report = SweepTable::report(experiment, GenerationSettingsText::line);
    const QString votes = VoteTable::markdown(experiment, rounds);
    return (votes.isEmpty() ? report : report + u'\n' + votes).toUtf8();
}

} // namespace ExperimentExport
