#pragma once

#include "generation/experiment.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One figure over a set of runs: the median (of an even count, the mean of the two middle
// values), the least and the greatest, and the quartiles between them (linear between the two
// values nearest, as the median); nullopt where no run had the figure.
struct SweepFigure {
    std::optional<double> median, min, max, lowerQuartile, upperQuartile;
    int count = 0; // runs (or cells) that had the figure
};

// The figures of one cell of an experiment, or of one model and variant over its cells.
// Durations are in seconds (the loads and total are the server's, first chunk the client's),
// rates in tokens per second, characters are Unicode characters of the answer. The figures are
// those of the completed runs that count (without the first of each cell when the plan discards
// it); the counts are of every run.
struct SweepRow {
    int cell = -1; // index into the plan's cells; -1 for a model and variant over its questions
    int question = -1; // -1: every question
    int model = 0;
    int variant = 0;
    QString name; // the model's
    QString server;
    QString variantName; // empty: the experiment's settings alone
    QString questionText; // whole; empty for every question
    std::optional<qint64> size;
    // The cold load (a run that found its model not loaded) apart from the warm ones: a median
    // of both would be a time that no run took. A cold run's load is kept even when the plan
    // leaves the first run out: it is the one figure that the first run is there for.
    SweepFigure coldLoad;
    SweepFigure load; // the warm runs'
    SweepFigure promptTokens, promptRate, firstChunk, evalTokens, evalRate, total, characters;
    QString doneReason; // the completed runs' done_reason; several different ones joined by "/"
    std::optional<Failure> failure; // the first failed run's; none when no run failed
    int runs = 0; // runs in the plan
    int completed = 0;
    int failed = 0;
    int stopped = 0;
    int notRun = 0; // runs that a stop left unrun
};

// The results of an experiment as the window's table, charts and exports show them, and as the
// command line prints them: one row per cell (the median of its runs), one line per run in the
// CSV and the JSON. Every text that came from the server is shortened to a line. A failure is
// worded as where it goes: in Chinese in the window's cells, tooltips, Markdown table and
// export, in English in the command line's table, the CSV and the JSON.
namespace SweepTable {

enum Column {
    Model,
    Server,
    Variant,
    Question,
    Size,
    Completed,
    Failed,
    ColdLoad,
    Load,
    PromptTokens,
    PromptRate,
    FirstChunk,
    EvalTokens,
    EvalRate,
    Total,
    Characters,
    DoneReason,
    ColumnCount
};

// The window's header of `column`: "模型", "服务器", "参数组", "问题", "大小", ...
QString header(Column column);
// The command line's header of `column`, upper case as `ollama ps` prints its own: "MODEL", ...
QString terminalHeader(Column column);

// The unit of a figure's column, as its cells end: "s", "token/s"; empty for counts and texts.
QString unit(Column column);
// The digits after the decimal point of a figure's cells: 2 for durations, 1 for rates, none for
// counts (but for a median between two of them).
int decimals(Column column);
// The figure of `column` in `row`; none for the columns of names and counts.
const SweepFigure* figure(const SweepRow& row, Column column);

// One row per cell of the plan, in its order, from the runs as far as they got.
QList<SweepRow> rows(const Experiment& experiment);
// One row per model and variant, in the plan's order: each figure the median of its cells'
// medians (every question weighs the same), its range theirs; the counts summed.
QList<SweepRow> summary(const Experiment& experiment);
// One row per model and variant, each figure over all its runs that count: the distribution
// that the box plots draw.
QList<SweepRow> spreads(const Experiment& experiment);

// The window's cell: a figure as its median with its unit ("0.56 s", "101.4 token/s"), empty for
// a figure that no completed run had (never 0). A row none of whose runs completed shows no
// figures; its DoneReason cell says why ("失败: …", "已停止", "未运行").
QString cell(const SweepRow& row, Column column);
// "min–max" of a figure when more than one run (or cell) had it; for the DoneReason cell of a
// row with a failed run, the failure; for the question, the whole question. Empty otherwise.
QString toolTip(const SweepRow& row, Column column);

// The table in Markdown ("复制表格"), the window's headers and cells.
QString markdown(const QList<SweepRow>& rows);
// The table in aligned columns as `ollama ps` prints its own: upper-case headers, columns four
// spaces apart, "-" for an empty cell, a question by its number; a line feed after every line.
// For the command line.
QString aligned(const QList<SweepRow>& rows);
// One row per run, after a header row with Ollama's names: the question's number, the model,
// its server, the variant, whether the run loaded its model cold, the raw counts and nanoseconds
// as the server sent them, the rates, the client's timings in nanoseconds, the state, the
// failure.
QByteArray csv(const Experiment& experiment);
// The plan, and per cell its medians, least and greatest values and each of its runs (their
// answers too), as JSON text for the command line's --format json.
QByteArray json(const Experiment& experiment);
// The experiment in Markdown ("导出…"): the questions, the settings and the variants (in the
// words of `settingsLine`), then per cell a heading with its figures and its answers as every
// Markdown export writes them (ExportedAnswer), then the table.
QString report(const Experiment& experiment, SettingsLine settingsLine);

} // namespace SweepTable
