#pragma once

#include "generation/modelsweep.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One figure of a model over its completed runs: the median (of an even count, the mean of the
// two middle values), the least and the greatest; nullopt where no completed run had it.
struct SweepFigure {
    std::optional<double> median, min, max;
    int count = 0; // completed runs that had the figure
};

// One model of a sweep, its figures taken over its completed runs. Durations are in seconds
// (load and total are the server's, first chunk the client's), rates in tokens per second,
// characters are Unicode characters of the answer.
struct SweepRow {
    int model = 0; // index into the plan's models
    QString name;
    std::optional<qint64> size;
    // The load of the model's first run apart from the others': that one loads the model where
    // it was not loaded yet, the later ones find it loaded, and a median of both would be a time
    // that no run took.
    SweepFigure firstLoad; // the first run's, when it completed
    SweepFigure load; // the runs after the first
    SweepFigure promptTokens, promptRate, firstChunk, evalTokens, evalRate, total, characters;
    QString doneReason; // the completed runs' done_reason; several different ones joined by "/"
    std::optional<Failure> failure; // the first failed run's; none when no run failed
    int completed = 0; // runs that completed
    int runs = 0; // runs of the model in the plan
    int stopped = 0; // runs that were stopped
    int notRun = 0; // runs that a stop left unrun
};

// The results of a sweep as the window's table and its exports show them, and as the command
// line prints them: one row per model (the median of its runs), one line per run in the CSV and
// the JSON. Every text that came from the server is shortened to a line. A failure is worded as
// where it goes: in Chinese in the window's cells, tooltips, Markdown table and export, in
// English in the command line's table, the CSV and the JSON.
namespace SweepTable {

enum Column {
    Model,
    Size,
    FirstLoad,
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

// The window's header of `column`: "模型", "大小", "首次加载", "加载时间", ...
QString header(Column column);
// The command line's header of `column`, upper case as `ollama ps` prints its own: "MODEL", ...
QString terminalHeader(Column column);

// The unit of a figure's column, as its cells end: "s", "token/s"; empty for counts and texts.
QString unit(Column column);
// The digits after the decimal point of a figure's cells: 2 for durations, 1 for rates, none for
// counts (but for a median between two of them).
int decimals(Column column);

// One row per model of the plan, in its order, from the runs as far as they got.
QList<SweepRow> rows(const SweepPlan& plan, const QList<SweepRun>& runs);

// The window's cell: a figure as its median with its unit ("0.56 s", "101.4 token/s"), empty for
// a figure that no completed run had (never 0). A model none of whose runs completed shows no
// figures; its DoneReason cell says why ("失败: …", "已停止", "未运行").
QString cell(const SweepRow& row, Column column);
// "min–max" of a figure when the model completed more than one run; for the DoneReason cell of
// a model with a failed run, the failure. Empty otherwise.
QString toolTip(const SweepRow& row, Column column);

// The table in Markdown ("复制表格"), the window's headers and cells.
QString markdown(const QList<SweepRow>& rows);
// The table in aligned columns as `ollama ps` prints its own: upper-case headers, columns four
// spaces apart, "-" for an empty cell; a line feed after every line. For the command line.
QString aligned(const QList<SweepRow>& rows);
// One row per run, after a header row with Ollama's names: the raw counts and nanoseconds as the
// server sent them, the rates, the client's timings in nanoseconds, the state, the failure.
QByteArray csv(const SweepPlan& plan, const QList<SweepRun>& runs);
// The prompt, and per model its medians and each of its runs (their answers too), as JSON text
// for the command line's --format json.
QByteArray json(const SweepPlan& plan, const QList<SweepRun>& runs);
// The comparison in Markdown ("导出…"): the question and the settings (on a line of their own,
// in the words of `settingsLine`), then per model a heading with its figures and its answers as
// every Markdown export writes them (ExportedAnswer), then the table.
QString report(const SweepPlan& plan, const QList<SweepRun>& runs, SettingsLine settingsLine);

} // namespace SweepTable
