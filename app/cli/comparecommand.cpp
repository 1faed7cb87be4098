/*
 * Runs a comparison of models from the command line: it turns the parsed options into a SweepPlan,
 * hands that to a ModelSweep and waits in a local event loop while signals report progress. The
 * plan is complete, or refused, before the library is opened or a run starts. Progress, answers
 * and errors go to standard error, and the table goes to standard output at the end. With
 * --verbose, runEnded, answerShown and showFrom share the record of which run's answer is on
 * screen, so that answers from several servers do not mix.
 */
#include "cli/comparecommand.h"

#include "cli/commandinput.h"
#include "cli/experimentoutput.h"
#include "cli/generationflags.h"

#include "base/standardstream.h"
#include "library/experimentlibrary.h"
#include "library/experimentrecorder.h"
#include "query/ollamaapi.h"
#include "settings/ollamahost.h"
#include "settings/settings.h"
#include "sweep/questionfile.h"
#include "sweep/sweeptable.h"
#include "text/terminaltext.h"

#include <CLI/CLI.hpp>

#include <QEventLoop>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

void writeError(const QString& text)
{
    StandardStream::err().write(TerminalText::escaped(text.toUtf8()) + '\n');
}

std::unexpected<Failure> refused(const QString& message)
{
    return std::unexpected(Failure(Failure::Kind::Argument, message));
}

// The pairs of a variant's KEY=VALUE,KEY=VALUE: a comma begins the next pair only where a key
// and "=" follow it, so that a system prompt's commas and a JSON list of stop words stay in
// their value; "\," is a comma that never does, "\\" a backslash before one.
QStringList variantPairs(const QString& text)
{
    // \G ties the match to the offset given. Without it the search would run on to a later key,
    // and in "system=Be brief, kind,temperature=0.2" the first comma would already split. With it
    // that comma stays, since no "=" follows "kind" directly, and the pairs are "system=Be brief,
    // kind" and "temperature=0.2".
    static const QRegularExpression nextKey(uR"(\G\s*[A-Za-z][A-Za-z0-9_-]*=)"_s);
    QStringList pairs;
    QString pair;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size() && (text[i + 1] == u',' || text[i + 1] == u'\\')) {
            // The escaped character is added without its backslash and stepped over, so a comma
            // here never reaches the split test below. A backslash before another character, or at
            // the end of the text, is kept.
            pair += text[++i];
        } else if (c == u',' && nextKey.match(text, i + 1).hasMatch()) {
            pairs.append(pair);
            pair.clear();
        } else {
            pair += c;
        }
    }
    // An empty text gives no pairs, so "NAME:" is a variant without settings of its own; otherwise
    // the last pair, which no comma closed, is added here.
    if (!text.isEmpty())
        pairs.append(pair);
    return pairs;
}

} // namespace

CLI::App* CompareCommand::add(CLI::App& app, Options& options)
{
    auto* compare = app.add_subcommand("compare",
        "Asks several models several prompts, with several settings, a number of runs each: one "
        "run after another on a server, the servers at once; prints the server's figures for each "
        "model, variant and prompt in one table");
    auto* prompt = compare->add_option(
        "--prompt", options.prompts, "A prompt; repeatable; - reads one from standard input");
    // An option bound to a vector would otherwise take the arguments after it too: in "--prompt Hi
    // llama3.2" the model would become a second prompt. --variant is limited below for the same
    // reason.
    prompt->allow_extra_args(false);
    compare
        ->add_option("--prompts", options.promptsFile,
            "The prompts from a file: one per paragraph, or in a .jsonl file one JSON object a "
            "line with a \"prompt\" member")
        ->type_name("FILE")
        ->excludes(prompt);
    compare
        ->add_option("model", options.models,
            "The models, in the order they are asked: MODEL, or URL#MODEL on another server")
        ->required();
    compare
        ->add_option("--variant", options.variants,
            "Settings compared as if another model: NAME:KEY=VALUE,KEY=VALUE with the keys of the "
            "settings' flags (system, think, answer-format, keep-alive) or a model option "
            "(temperature=0.2); repeatable")
        ->allow_extra_args(false)
        ->type_name("NAME:KEY=VALUE,...");
    compare
        ->add_option("--runs", options.runs,
            "Runs of each model, variant and prompt; the table shows their median")
        ->check(CLI::Range(1, SweepPlan::maxRuns))
        ->capture_default_str();
    compare->add_flag("--unload-first", options.unloadFirst,
        "Unload each model before its first run, so that the run loads it cold");
    compare->add_flag("--unload", options.unload,
        "Unload each model after its last run, so that the next one loads into free memory");
    compare->add_flag("--discard-first", options.discardFirst,
        "Leave the first run of each model, variant and prompt out of the figures");
    compare->add_flag("--yes", options.yes,
        "Run a plan of more than " + std::to_string(SweepPlan::confirmedRuns) + " runs");
    compare->add_option("--format", options.format, "How the table is printed")
        ->check(CLI::IsMember({ "table", "csv", "json", "markdown" }))
        ->capture_default_str();
    compare->add_flag(
        "--verbose", options.verbose, "Write each answer to standard error as it streams");
    compare->add_flag("--hidethinking", options.hideThinking,
        "With --verbose, leave out a thinking model's thinking");
    auto* save = compare->add_flag("--save", options.save,
        "Save the experiment in the experiment library as it runs, each run as it ends");
    compare
        ->add_option("--name", options.name,
            "The saved experiment's name; by default the first prompt's first line")
        ->needs(save);
    return compare;
}

CompareCommand::CompareCommand(Options options, GenerationSettings settings)
    : m_options(std::move(options))
    , m_settings(std::move(settings))
{
}

int CompareCommand::run()
{
    const Result<SweepPlan> plan = this->plan();
    if (!plan) {
        writeError(u"morvane: "_s + plan.error().message(Failure::Language::English));
        return 2;
    }

    ExperimentLibrary library;
    if (m_options.save) {
        // Made here if there is none, so that a library that cannot be used is told before
        // anything runs.
        if (const auto opened = ExperimentStore::open(library.path()); !opened) {
            writeError(u"morvane: "_s + opened.error().message(Failure::Language::English));
            return 1;
        }
    }

    ModelSweep sweep;
    ExperimentRecorder recorder(library);
    // The loop is the context of the connections below. Declared after the sweep and the recorder,
    // it is destroyed before them and takes the connections with it.
    QEventLoop loop;
    QObject::connect(&sweep, &ModelSweep::runEnded, &loop, [&](int run) { runEnded(sweep, run); });
    if (m_options.verbose)
        QObject::connect(&sweep, &ModelSweep::answerShown, &loop,
            [&](int run, const QString& answer) { answerShown(sweep, run, answer); });
    QObject::connect(&sweep, &ModelSweep::finished, &loop, &QEventLoop::quit);
    bool saveFailed = false;
    QObject::connect(&recorder, &ExperimentRecorder::failed, &loop, [&](const Failure& failure) {
        writeError(u"morvane: "_s + failure.message(Failure::Language::English));
        saveFailed = true;
    });
    // The recorder follows the sweep before it starts, so that no run's end is missed. save()
    // comes after start() because it reads the experiment, and the default name, from the sweep.
    recorder.follow(sweep);
    sweep.start(*plan);
    if (m_options.save) {
        const QString name = m_options.name.empty() ? SavedExperiment::defaultName(sweep.plan())
                                                    : QString::fromStdString(m_options.name);
        recorder.save(sweep.experiment(), {}, name);
    }
    // quit() has no effect on a loop that is not running, so if the sweep had already finished,
    // exec() would wait for a signal that has passed.
    if (sweep.isRunning())
        loop.exec();
    // The last run's write can still be under way when the sweep ends; the recorder's id is read
    // only once the library is idle.
    if (library.isBusy()) {
        QEventLoop writes;
        QObject::connect(&library, &ExperimentLibrary::idle, &writes, &QEventLoop::quit);
        writes.exec();
    }
    // A write that failed has told why, and the recorder has let the experiment go.
    if (const std::optional<qint64> id = recorder.id())
        writeError(u"saved as experiment %1"_s.arg(*id));

    StandardStream::out().write(ExperimentOutput::formatted(
        sweep.experiment(), {}, QString::fromStdString(m_options.format)));
    const bool allCompleted = std::ranges::all_of(
        sweep.runs(), [](const SweepRun& run) { return run.is(RunEnd::Completed); });
    return allCompleted && !saveFailed ? 0 : 1;
}

// The parts are read in turn and the first failure is returned as it is. The refusals all come
// before the servers are asked for their lists, so a refused plan sends no request from here.
Result<SweepPlan> CompareCommand::plan() const
{
    SweepPlan plan;
    Result<QStringList> questions = this->questions();
    if (!questions)
        return std::unexpected(questions.error());
    plan.questions = *questions;
    Result<QList<SweepModel>> models = this->models();
    if (!models)
        return std::unexpected(models.error());
    plan.models = *models;
    Result<QList<SweepVariant>> variants = this->variants();
    if (!variants)
        return std::unexpected(variants.error());
    plan.variants = *variants;
    plan.settings = m_settings;
    plan.runsPerCell = m_options.runs;
    plan.unloadFirst = m_options.unloadFirst;
    plan.unload = m_options.unload;
    plan.discardFirst = m_options.discardFirst;
    if (plan.discardFirst && plan.runsPerCell < 2)
        return refused(u"--discard-first leaves no run to count: give --runs 2 or more"_s);
    if (plan.runCount() > SweepPlan::confirmedRuns && !m_options.yes)
        return refused(
            u"the plan makes %1 runs; give --yes to run more than %2"_s.arg(plan.runCount())
                .arg(SweepPlan::confirmedRuns));

    // Sizes only: a server that does not list its models is still asked, and fails there if it
    // cannot answer.
    for (const QString& address : plan.servers()) {
        const Result<Tags> tags = OllamaApi(address).tagsQuietly();
        if (!tags)
            continue;
        for (SweepModel& model : plan.models) {
            if (model.server != address)
                continue;
            for (const Tags::Model& listed : tags->models) {
                // A name without its tag means ":latest", as the server reads it.
                if (listed.name == model.name || listed.name == model.name + u":latest"_s) {
                    model.size = listed.size;
                    break;
                }
            }
        }
    }
    return plan;
}

Result<QStringList> CompareCommand::questions() const
{
    if (!m_options.promptsFile.empty())
        return QuestionFile::read(QString::fromStdString(m_options.promptsFile));
    if (m_options.prompts.empty())
        return refused(u"give the prompts: --prompt TEXT or --prompts FILE"_s);
    QStringList questions;
    for (const std::string& given : m_options.prompts) {
        QString prompt = QString::fromStdString(given);
        if (given == "-") {
            Result<QString> read = CommandInput::prompt();
            if (!read)
                return std::unexpected(read.error());
            // "\r\n" is tested first because it also ends in a line feed, and the shorter test
            // would leave the carriage return behind. Only one line end goes: "hi\n\n" becomes
            // "hi\n".
            prompt = *read;
            // One line feed at its end dropped: what `echo` adds.
            if (prompt.endsWith(u"\r\n"_s))
                prompt.chop(2);
            else if (prompt.endsWith(u'\n'))
                prompt.chop(1);
        }
        if (prompt.trimmed().isEmpty())
            return refused(u"the prompt is empty"_s);
        questions.append(prompt);
    }
    return questions;
}

Result<QList<SweepModel>> CompareCommand::models() const
{
    QList<SweepModel> models;
    for (const std::string& given : m_options.models) {
        const QString text = QString::fromStdString(given);
        const qsizetype hash = text.indexOf(u'#');
        // The first "#" separates address from name. Without one, indexOf gives -1, so mid(0)
        // takes the whole text as the name and the server stays the one from server.get().
        SweepModel model { text.mid(hash + 1), std::nullopt, server.get() };
        if (hash >= 0) {
            const Result<QString> address = OllamaHost::parse(text.left(hash));
            if (!address)
                return refused(u"%1: the address cannot be used (%2)"_s.arg(
                    OllamaHost::masked(text), address.error().message(Failure::Language::English)));
            model.server = *address;
        }
        if (model.name.trimmed().isEmpty())
            return refused(u"%1: give a model's name after the address"_s.arg(text));
        models.append(model);
    }
    return models;
}

Result<QList<SweepVariant>> CompareCommand::variants() const
{
    QList<SweepVariant> variants;
    for (const std::string& given : m_options.variants) {
        const QString text = QString::fromStdString(given);
        const qsizetype colon = text.indexOf(u':');
        // Only the first colon separates, so a value may contain others: "hot:system=Answer: yes"
        // is the variant "hot" with the system prompt "Answer: yes". Without a colon, left(-1)
        // gives the whole text, which is why the colon is tested as well as the name.
        const QString name = text.left(colon).trimmed();
        if (colon < 0 || name.isEmpty())
            return refused(u"--variant %1: give it as NAME:KEY=VALUE,KEY=VALUE"_s.arg(text));
        if (std::ranges::any_of(
                variants, [&](const SweepVariant& variant) { return variant.name == name; }))
            return refused(u"--variant %1: a variant of that name is given before"_s.arg(name));
        SweepVariant variant { name, {} };
        for (const QString& pair : variantPairs(text.mid(colon + 1))) {
            const qsizetype equals = pair.indexOf(u'=');
            const QString said = u"--variant "_s + name + u": "_s + pair.trimmed();
            if (equals < 0)
                return refused(said + u": give it as KEY=VALUE"_s);
            // The key is trimmed but the value is not, so spaces after the "=" belong to it. Only
            // the first "=" separates, so a value may hold more.
            const Result<void> set
                = GenerationFlags::set(variant.settings, pair.left(equals).trimmed().toStdString(),
                    pair.mid(equals + 1).toStdString(), said);
            if (!set)
                return std::unexpected(set.error());
        }
        variants.append(variant);
    }
    return variants;
}

// Indexes count from 0 and are shown from 1. With one server, a variant "hot" and two prompts, the
// first of 3 runs on the second prompt reads "llama3.2:1b [hot] prompt 2 run 1/3".
QString CompareCommand::runName(const ModelSweep& sweep, int run) const
{
    const SweepPlan& plan = sweep.plan();
    const SweepRun& named = sweep.runs()[run];
    const SweepCell cell = plan.cell(named.cell);
    const SweepModel& model = plan.models[cell.model];
    QString name = model.name;
    if (plan.servers().size() > 1)
        name += u" at "_s + model.server;
    if (!plan.variants.isEmpty())
        name += u" ["_s + plan.variantName(cell.variant) + u']';
    if (plan.questions.size() > 1)
        name += u" prompt %1"_s.arg(cell.question + 1);
    return name + u" run %1/%2"_s.arg(named.index + 1).arg(plan.runsPerCell);
}

void CompareCommand::runEnded(const ModelSweep& sweep, int run)
{
    if (m_options.verbose) {
        // While another server's answer streams, this run is told once that one has ended, so
        // that its lines do not cut into the answer.
        if (m_shownRun >= 0 && m_shownRun != run && !sweep.runs()[m_shownRun].ended()) {
            m_deferred.append(run);
            return;
        }
        // Nothing of this run has been streamed, so its whole answer is written now under its own
        // heading. An empty answer gets no heading and leaves m_shownRun as it was.
        if (m_shownRun != run && !sweep.runs()[run].answer.isEmpty()) {
            showFrom(sweep, run);
            m_shown->write(sweep.runs()[run].answer);
        }
        if (m_shownRun == run && m_shown)
            m_shown->finish();
    }
    const SweepRun& ended = sweep.runs()[run];
    QString line = runName(sweep, run) + u": "_s;
    if (ended.is(RunEnd::Completed)) {
        line += u"completed in %1 s"_s.arg(ended.total.value_or(0), 0, 'f', 2);
    } else if (ended.is(RunEnd::Failed)) {
        // A server that has gone fails every later run alike: its reason is told once.
        line += ended.failure == m_lastFailure
            ? u"failed, as above"_s
            : u"failed: "_s + ended.failure.reason(Failure::Language::English);
        // Only a failure changes this, so a completed run in between does not reset it: the same
        // failure after it still reads "as above".
        m_lastFailure = ended.failure;
    } else if (ended.is(RunEnd::Stopped)) {
        line += u"stopped"_s;
    } else {
        line += u"not run"_s;
    }
    writeError(line);
    // The list is emptied before the calls, because each one can show its own answer, become
    // m_shownRun and reach this point again; it then finds nothing left, and no run is told twice.
    // Without --verbose, m_shownRun stays -1 and this is skipped.
    if (m_shownRun == run) {
        for (const int deferred : std::exchange(m_deferred, {}))
            runEnded(sweep, deferred);
    }
}

void CompareCommand::answerShown(const ModelSweep& sweep, int run, const QString& answer)
{
    if (run != m_shownRun) {
        // One answer streams at a time; another server's comes whole once it has ended.
        if (m_shownRun >= 0 && !sweep.runs()[m_shownRun].ended())
            return;
        showFrom(sweep, run);
    }
    // The answer given is the whole text so far, not the new piece: with 5 characters written and
    // 8 given, the 3 from offset 5 are written. The test also keeps sliced() within its range.
    if (answer.size() <= m_shownLength)
        return;
    m_shown->write(QStringView(answer).sliced(m_shownLength));
    m_shownLength = answer.size();
}

// Starts a new answer: the previous TerminalAnswer is replaced, and the length returns to 0 so
// that answerShown writes from the beginning. Both callers first make sure that the run shown
// before has ended.
void CompareCommand::showFrom(const ModelSweep& sweep, int run)
{
    m_shownRun = run;
    m_shownLength = 0;
    StandardStream& err = StandardStream::err();
    m_shown.emplace(err, m_options.hideThinking ? nullptr : &err);
    writeError(u"--- "_s + runName(sweep, run) + u" ---"_s);
}
