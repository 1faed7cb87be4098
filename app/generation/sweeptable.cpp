/*
 * Reduces an experiment's runs to rows of medians and spreads, and writes them as cells, tables,
 * CSV, JSON and a report. Runs are grouped by cell and gathered in a Tally, which files each by
 * its outcome and then fills a row. rows() keeps the cells apart, while summary() and spreads()
 * join the cells of a model and variant in two different ways. The table writers go through the
 * columns in enumerator order, so the headers, units and figures must agree on it. Nothing is kept
 * between calls.
 */
#include "generation/sweeptable.h"

#include "history/exportedanswer.h"
#include "json/servertext.h"
#include "json/terminaltable.h"
#include "json/terminaltext.h"
#include "query/bytesize.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using SweepTable::Column;

// The characters of a question that its cell shows, after its number.
constexpr qsizetype questionChars = 30;

// The value at `share` of the sorted `values`, linear between the two nearest: the median at a
// half, as the table has always taken it.
double quantile(const QList<double>& values, double share)
{
    // Needs at least one value, already sorted. For 10, 20, 30, 40 at a quarter the position is
    // 0.75, between the first two, which gives 10 + 0.75 * 10 = 17.5.
    const double position = share * double(values.size() - 1);
    const auto below = qsizetype(std::floor(position));
    // Held to the last index, since a single value has no neighbour above it.
    const qsizetype above = std::min(below + 1, values.size() - 1);
    const double part = position - double(below);
    // Halfway (the median of an even count) as the mean of the two, which rounds as it did.
    if (part == 0.5)
        return (values[below] + values[above]) / 2;
    return values[below] + part * (values[above] - values[below]);
}

// Takes its list by value because it sorts it. Without values the count is 0 and the optional
// figures stay unset, which the writers show as an empty cell or leave out.
SweepFigure figureOf(QList<double> values)
{
    SweepFigure figure;
    figure.count = int(values.size());
    if (values.isEmpty())
        return figure;
    std::sort(values.begin(), values.end());
    figure.median = quantile(values, 0.5);
    figure.lowerQuartile = quantile(values, 0.25);
    figure.upperQuartile = quantile(values, 0.75);
    figure.min = values.first();
    figure.max = values.last();
    return figure;
}

std::optional<double> seconds(std::optional<qint64> nanoseconds)
{
    return nanoseconds ? std::optional(double(*nanoseconds) / 1e9) : std::nullopt;
}

std::optional<double> toDouble(std::optional<qint64> value)
{
    return value ? std::optional(double(*value)) : std::nullopt;
}

// Counts Unicode code points rather than QString's UTF-16 units, so a character outside the basic
// plane counts once, not twice.
qsizetype characters(const QString& text) { return text.toUcs4().size(); }

// The figures' values of a set of runs, gathered one run at a time.
struct Tally {
    // Each list holds just the values that runs supplied, so the lists may differ in length and
    // their positions do not match up between figures.
    QList<double> coldLoad, load, promptTokens, promptRate, firstChunk, evalTokens, evalRate,
        total, characters;
    QStringList reasons;
    std::optional<Failure> failure;
    int runs = 0, completed = 0, failed = 0, stopped = 0, notRun = 0;

    // Each run adds to the counts, but only completed ones go on to the figures. `counted` is
    // false for a warm-up, which still shows in the counts, the end reasons and the cold load.
    void add(const SweepRun& run, bool counted)
    {
        ++runs;
        if (run.state == SweepRun::State::NotRun)
            ++notRun;
        // A run that is waiting or still under way adds to `runs` alone, so the outcome counts may
        // sum to less than `runs`.
        if (run.state != SweepRun::State::Ended)
            return;
        switch (run.end) {
        case RunEnd::Failed:
            ++failed;
            // The first failure in the order of adding stands for the row; later ones only raise
            // the count.
            if (!failure)
                failure = run.failure;
            return;
        case RunEnd::Stopped:
            ++stopped;
            return;
        case RunEnd::Completed:
            break;
        }
        ++completed;
        const ServerStats stats = run.stats.value_or(ServerStats {});
        if (stats.doneReason && !reasons.contains(*stats.doneReason))
            reasons.append(*stats.doneReason);
        const auto put = [](QList<double>& values, std::optional<double> value) {
            if (value)
                values.append(*value);
        };
        // Taken before the warm-up check: the run that loads the model is often the first of its
        // cell, and with discardFirst its cold load time would otherwise be lost.
        if (run.cold)
            put(coldLoad, seconds(stats.loadDuration));
        if (!counted)
            return;
        // Warm loads are kept apart from cold ones, which would pull the median up.
        if (!run.cold)
            put(load, seconds(stats.loadDuration));
        put(promptTokens, toDouble(stats.promptEvalCount));
        put(promptRate, stats.promptEvalRate());
        put(firstChunk, run.firstChunk);
        put(evalTokens, toDouble(stats.evalCount));
        put(evalRate, stats.evalRate());
        put(total, seconds(stats.totalDuration));
        // The :: reaches the function, since the member list of the same name hides it here.
        characters.append(double(::characters(run.answer)));
    }

    // Writes the figures and counts only. What the row stands for, such as its model and question,
    // is set by rowOf() and left alone.
    void fill(SweepRow& row) const
    {
        row.coldLoad = figureOf(coldLoad);
        row.load = figureOf(load);
        row.promptTokens = figureOf(promptTokens);
        row.promptRate = figureOf(promptRate);
        row.firstChunk = figureOf(firstChunk);
        row.evalTokens = figureOf(evalTokens);
        row.evalRate = figureOf(evalRate);
        row.total = figureOf(total);
        row.characters = figureOf(characters);
        // summary() splits this text at the same separator to merge the reasons of several cells,
        // so the two must change together.
        row.doneReason = reasons.join(u'/');
        row.failure = failure;
        row.runs = runs;
        row.completed = completed;
        row.failed = failed;
        row.stopped = stopped;
        row.notRun = notRun;
    }
};

// The figure of `column` in `row`, const or not.
template <typename Row> auto figureIn(Row& row, Column column) -> decltype(&row.coldLoad)
{
    using namespace SweepTable;
    // Null marks a column that holds no figure, and callers use that as the test for one. The
    // template gives a writable pointer for a mutable row, through which summary() stores its
    // results. A new figure column needs a case here.
    switch (column) {
    case ColdLoad:
        return &row.coldLoad;
    case Load:
        return &row.load;
    case PromptTokens:
        return &row.promptTokens;
    case PromptRate:
        return &row.promptRate;
    case FirstChunk:
        return &row.firstChunk;
    case EvalTokens:
        return &row.evalTokens;
    case EvalRate:
        return &row.evalRate;
    case Total:
        return &row.total;
    case Characters:
        return &row.characters;
    default:
        return nullptr;
    }
}

// A row of `cell` (or of its model and variant, without its question), without figures.
SweepRow rowOf(const SweepPlan& plan, const SweepCell& cell, bool withQuestion)
{
    // Without a question, `cell` and `question` keep their defaults, and the row stands for all
    // the questions of its model and variant.
    SweepRow row;
    row.model = cell.model;
    row.variant = cell.variant;
    // value() gives a default model for an index outside the list, where operator[] would be
    // undefined.
    const SweepModel& model = plan.models.value(cell.model);
    row.name = model.name;
    row.server = model.server;
    row.size = model.size;
    row.variantName = plan.variantName(cell.variant);
    if (withQuestion) {
        row.cell = plan.cellIndex(cell);
        row.question = cell.question;
        row.questionText = plan.questions.value(cell.question);
    }
    return row;
}

// The groups of a model and variant, each over its cells: the index of a cell's group.
int groupOf(const SweepPlan& plan, const SweepCell& cell)
{
    // Follows the order of the cells: with 2 variants, model 1 and variant 1 make group 3. The
    // cells of a group are therefore consecutive, and the group numbers rise by one as the cells
    // are walked.
    return cell.model * plan.variantCount() + cell.variant;
}

// How a column's figures are written: their unit, and their digits after the decimal point.
struct Measure {
    const char16_t* unit;
    int decimals;
};

Measure measureOf(Column column)
{
    using namespace SweepTable;
    switch (column) {
    case ColdLoad:
    case Load:
    case FirstChunk:
    case Total:
        return { u"s", 2 };
    case PromptRate:
    case EvalRate:
        return { u"token/s", 1 };
    default: // counts, and the texts
        return { u"", 0 };
    }
}

// A figure's number, in the digits that tell runs apart.
QString number(Column column, double value)
{
    // Counts have none, but the median of an even number of them may fall between two.
    const int decimals = SweepTable::decimals(column);
    // The condition covers both tests before the ?. A count of 3 is written "3", a median count of
    // 2.5 gets one digit as "2.5", and a column with decimals keeps its own number of them.
    return QString::number(value, 'f', decimals || value == std::trunc(value) ? decimals : 1);
}

// A figure's text after its number: " s", " token/s", nothing for a count.
QString unitAfter(Column column)
{
    const QString unit = SweepTable::unit(column);
    return unit.isEmpty() ? unit : u' ' + unit;
}

// Why the row's first failed run failed, on one line; empty when none failed.
QString failureLine(const SweepRow& row, Failure::Language language)
{
    return row.failure ? ServerText::line(row.failure->reason(language)) : QString();
}

bool figureColumn(Column column)
{
    // An empty row is enough to ask whether the column has a figure. The pointer leads into a
    // temporary, so it is only tested for null within this expression and must not be kept.
    return column == SweepTable::Size || column == SweepTable::Completed
        || column == SweepTable::Failed || SweepTable::figure(SweepRow {}, column);
}

// The cell of every column but the question's and DoneReason, the window's and the terminal's
// alike.
QString figureCell(const SweepRow& row, Column column)
{
    switch (column) {
    case SweepTable::Model:
        return ServerText::line(row.name);
    case SweepTable::Server:
        return ServerText::line(row.server);
    case SweepTable::Variant:
        return ServerText::line(row.variantName);
    case SweepTable::Size:
        return row.size ? ByteSize::text(double(*row.size), {}) : QString();
    case SweepTable::Completed:
        return QString::number(row.completed);
    case SweepTable::Failed:
        return QString::number(row.failed);
    default:
        break;
    }
    const SweepFigure* figure = SweepTable::figure(row, column);
    // The median can be missing although a run completed, for example when the only completed run
    // was the warm-up or the server left the figure out.
    if (!figure || !figure->median || row.completed == 0)
        return {};
    return number(column, *figure->median) + unitAfter(column);
}

QString terminalCell(const SweepRow& row, Column column)
{
    // The question appears as its number alone, which keeps the lines short. The last column
    // doubles as the row's status: an end reason if any run completed, else the failure, else
    // stopped, else not run.
    QString text;
    if (column == SweepTable::Question)
        text = row.question >= 0 ? QString::number(row.question + 1) : QString();
    else if (column != SweepTable::DoneReason)
        text = figureCell(row, column);
    else if (row.completed > 0)
        text = row.doneReason;
    else if (row.failure)
        text = u"failed: "_s + failureLine(row, Failure::Language::English);
    else if (row.stopped > 0)
        text = u"stopped"_s;
    else if (row.notRun > 0)
        text = u"not run"_s;
    // A dash fills an empty cell, so that a missing value stays visible among the aligned columns.
    return text.isEmpty() ? u"-"_s : text;
}

QString markdownCell(const QString& text)
{
    QString escaped = text;
    // Backslashes go first; the other way round, the one put before a pipe would itself be doubled
    // and the pipe would split the cell again.
    return escaped.replace(u'\\', u"\\\\"_s).replace(u'|', u"\\|"_s);
}

QString csvField(const QString& text)
{
    // Quotes only where a comma, quote or line break would break the field. Inner quotes are
    // doubled: say "hi" becomes "say ""hi""".
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    return u'"' + quoted.replace(u'"', u"\"\""_s) + u'"';
}

// A text that came from the server, as a field: one that a spreadsheet would take for a formula
// (its first character =, +, -, @, a tab or a carriage return) goes after an apostrophe, which
// makes it text, as OWASP advises against CSV injection. The figures are Morvane's own numbers
// and go as they are: a sign there is a number's.
QString csvText(const QString& text)
{
    constexpr QStringView formulaStarts = u"=+-@\t\r";
    const bool formula = !text.isEmpty() && formulaStarts.contains(text.front());
    // The apostrophe goes on before the quoting, so that it is the first character of the field's
    // content: =A1,B1 is written "'=A1,B1".
    return csvField(formula ? u'\'' + text : text);
}

std::optional<qint64> nanoseconds(std::optional<double> seconds)
{
    // Rounded, not cut off, because a decimal fraction times 1e9 may land just below the whole
    // number meant. 0.25 s gives 250000000.
    return seconds ? std::optional(qint64(std::llround(*seconds * 1e9))) : std::nullopt;
}

QString optionalText(std::optional<qint64> value)
{
    return value ? QString::number(*value) : QString();
}

QString optionalRate(std::optional<double> value)
{
    return value ? QString::number(*value, 'f', 2) : QString();
}

// A median as JSON: a whole number where it is one.
nlohmann::ordered_json jsonNumber(double value)
{
    // The limit lies below 2^53, up to which a double holds whole numbers exactly, and far within
    // qint64, so the conversion loses nothing. 42.0 is written as 42, while 42.5 stays a fraction.
    if (value == std::trunc(value) && std::abs(value) < 9e15)
        return qint64(value);
    return value;
}

std::string utf8(const QString& text) { return text.toStdString(); }

QString quoted(const QString& text)
{
    // An empty line gets a bare ">", which keeps a question of several paragraphs in one block
    // quote instead of ending it at the gap.
    QString quote;
    for (const QString& line : text.split(u'\n'))
        quote += line.isEmpty() ? u">\n"_s : u"> "_s + line + u'\n';
    return quote;
}

// One value of each figure of `row` (its median, least or greatest), as --format json writes
// them: durations in whole nanoseconds as the server's own, the rest to a thousandth.
nlohmann::ordered_json jsonFigures(
    const SweepRow& row, std::optional<double> SweepFigure::* value)
{
    nlohmann::ordered_json figures = nlohmann::ordered_json::object();
    // The scale also picks the rounding. Durations, held in seconds, come with 1e9 and round to
    // whole nanoseconds, so 1.5 gives 1500000000; the rest come with 1 and round to a thousandth,
    // so 12.34567 gives 12.346.
    const auto put = [&](const char* name, const SweepFigure& figure, double scale) {
        // An absent figure leaves its key out rather than writing null or a zero that could pass
        // for a measurement.
        if (!(figure.*value))
            return;
        const double scaled = *(figure.*value) * scale;
        figures[name]
            = jsonNumber(scale > 1 ? std::round(scaled) : std::round(scaled * 1e3) / 1e3);
    };
    put("total_duration", row.total, 1e9);
    put("cold_load_duration", row.coldLoad, 1e9);
    put("load_duration", row.load, 1e9);
    put("prompt_eval_count", row.promptTokens, 1);
    put("prompt_eval_rate", row.promptRate, 1);
    put("first_chunk_duration", row.firstChunk, 1e9);
    put("eval_count", row.evalTokens, 1);
    put("eval_rate", row.evalRate, 1);
    put("characters", row.characters, 1);
    return figures;
}

nlohmann::ordered_json jsonRun(const SweepRun& run)
{
    // Run numbers count from 1 in the output and from 0 inside.
    nlohmann::ordered_json entry = { { "run", run.index + 1 }, { "state", run.stateName() } };
    // Whether the load was cold is known only once the run has begun, so a run that did not begin
    // has no such key.
    if (run.began())
        entry["cold"] = run.cold;
    const auto figure = [&](const char* name, std::optional<qint64> value) {
        if (value)
            entry[name] = *value;
    };
    // Only a completed run has the server's final figures. A missing statistic is left out by the
    // helper, so a reader must expect absent keys here too.
    if (run.is(RunEnd::Completed)) {
        const ServerStats stats = run.stats.value_or(ServerStats {});
        figure("total_duration", stats.totalDuration);
        figure("load_duration", stats.loadDuration);
        figure("prompt_eval_count", stats.promptEvalCount);
        figure("prompt_eval_duration", stats.promptEvalDuration);
        if (const auto rate = stats.promptEvalRate())
            entry["prompt_eval_rate"] = *rate;
        figure("eval_count", stats.evalCount);
        figure("eval_duration", stats.evalDuration);
        if (const auto rate = stats.evalRate())
            entry["eval_rate"] = *rate;
        figure("first_chunk_duration", nanoseconds(run.firstChunk));
        figure("client_duration", nanoseconds(run.total));
        entry["characters"] = characters(run.answer);
        if (stats.doneReason)
            entry["done_reason"] = utf8(*stats.doneReason);
    }
    if (run.is(RunEnd::Failed))
        entry["error"] = utf8(ServerText::line(run.failure.reason(Failure::Language::English)));
    // Written for each run whatever its outcome, so the part received before a stop or a failure
    // is kept; it is empty when nothing came.
    entry["response"] = utf8(run.answer);
    return entry;
}

// The runs of each cell, in their order, whatever order the list holds them in.
QList<QList<const SweepRun*>> runsByCell(const Experiment& experiment)
{
    // Sized from the plan, so a cell without runs still has its empty list and the index is the
    // cell's own. The pointers lead into experiment.runs and hold only while that list is
    // unchanged.
    QList<QList<const SweepRun*>> cells(experiment.plan.cellCount());
    for (const SweepRun& run : experiment.runs) {
        // A run whose cell lies outside the plan is left out.
        if (run.cell >= 0 && run.cell < cells.size())
            cells[run.cell].append(&run);
    }
    return cells;
}

// What a report's heading and a progress line name a cell by: the model, its server where the
// plan has several, its variant where it has some, its question where it has several.
QString cellTitle(const SweepPlan& plan, const SweepRow& row)
{
    // Parts that would be the same in every title are dropped. One model on one server, without
    // variants and with a single question, is titled by its name alone.
    QString title = ServerText::line(row.name);
    if (plan.servers().size() > 1)
        title += u" @ "_s + ServerText::line(row.server);
    if (!plan.variants.isEmpty())
        title += u" · "_s + ServerText::line(row.variantName);
    if (plan.questions.size() > 1)
        title += u" · 问题 %1"_s.arg(row.question + 1);
    return title;
}

} // namespace

namespace SweepTable {

QString header(Column column)
{
    // Indexed by Column, so the entries must follow the enumerators' order. A column added without
    // a header here would leave a null entry at the end of the array.
    static const char16_t* const headers[ColumnCount] = { u"模型", u"服务器", u"参数组",
        u"问题", u"大小", u"完成", u"失败", u"冷加载", u"加载时间", u"提示词元", u"提示速率",
        u"首字时间", u"生成词元", u"生成速率", u"总时间", u"回答字数", u"结束原因" };
    return column >= 0 && column < ColumnCount ? QString::fromUtf16(headers[column]) : QString();
}

QString terminalHeader(Column column)
{
    // Must keep the same order as the enumerators and the Chinese headers. The texts are ASCII,
    // which fromLatin1 takes unchanged.
    static const char* const headers[ColumnCount] = { "MODEL", "SERVER", "VARIANT", "QUESTION",
        "SIZE", "COMPLETED", "FAILED", "COLD LOAD", "LOAD", "PROMPT TOKENS", "PROMPT RATE",
        "FIRST CHUNK", "EVAL TOKENS", "EVAL RATE", "TOTAL", "CHARACTERS", "DONE REASON" };
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(headers[column]) : QString();
}

QString unit(Column column) { return QString::fromUtf16(measureOf(column).unit); }

int decimals(Column column) { return measureOf(column).decimals; }

const SweepFigure* figure(const SweepRow& row, Column column) { return figureIn(row, column); }

QList<SweepRow> rows(const Experiment& experiment)
{
    // One row for each cell of the plan, in run order, even where no run has a result yet. A row's
    // position equals its `cell`, which json() and report() use to find its runs.
    const SweepPlan& plan = experiment.plan;
    const QList<QList<const SweepRun*>> cells = runsByCell(experiment);
    QList<SweepRow> rows;
    rows.reserve(cells.size());
    for (int cell = 0; cell < cells.size(); ++cell) {
        Tally tally;
        // A warm-up is told by the run's own index, not by its place in the list.
        for (const SweepRun* run : cells[cell])
            tally.add(*run, plan.counted(run->index));
        SweepRow row = rowOf(plan, plan.cell(cell), true);
        tally.fill(row);
        rows.append(row);
    }
    return rows;
}

QList<SweepRow> summary(const Experiment& experiment)
{
    // Takes the median of the cells' medians, so each question weighs the same however many of its
    // runs completed. Question medians of 2, 4 and 9 s give 4 s, and the quartiles, least and
    // greatest then tell how the questions differ, not the runs.
    const SweepPlan& plan = experiment.plan;
    QList<SweepRow> groups;
    // The medians of each group's cells, figure by figure.
    QList<QList<QList<double>>> medians;
    QList<QStringList> reasons;
    for (const SweepRow& cell : rows(experiment)) {
        const int group = groupOf(plan, plan.cell(cell.cell));
        // Cells arrive in group order, so an unseen group is always the next one and a single
        // append to each of the three lists is enough. They must grow together, as one index
        // serves them all.
        if (group >= groups.size()) {
            groups.append(rowOf(plan, plan.cell(cell.cell), false));
            medians.append(QList<QList<double>>(ColumnCount));
            reasons.append(QStringList());
        }
        SweepRow& row = groups[group];
        row.runs += cell.runs;
        row.completed += cell.completed;
        row.failed += cell.failed;
        row.stopped += cell.stopped;
        row.notRun += cell.notRun;
        // The first failure in cell order stands for the group.
        if (!row.failure)
            row.failure = cell.failure;
        // "stop/length" and "stop" merge to "stop/length". An empty text would split into one
        // empty part, which SkipEmptyParts drops.
        for (const QString& reason : cell.doneReason.split(u'/', Qt::SkipEmptyParts)) {
            if (!reasons[group].contains(reason))
                reasons[group].append(reason);
        }
        // Goes over all columns to keep the index simple. Text columns have no figure and their
        // lists stay empty, as do those of figures that no cell has.
        for (int column = 0; column < ColumnCount; ++column) {
            const SweepFigure* figure = SweepTable::figure(cell, Column(column));
            if (figure && figure->median)
                medians[group][column].append(*figure->median);
        }
    }
    for (int group = 0; group < groups.size(); ++group) {
        SweepRow& row = groups[group];
        row.doneReason = reasons[group].join(u'/');
        for (int column = 0; column < ColumnCount; ++column) {
            // Here the row is mutable, so the pointer is writable and the figure is replaced in
            // place.
            if (SweepFigure* figure = figureIn(row, Column(column)))
                *figure = figureOf(medians[group][column]);
        }
    }
    return groups;
}

QList<SweepRow> spreads(const Experiment& experiment)
{
    // Pools the runs of all questions into one tally per model and variant, so the quartiles and
    // extremes are those of single runs. A question with more completed runs weighs more here,
    // unlike in summary().
    const SweepPlan& plan = experiment.plan;
    QList<SweepRow> groups;
    QList<Tally> tallies;
    // The groups come from the plan before any run is looked at, so a model without runs still
    // gets its row and the order of the run list does not matter for the indexes.
    for (int cell = 0; cell < plan.cellCount(); ++cell) {
        if (groupOf(plan, plan.cell(cell)) >= groups.size()) {
            groups.append(rowOf(plan, plan.cell(cell), false));
            tallies.append(Tally());
        }
    }
    for (const SweepRun& run : experiment.runs) {
        // The range check comes before the lookup, since a cell outside the plan could point to a
        // group that does not exist.
        if (run.cell >= 0 && run.cell < plan.cellCount())
            tallies[groupOf(plan, plan.cell(run.cell))].add(run, plan.counted(run.index));
    }
    for (int group = 0; group < groups.size(); ++group)
        tallies[group].fill(groups[group]);
    return groups;
}

QString cell(const SweepRow& row, Column column)
{
    if (column == Question) {
        // A negative question marks a row that covers all of them.
        if (row.question < 0)
            return u"全部问题"_s;
        // Only the first line is shown, cut to questionChars; toolTip() gives the whole text.
        const QString first = row.questionText.section(u'\n', 0, 0);
        return u"%1. "_s.arg(row.question + 1) + ServerText::line(first, questionChars);
    }
    if (column != DoneReason)
        return figureCell(row, column);
    // A completed run takes precedence, so a row with both outcomes shows its end reason here and
    // tells of the failure in the tooltip and the failed count.
    if (row.completed > 0)
        return row.doneReason;
    if (row.failure)
        return u"失败: "_s + failureLine(row, Failure::Language::Chinese);
    if (row.stopped > 0)
        return u"已停止"_s;
    if (row.notRun > 0)
        return u"未运行"_s;
    return {};
}

QString toolTip(const SweepRow& row, Column column)
{
    if (column == Question)
        return row.question >= 0 ? ServerText::block(row.questionText) : QString();
    if (column == DoneReason)
        return row.failure ? u"失败: "_s + failureLine(row, Failure::Language::Chinese) : QString();
    const SweepFigure* figure = SweepTable::figure(row, column);
    // A range needs two values; with one it would only repeat the median already in the cell.
    if (!figure || figure->count < 2 || !figure->min || !figure->max)
        return {};
    return number(column, *figure->min) + u'–' + number(column, *figure->max) + unitAfter(column);
}

QString markdown(const QList<SweepRow>& rows)
{
    QString text = u"|"_s;
    QString rule = u"|"_s;
    for (int column = 0; column < ColumnCount; ++column) {
        text += u' ' + header(Column(column)) + u" |"_s;
        // The colon aligns a column to the right, which is used for sizes, counts and figures so
        // that their digits line up.
        rule += figureColumn(Column(column)) ? u"---:|"_s : u"---|"_s;
    }
    text += u'\n' + rule + u'\n';
    for (const SweepRow& row : rows) {
        text += u'|';
        // Each cell is escaped, since a pipe in a model's name or a question would start another
        // column.
        for (int column = 0; column < ColumnCount; ++column)
            text += u' ' + markdownCell(cell(row, Column(column))) + u" |"_s;
        text += u'\n';
    }
    return text;
}

QString aligned(const QList<SweepRow>& rows)
{
    QList<QStringList> lines;
    QStringList headers;
    for (int column = 0; column < ColumnCount; ++column)
        headers.append(terminalHeader(Column(column)));
    // The headers are the first line of the table, so the alignment takes their widths into
    // account as well.
    lines.append(headers);
    for (const SweepRow& row : rows) {
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells.append(terminalCell(row, Column(column)));
        lines.append(cells);
    }
    return TerminalTable::aligned(lines);
}

QByteArray csv(const Experiment& experiment)
{
    // One line per run, in the list's order, with raw values instead of medians. Durations are
    // whole nanoseconds and rates have two decimals, both without units. Warm-ups are included.
    const SweepPlan& plan = experiment.plan;
    QString text = u"question,model,server,variant,run,cold,state,size,total_duration,"
                   u"load_duration,prompt_eval_count,prompt_eval_duration,prompt_eval_rate,"
                   u"eval_count,eval_duration,eval_rate,first_chunk_duration,client_duration,"
                   u"characters,done_reason,error\n"_s;
    for (const SweepRun& run : experiment.runs) {
        const SweepCell cell = plan.cell(run.cell);
        const SweepModel model = plan.models.value(cell.model);
        const bool completed = run.is(RunEnd::Completed);
        // A run that did not complete gets empty statistics, so its columns are blank rather than
        // zero.
        const ServerStats stats = completed ? run.stats.value_or(ServerStats {}) : ServerStats {};
        const QString cold
            = run.began() ? QString::fromLatin1(run.cold ? "true" : "false") : QString();
        // The fields must match the header line above in number and order: 21 of each. A field
        // left out would shift every later one into the wrong column, so absent values are written
        // as empty texts.
        const QStringList fields { QString::number(cell.question + 1),
            csvText(ServerText::line(model.name)), csvField(model.server),
            csvField(plan.variantName(cell.variant)), QString::number(run.index + 1), cold,
            QString::fromLatin1(run.stateName()), optionalText(model.size),
            optionalText(stats.totalDuration), optionalText(stats.loadDuration),
            optionalText(stats.promptEvalCount), optionalText(stats.promptEvalDuration),
            optionalRate(stats.promptEvalRate()), optionalText(stats.evalCount),
            optionalText(stats.evalDuration), optionalRate(stats.evalRate()),
            optionalText(completed ? nanoseconds(run.firstChunk) : std::nullopt),
            optionalText(completed ? nanoseconds(run.total) : std::nullopt),
            completed ? QString::number(characters(run.answer)) : QString(),
            csvText(stats.doneReason.value_or(QString())),
            run.is(RunEnd::Failed)
                ? csvText(ServerText::line(run.failure.reason(Failure::Language::English)))
                : QString() };
        text += fields.join(u',') + u'\n';
    }
    return text.toUtf8();
}

QByteArray json(const Experiment& experiment)
{
    const SweepPlan& plan = experiment.plan;
    // Fetched apart from the rows because a SweepRow holds only figures; the single runs are
    // listed under "results".
    const QList<QList<const SweepRun*>> runs = runsByCell(experiment);
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    for (const SweepRow& row : rows(experiment)) {
        nlohmann::ordered_json cell = { { "question", row.question + 1 },
            { "model", utf8(row.name) }, { "server", utf8(row.server) } };
        // Optional keys are written only where they say something: no variant without variants, no
        // size that the model list did not give.
        if (!plan.variants.isEmpty())
            cell["variant"] = utf8(row.variantName);
        if (row.size)
            cell["size"] = *row.size;
        cell["runs"] = row.runs;
        cell["completed"] = row.completed;
        cell["failed"] = row.failed;
        // The same function writes all three objects, told by the member pointer which value of
        // each figure to take.
        cell["median"] = jsonFigures(row, &SweepFigure::median);
        cell["min"] = jsonFigures(row, &SweepFigure::min);
        cell["max"] = jsonFigures(row, &SweepFigure::max);
        if (!row.doneReason.isEmpty())
            cell["done_reason"] = utf8(row.doneReason);
        if (row.failure)
            cell["error"] = utf8(failureLine(row, Failure::Language::English));
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        // Both lists are built from the same plan, so row.cell is a valid index here.
        for (const SweepRun* run : runs[row.cell])
            results.push_back(jsonRun(*run));
        cell["results"] = results;
        cells.push_back(cell);
    }
    nlohmann::ordered_json questions = nlohmann::ordered_json::array();
    for (const QString& question : plan.questions)
        questions.push_back(utf8(question));
    nlohmann::ordered_json document = { { "questions", questions } };
    // Default settings are left out, so a missing key means that the experiment set none of its
    // own.
    if (!plan.settings.isDefault())
        document["settings"] = plan.settings.members();
    if (!plan.variants.isEmpty()) {
        nlohmann::ordered_json variants = nlohmann::ordered_json::array();
        for (const SweepVariant& variant : plan.variants)
            variants.push_back(
                { { "name", utf8(variant.name) }, { "settings", variant.settings.members() } });
        document["variants"] = variants;
    }
    document["runs_per_cell"] = plan.runsPerCell;
    document["unload_first"] = plan.unloadFirst;
    document["unload"] = plan.unload;
    document["discard_first"] = plan.discardFirst;
    document["cells"] = cells;
    return TerminalText::json(document) + '\n';
}

QString report(const Experiment& experiment, SettingsLine settingsLine)
{
    // Goes from the questions and settings through one section per cell to the closing table. The
    // figures are the same rows() for the sections and the table, so the two agree.
    const SweepPlan& plan = experiment.plan;
    const QList<SweepRow> table = rows(experiment);
    const QList<QList<const SweepRun*>> runs = runsByCell(experiment);
    // Every part ends with a blank line.
    QString text = u"# 模型比较\n\n"_s;
    // A single question needs no number, and cellTitle() leaves the number out of the headings in
    // the same case.
    if (plan.questions.size() == 1) {
        text += quoted(plan.questions.first()) + u'\n';
    } else {
        for (int question = 0; question < plan.questions.size(); ++question)
            text += u"问题 %1:\n\n"_s.arg(question + 1) + quoted(plan.questions[question]) + u'\n';
    }
    // How the models were asked, so that the experiment can be run again the same way.
    if (const QString settings = settingsLine(plan.settings); !settings.isEmpty())
        text += settings + u"\n\n"_s;
    if (!plan.variants.isEmpty()) {
        for (const SweepVariant& variant : plan.variants) {
            const QString settings = settingsLine(variant.settings);
            text += u"- 参数组 "_s + ServerText::line(variant.name)
                + (settings.isEmpty() ? QString() : u": "_s + settings) + u'\n';
        }
        text += u'\n';
    }
    for (const SweepRow& row : table) {
        text += u"## "_s + cellTitle(plan, row) + u"\n\n"_s;
        QStringList figures;
        // Starts at Size because the columns before it, from model to question, are already in the
        // section's title.
        for (int column = Size; column < ColumnCount; ++column) {
            const QString value = cell(row, Column(column));
            if (!value.isEmpty())
                figures.append(header(Column(column)) + u": "_s + value);
        }
        if (!figures.isEmpty())
            text += figures.join(u" · "_s) + u"\n\n"_s;
        // Under a heading per run when there are several, so that every heading of an answer
        // stays below its own.
        const bool several = row.runs > 1;
        for (const SweepRun* run : runs[row.cell]) {
            if (several)
                text += u"### 第 %1 次\n\n"_s.arg(run->index + 1);
            // The outcome is noted first for a run that did not complete; a completed one goes
            // straight to its answer.
            if (run->is(RunEnd::Failed))
                text += u"失败: "_s + ServerText::line(run->failure.reason()) + u"\n\n"_s;
            else if (run->is(RunEnd::Stopped))
                text += u"已停止\n\n"_s;
            else if (run->state == SweepRun::State::NotRun)
                text += u"未运行\n\n"_s;
            // Tested apart from the outcome, so a partial answer of a failed or stopped run still
            // follows its note.
            if (run->answer.isEmpty())
                continue;
            // The level passed on is that of the heading just above: 3 below a run's own heading,
            // 2 directly below the cell's.
            text += ExportedAnswer::markdown(run->answer, several ? 3 : 2) + u'\n';
        }
    }
    return text + u"## 表格\n\n"_s + markdown(table);
}

} // namespace SweepTable
