#include "cli/comparecommand.h"

#include "cli/commandinput.h"

#include "base/standardstream.h"
#include "generation/sweeptable.h"
#include "json/terminaltext.h"
#include "query/ollamaapi.h"

#include <CLI/CLI.hpp>

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace {

void writeError(const QString& text)
{
    StandardStream::err().write(TerminalText::escaped(text.toUtf8()) + '\n');
}

} // namespace

CLI::App* CompareCommand::add(CLI::App& app, Options& options)
{
    auto* compare = app.add_subcommand("compare",
        "Asks several models the same prompt, one run after another, and prints the server's "
        "figures for each in one table");
    compare->add_option("--prompt", options.prompt, "The prompt; - reads it from standard input")
        ->required();
    compare->add_option("model", options.models, "The models, in the order they are asked")
        ->required();
    compare->add_option("--runs", options.runs, "Runs per model; the table shows their median")
        ->check(CLI::Range(1, SweepPlan::maxRuns))
        ->capture_default_str();
    compare->add_flag("--unload", options.unload,
        "Unload each model after its last run, so that the next one loads into free memory");
    compare->add_option("--format", options.format, "How the table is printed")
        ->check(CLI::IsMember({ "table", "csv", "json", "markdown" }))
        ->capture_default_str();
    compare->add_flag(
        "--verbose", options.verbose, "Write each answer to standard error as it streams");
    compare->add_flag("--hidethinking", options.hideThinking,
        "With --verbose, leave out a thinking model's thinking");
    return compare;
}

CompareCommand::CompareCommand(Options options, GenerationSettings settings)
    : m_options(std::move(options))
    , m_settings(std::move(settings))
{
}

int CompareCommand::run()
{
    SweepPlan plan;
    if (m_options.prompt == "-") {
        Result<QString> prompt = CommandInput::prompt();
        if (!prompt) {
            writeError(u"morvane: "_s + prompt.error().message(Failure::Language::English));
            return 2;
        }
        // One line feed at its end dropped: what `echo` adds.
        if (prompt->endsWith(u"\r\n"_s))
            prompt->chop(2);
        else if (prompt->endsWith(u'\n'))
            prompt->chop(1);
        plan.prompt = *prompt;
    } else {
        plan.prompt = QString::fromStdString(m_options.prompt);
    }
    if (plan.prompt.trimmed().isEmpty()) {
        writeError(u"morvane: the prompt is empty"_s);
        return 2;
    }
    plan.models = models();
    plan.runsPerModel = m_options.runs;
    plan.unload = m_options.unload;
    plan.settings = m_settings;

    ModelSweep sweep;
    QEventLoop loop;
    QObject::connect(&sweep, &ModelSweep::runEnded, &loop, [&](int run) { runEnded(sweep, run); });
    if (m_options.verbose)
        QObject::connect(&sweep, &ModelSweep::answerShown, &loop,
            [&](int run, const QString& answer) { answerShown(sweep, run, answer); });
    QObject::connect(&sweep, &ModelSweep::finished, &loop, &QEventLoop::quit);
    sweep.start(plan);
    if (sweep.isRunning())
        loop.exec();

    StandardStream::out().write(output(sweep));
    const bool allCompleted = std::ranges::all_of(
        sweep.runs(), [](const SweepRun& run) { return run.is(RunEnd::Completed); });
    return allCompleted ? 0 : 1;
}

QList<SweepModel> CompareCommand::models() const
{
    QList<SweepModel> models;
    for (const std::string& name : m_options.models)
        models.append(SweepModel { QString::fromStdString(name), std::nullopt });
    // Sizes only: a server that does not list its models is still asked, and fails there if it
    // cannot answer.
    const Result<Tags> tags = OllamaApi().tagsQuietly();
    if (!tags)
        return models;
    for (SweepModel& model : models) {
        for (const Tags::Model& listed : tags->models) {
            // A name without its tag means ":latest", as the server reads it.
            if (listed.name == model.name || listed.name == model.name + u":latest"_s) {
                model.size = listed.size;
                break;
            }
        }
    }
    return models;
}

void CompareCommand::runEnded(const ModelSweep& sweep, int run)
{
    const SweepRun& ended = sweep.runs()[run];
    if (m_shownRun == run && m_shown)
        m_shown->finish();
    const QString name = sweep.plan().models[ended.model].name;
    QString line
        = u"%1 run %2/%3: "_s.arg(name).arg(ended.index + 1).arg(sweep.plan().runsPerModel);
    if (ended.is(RunEnd::Completed)) {
        line += u"completed in %1 s"_s.arg(ended.total.value_or(0), 0, 'f', 2);
    } else if (ended.is(RunEnd::Failed)) {
        // A server that has gone fails every later run alike: its reason is told once.
        line += ended.failure == m_lastFailure
            ? u"failed, as above"_s
            : u"failed: "_s + ended.failure.reason(Failure::Language::English);
        m_lastFailure = ended.failure;
    } else if (ended.is(RunEnd::Stopped)) {
        line += u"stopped"_s;
    } else {
        line += u"not run"_s;
    }
    writeError(line);
}

void CompareCommand::answerShown(const ModelSweep& sweep, int run, const QString& answer)
{
    if (run != m_shownRun) {
        m_shownRun = run;
        m_shownLength = 0;
        StandardStream& err = StandardStream::err();
        m_shown.emplace(err, m_options.hideThinking ? nullptr : &err);
        const SweepRun& shown = sweep.runs()[run];
        writeError(u"--- %1 run %2/%3 ---"_s.arg(sweep.plan().models[shown.model].name)
                       .arg(shown.index + 1)
                       .arg(sweep.plan().runsPerModel));
    }
    if (answer.size() <= m_shownLength)
        return;
    m_shown->write(QStringView(answer).sliced(m_shownLength));
    m_shownLength = answer.size();
}

QByteArray CompareCommand::output(const ModelSweep& sweep) const
{
    const QString& format = QString::fromStdString(m_options.format);
    if (format == u"csv"_s)
        return SweepTable::csv(sweep.plan(), sweep.runs());
    if (format == u"json"_s)
        return SweepTable::json(sweep.plan(), sweep.runs());
    const QList<SweepRow> rows = SweepTable::rows(sweep.plan(), sweep.runs());
    const QString table
        = format == u"markdown"_s ? SweepTable::markdown(rows) : SweepTable::aligned(rows);
    return TerminalText::escaped(table.toUtf8(), TerminalText::Form::Text);
}
