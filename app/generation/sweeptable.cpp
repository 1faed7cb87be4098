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

SweepFigure figureOf(QList<double> values)
{
    SweepFigure figure;
    figure.count = int(values.size());
    if (values.isEmpty())
        return figure;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    figure.median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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

qsizetype characters(const QString& text) { return text.toUcs4().size(); }

const SweepFigure* figureAt(const SweepRow& row, SweepTable::Column column)
{
    using namespace SweepTable;
    switch (column) {
    case FirstLoad:
        return &row.firstLoad;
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

// How a column's figures are written: their unit, and their digits after the decimal point.
struct Measure {
    const char16_t* unit;
    int decimals;
};

Measure measureOf(SweepTable::Column column)
{
    using namespace SweepTable;
    switch (column) {
    case FirstLoad:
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
QString number(SweepTable::Column column, double value)
{
    // Counts have none, but the median of an even number of them may fall between two.
    const int decimals = SweepTable::decimals(column);
    return QString::number(value, 'f', decimals || value == std::trunc(value) ? decimals : 1);
}

// A figure's text after its number: " s", " token/s", nothing for a count.
QString unitAfter(SweepTable::Column column)
{
    const QString unit = SweepTable::unit(column);
    return unit.isEmpty() ? unit : u' ' + unit;
}

// Why the model's first failed run failed, on one line; empty when none failed.
QString failureLine(const SweepRow& row, Failure::Language language)
{
    return row.failure ? ServerText::line(row.failure->reason(language)) : QString();
}

// The cell of every column but DoneReason, the window's and the terminal's alike.
QString figureCell(const SweepRow& row, SweepTable::Column column)
{
    if (column == SweepTable::Model)
        return ServerText::line(row.name);
    if (column == SweepTable::Size)
        return row.size ? ByteSize::text(double(*row.size), {}) : QString();
    const SweepFigure* figure = figureAt(row, column);
    if (!figure || !figure->median || row.completed == 0)
        return {};
    return number(column, *figure->median) + unitAfter(column);
}

QString terminalCell(const SweepRow& row, SweepTable::Column column)
{
    QString text;
    if (column != SweepTable::DoneReason)
        text = figureCell(row, column);
    else if (row.completed > 0)
        text = row.doneReason;
    else if (row.failure)
        text = u"failed: "_s + failureLine(row, Failure::Language::English);
    else if (row.stopped > 0)
        text = u"stopped"_s;
    else if (row.notRun > 0)
        text = u"not run"_s;
    return text.isEmpty() ? u"-"_s : text;
}

QString markdownCell(const QString& text)
{
    QString escaped = text;
    return escaped.replace(u'\\', u"\\\\"_s).replace(u'|', u"\\|"_s);
}

QString csvField(const QString& text)
{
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
    return csvField(formula ? u'\'' + text : text);
}

std::optional<qint64> nanoseconds(std::optional<double> seconds)
{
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
    if (value == std::trunc(value) && std::abs(value) < 9e15)
        return qint64(value);
    return value;
}

std::string utf8(const QString& text) { return text.toStdString(); }

QString quoted(const QString& text)
{
    QString quote;
    for (const QString& line : text.split(u'\n'))
        quote += line.isEmpty() ? u">\n"_s : u"> "_s + line + u'\n';
    return quote;
}

} // namespace

namespace SweepTable {

QString header(Column column)
{
    static const char16_t* const headers[ColumnCount]
        = { u"模型", u"大小", u"首次加载", u"加载时间", u"提示词元", u"提示速率", u"首字时间",
              u"生成词元", u"生成速率", u"总时间", u"回答字数", u"结束原因" };
    return column >= 0 && column < ColumnCount ? QString::fromUtf16(headers[column]) : QString();
}

QString terminalHeader(Column column)
{
    static const char* const headers[ColumnCount]
        = { "MODEL", "SIZE", "FIRST LOAD", "LOAD", "PROMPT TOKENS", "PROMPT RATE", "FIRST CHUNK",
              "EVAL TOKENS", "EVAL RATE", "TOTAL", "CHARACTERS", "DONE REASON" };
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(headers[column]) : QString();
}

QString unit(Column column) { return QString::fromUtf16(measureOf(column).unit); }

int decimals(Column column) { return measureOf(column).decimals; }

QList<SweepRow> rows(const SweepPlan& plan, const QList<SweepRun>& runs)
{
    QList<SweepRow> rows;
    for (int model = 0; model < plan.models.size(); ++model) {
        SweepRow row;
        row.model = model;
        row.name = plan.models[model].name;
        row.size = plan.models[model].size;
        QList<double> firstLoad, load, promptTokens, promptRate, firstChunk, evalTokens, evalRate,
            total, chars;
        const auto add = [](QList<double>& values, std::optional<double> value) {
            if (value)
                values.append(*value);
        };
        QStringList reasons;
        for (const SweepRun& run : runs) {
            if (run.model != model)
                continue;
            ++row.runs;
            if (run.state == SweepRun::State::NotRun)
                ++row.notRun;
            if (run.state != SweepRun::State::Ended)
                continue;
            switch (run.end) {
            case RunEnd::Failed:
                if (!row.failure)
                    row.failure = run.failure;
                continue;
            case RunEnd::Stopped:
                ++row.stopped;
                continue;
            case RunEnd::Completed:
                break;
            }
            ++row.completed;
            const ServerStats stats = run.stats.value_or(ServerStats {});
            add(run.index == 0 ? firstLoad : load, seconds(stats.loadDuration));
            add(promptTokens, toDouble(stats.promptEvalCount));
            add(promptRate, stats.promptEvalRate());
            add(firstChunk, run.firstChunk);
            add(evalTokens, toDouble(stats.evalCount));
            add(evalRate, stats.evalRate());
            add(total, seconds(stats.totalDuration));
            chars.append(double(characters(run.answer)));
            if (stats.doneReason && !reasons.contains(*stats.doneReason))
                reasons.append(*stats.doneReason);
        }
        row.firstLoad = figureOf(firstLoad);
        row.load = figureOf(load);
        row.promptTokens = figureOf(promptTokens);
        row.promptRate = figureOf(promptRate);
        row.firstChunk = figureOf(firstChunk);
        row.evalTokens = figureOf(evalTokens);
        row.evalRate = figureOf(evalRate);
        row.total = figureOf(total);
        row.characters = figureOf(chars);
        row.doneReason = reasons.join(u'/');
        rows.append(row);
    }
    return rows;
}

QString cell(const SweepRow& row, Column column)
{
    if (column != DoneReason)
        return figureCell(row, column);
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
    if (column == DoneReason)
        return row.failure ? u"失败: "_s + failureLine(row, Failure::Language::Chinese) : QString();
    const SweepFigure* figure = figureAt(row, column);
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
        const bool figure = figureAt(SweepRow {}, Column(column)) || column == Size;
        rule += figure ? u"---:|"_s : u"---|"_s;
    }
    text += u'\n' + rule + u'\n';
    for (const SweepRow& row : rows) {
        text += u'|';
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
    lines.append(headers);
    for (const SweepRow& row : rows) {
        QStringList cells;
        for (int column = 0; column < ColumnCount; ++column)
            cells.append(terminalCell(row, Column(column)));
        lines.append(cells);
    }
    return TerminalTable::aligned(lines);
}

QByteArray csv(const SweepPlan& plan, const QList<SweepRun>& runs)
{
    QString text = u"model,run,state,size,total_duration,load_duration,prompt_eval_count,"
                   u"prompt_eval_duration,prompt_eval_rate,eval_count,eval_duration,eval_rate,"
                   u"first_chunk_duration,client_duration,characters,done_reason,error\n"_s;
    for (const SweepRun& run : runs) {
        const SweepModel& model = plan.models.value(run.model);
        const bool completed = run.is(RunEnd::Completed);
        const ServerStats stats = completed ? run.stats.value_or(ServerStats {}) : ServerStats {};
        const QStringList fields { csvText(ServerText::line(model.name)),
            QString::number(run.index + 1), QString::fromLatin1(run.stateName()),
            optionalText(model.size), optionalText(stats.totalDuration),
            optionalText(stats.loadDuration), optionalText(stats.promptEvalCount),
            optionalText(stats.promptEvalDuration), optionalRate(stats.promptEvalRate()),
            optionalText(stats.evalCount), optionalText(stats.evalDuration),
            optionalRate(stats.evalRate()),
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

QByteArray json(const SweepPlan& plan, const QList<SweepRun>& runs)
{
    const QList<SweepRow> table = rows(plan, runs);
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    for (const SweepRow& row : table) {
        nlohmann::ordered_json model = { { "model", utf8(row.name) } };
        if (row.size)
            model["size"] = *row.size;
        model["completed"] = row.completed;
        model["runs"] = row.runs;
        nlohmann::ordered_json median = nlohmann::ordered_json::object();
        // Durations in whole nanoseconds as the server's own, the rest to a thousandth.
        const auto put = [&](const char* name, const SweepFigure& figure, double scale) {
            if (!figure.median)
                return;
            const double value = *figure.median * scale;
            median[name]
                = jsonNumber(scale > 1 ? std::round(value) : std::round(value * 1e3) / 1e3);
        };
        put("total_duration", row.total, 1e9);
        put("first_load_duration", row.firstLoad, 1e9);
        put("load_duration", row.load, 1e9);
        put("prompt_eval_count", row.promptTokens, 1);
        put("prompt_eval_rate", row.promptRate, 1);
        put("first_chunk_duration", row.firstChunk, 1e9);
        put("eval_count", row.evalTokens, 1);
        put("eval_rate", row.evalRate, 1);
        put("characters", row.characters, 1);
        model["median"] = median;
        if (!row.doneReason.isEmpty())
            model["done_reason"] = utf8(row.doneReason);
        if (row.failure)
            model["error"] = utf8(failureLine(row, Failure::Language::English));

        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const SweepRun& run : runs) {
            if (run.model != row.model)
                continue;
            nlohmann::ordered_json entry
                = { { "run", run.index + 1 }, { "state", run.stateName() } };
            const auto figure = [&](const char* name, std::optional<qint64> value) {
                if (value)
                    entry[name] = *value;
            };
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
                entry["error"]
                    = utf8(ServerText::line(run.failure.reason(Failure::Language::English)));
            entry["response"] = utf8(run.answer);
            list.push_back(entry);
        }
        model["results"] = list;
        models.push_back(model);
    }
    nlohmann::ordered_json document = { { "prompt", utf8(plan.prompt) } };
    if (!plan.settings.isDefault())
        document["settings"] = plan.settings.members();
    document["runs_per_model"] = plan.runsPerModel;
    document["unload"] = plan.unload;
    document["models"] = models;
    return TerminalText::json(document) + '\n';
}

QString report(const SweepPlan& plan, const QList<SweepRun>& runs, SettingsLine settingsLine)
{
    const QList<SweepRow> table = rows(plan, runs);
    // Every part ends with a blank line.
    QString text = u"# 模型比较\n\n"_s + quoted(plan.prompt) + u'\n';
    // How the models were asked, so that the comparison can be run again the same way.
    if (const QString settings = settingsLine(plan.settings); !settings.isEmpty())
        text += settings + u"\n\n"_s;
    for (const SweepRow& row : table) {
        text += u"## "_s + ServerText::line(row.name) + u"\n\n"_s;
        QStringList figures;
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
        for (const SweepRun& run : runs) {
            if (run.model != row.model)
                continue;
            if (several)
                text += u"### 第 %1 次\n\n"_s.arg(run.index + 1);
            if (run.is(RunEnd::Failed))
                text += u"失败: "_s + ServerText::line(run.failure.reason()) + u"\n\n"_s;
            else if (run.is(RunEnd::Stopped))
                text += u"已停止\n\n"_s;
            else if (run.state == SweepRun::State::NotRun)
                text += u"未运行\n\n"_s;
            if (run.answer.isEmpty())
                continue;
            text += ExportedAnswer::markdown(run.answer, several ? 3 : 2) + u'\n';
        }
    }
    return text + u"## 表格\n\n"_s + markdown(table);
}

} // namespace SweepTable
