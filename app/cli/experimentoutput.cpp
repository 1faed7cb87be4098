/*
 * Renders an experiment in the form named: CSV and JSON are returned as their writers give them,
 * while the two table forms are joined with the votes and escaped for a terminal.
 */
#include "cli/experimentoutput.h"

#include "blind/experimentexport.h"
#include "blind/votetable.h"
#include "sweep/sweeptable.h"
#include "text/terminaltext.h"

using namespace Qt::StringLiterals;

namespace {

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
        return ExperimentExport::json(experiment, rounds);
    // From here any name other than "markdown" gives the aligned table, so callers must have
    // checked the format.
    const QList<SweepRow> rows = SweepTable::rows(experiment);
    const QString text = format == u"markdown"_s
        ? joined(SweepTable::markdown(rows), VoteTable::markdown(experiment, rounds))
        : joined(SweepTable::aligned(rows), VoteTable::aligned(experiment, rounds));
    return TerminalText::escaped(text.toUtf8(), TerminalText::Form::Text);
}

} // namespace ExperimentOutput
