/*
 * Lists, shows, exports and deletes saved experiments. add() declares the subcommands and binds
 * their arguments to one Options; after parsing, run() asks the command which of them was given
 * and carries it out on an ExperimentStore opened for that call. Results go to standard output,
 * and failures in run() go through failed(), which writes the reason to standard error and gives
 * exit status 1.
 */
#include "cli/experimentscommand.h"

#include "cli/experimentoutput.h"

#include "base/atomicfile.h"
#include "base/standardstream.h"
#include "blind/experimentexport.h"
#include "library/experimentstore.h"
#include "text/servertext.h"
#include "text/terminaltable.h"
#include "text/terminaltext.h"

#include <CLI/CLI.hpp>

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The list's name and models are cut to this many characters.
constexpr qsizetype listChars = 60;

void writeError(const QString& text)
{
    // The line feed is added after escaping, so that it still ends the line while control
    // characters within the text are made harmless to the terminal.
    StandardStream::err().write("morvane: " + TerminalText::escaped(text.toUtf8()) + '\n');
}

int failed(const Failure& failure)
{
    writeError(failure.message(Failure::Language::English));
    return 1;
}

// The models arrive here already joined, so the limit applies to their whole list and not to each
// name. An empty text becomes "-" so that its column is not blank.
QString listed(const QString& text)
{
    return text.isEmpty() ? u"-"_s : ServerText::line(text, listChars);
}

QString table(const QList<ExperimentSummary>& summaries)
{
    // The headings are the first line, so an empty list still prints them.
    QList<QStringList> lines { { u"ID"_s, u"SAVED"_s, u"NAME"_s, u"QUESTIONS"_s, u"MODELS"_s,
        u"RUNS"_s, u"VOTES"_s } };
    for (const ExperimentSummary& summary : summaries) {
        // Runs that never ended (a stop, a crash) show as the share of the plan's that did.
        const QString runs = summary.ended == summary.runs
            ? QString::number(summary.runs)
            : u"%1/%2"_s.arg(summary.ended).arg(summary.runs);
        lines.append({ QString::number(summary.id),
            summary.saved.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s), listed(summary.name),
            QString::number(summary.questions), listed(summary.models.join(u", "_s)), runs,
            QString::number(summary.votes) });
    }
    return TerminalTable::aligned(lines);
}

// An experiment's number: a whole number from 1, as the library counts them.
std::string checkId(const std::string& text)
{
    std::size_t used = 0;
    long long id = 0;
    try {
        id = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // used is how many characters were read: "12abc" stops at 2 of 5 and is refused. A text that
    // is no number, or too large a one, throws and leaves used at 0; for an empty text that equals
    // its size, and id > 0 is what refuses it.
    if (used == text.size() && id > 0)
        return {};
    return "an experiment's number is a whole number from 1, as experiments list shows it";
}

void addId(CLI::App* command, long long& id)
{
    command->add_option("id", id, "The experiment's number, as experiments list shows it")
        ->required()
        ->check(CLI::Validator(checkId, "ID"));
}

} // namespace

CLI::App* ExperimentsCommand::add(CLI::App& app, Options& options)
{
    auto* experiments = app.add_subcommand("experiments",
        "The experiment library (saved by compare --save and by the comparison window): list, "
        "show, export or delete a saved experiment");
    // Exactly one subcommand must be given. That lets show, export and rm share options.id, and
    // lets run() take whatever is not list, rm or show as export.
    experiments->require_subcommand(1);
    auto* list = experiments->add_subcommand("list",
        "The saved experiments, newest first; those whose name or a model's name contains "
        "FILTER when one is given");
    list->alias("ls");
    list->add_option("filter", options.filter, "A part of a name or a model's name");
    auto* show = experiments->add_subcommand(
        "show", "A saved experiment's table, as compare prints it, and its blind votes' ranking");
    addId(show, options.id);
    show->add_option("--format", options.format, "How the table is printed")
        ->check(CLI::IsMember({ "table", "csv", "json", "markdown" }))
        ->capture_default_str();
    auto* exported = experiments->add_subcommand("export",
        "Writes a saved experiment to FILE as the window exports it: CSV for a .csv name, JSON "
        "for .json, else Markdown");
    addId(exported, options.id);
    exported->add_option("file", options.file, "The file to write")->required();
    auto* rm = experiments->add_subcommand("rm", "Deletes a saved experiment");
    addId(rm, options.id);
    return experiments;
}

// The command is kept by reference, so the app that owns it must outlive this object.
ExperimentsCommand::ExperimentsCommand(const CLI::App& command, Options options)
    : m_command(command)
    , m_options(std::move(options))
{
}

int ExperimentsCommand::run()
{
    const QString path = ExperimentStore::defaultPath();
    const CLI::App* list = m_command.get_subcommand("list");
    const bool exists = QFileInfo::exists(path);
    // Opening would make a library, so a missing one is dealt with first: list prints only the
    // headings, and the other subcommands fail because the experiment cannot exist.
    if (!exists && list->parsed()) {
        StandardStream::out().write(table({}).toUtf8());
        return 0;
    }
    const qint64 id = m_options.id;
    if (!exists)
        return failed(
            Failure(Failure::Kind::Library, u"there is no experiment %1 in the library"_s.arg(id)));
    Result<std::unique_ptr<ExperimentStore>> store = ExperimentStore::open(path);
    if (!store)
        return failed(store.error());

    if (list->parsed()) {
        const Result<QList<ExperimentSummary>> summaries
            = (*store)->list(QString::fromStdString(m_options.filter));
        if (!summaries)
            return failed(summaries.error());
        StandardStream::out().write(table(*summaries).toUtf8());
        return 0;
    }
    // Deleting comes before load(), so an experiment is removed without being read first.
    if (m_command.get_subcommand("rm")->parsed()) {
        if (const Result<void> removed = (*store)->remove(id); !removed)
            return failed(removed.error());
        StandardStream::out().write(u"deleted experiment %1\n"_s.arg(id).toUtf8());
        return 0;
    }
    const Result<SavedExperiment> saved = (*store)->load(id);
    if (!saved)
        return failed(saved.error());
    if (m_command.get_subcommand("show")->parsed()) {
        StandardStream::out().write(ExperimentOutput::formatted(
            saved->experiment, saved->rounds, QString::fromStdString(m_options.format)));
        return 0;
    }
    const QString file = QString::fromStdString(m_options.file);
    // The file's name is also passed to exported(), which chooses the format by it. A failure
    // keeps its kind and gets the file's name in front.
    if (const Result<void> written = AtomicFile::write(
            file, ExperimentExport::exported(saved->experiment, saved->rounds, file));
        !written)
        return failed(Failure(written.error().kind(),
            file + u": "_s + written.error().message(Failure::Language::English)));
    StandardStream::out().write(TerminalText::escaped(
        u"exported experiment %1 to %2\n"_s.arg(id).arg(file).toUtf8(), TerminalText::Form::Text));
    return 0;
}
