/*
 * Keeps experiments in an SQLite file, one row per experiment with child rows for its questions,
 * models, variants, runs, rounds and pairs, tied together by position. open() makes the store and
 * connect() checks whose file it is before changing anything in it, then brings its tables up to
 * date. All SQL goes through run(), and changes go through write(), which wraps them in one
 * transaction. The experiment row also carries counts and model names, so that list() reads a
 * single table; recount() keeps the changing counts in step. SQL errors become messages in
 * failure().
 */
#include "library/experimentstore.h"

#include "base/systemerror.h"
#include "library/libraryschema.h"
#include "library/storedvalue.h"
#include "sweep/sweeprun.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// SQLite's primary result codes, which the driver gives as the error's native code.
enum SqliteCode {
    Corrupt = 11,
    Busy = 5,
    Locked = 6,
    ReadOnly = 8,
    IoError = 10,
    Full = 13,
    CantOpen = 14,
    NotADatabase = 26,
};

// The driver gives the code as text. Text that is no number becomes 0, which failure() treats as
// its default case.
int codeOf(const QSqlError& error) { return error.nativeErrorCode().toInt(); }

// Why the system would refuse to write `path`, a file or the folder it is to be made in; 0 when
// it would not.
int writeRefusal(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    // A file that exists answers for itself, and one still to be made depends on its folder. The
    // result can be 0 even though SQLite refused the write, for another reason than these
    // permissions; callers then fall back on SQLite's own words.
    if (::access(file.constData(), F_OK) == 0)
        return ::access(file.constData(), W_OK) == 0 ? 0 : errno;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(folder.constData(), W_OK) == 0 ? 0 : errno;
}

// Makes the folders of `folder` that are missing, each with mode 0700 as the XDG base directory
// specification asks: the library holds what was asked and answered.
Result<void> makeFolder(const QString& folder)
{
    QStringList missing;
    // Walks up until a folder exists, at the latest the root, putting each parent before its
    // children. With only /a present, /a/b/c gives /a/b and then /a/b/c, the order in which mkdir
    // can make them, as it makes one level at a time.
    for (QString at = QDir::cleanPath(folder); !QFileInfo::exists(at);
         at = QFileInfo(at).absolutePath())
        missing.prepend(at);
    for (const QString& each : missing) {
        // EEXIST is no failure: another process may have made the folder since the check above.
        if (::mkdir(QFile::encodeName(each).constData(), 0700) != 0 && errno != EEXIST) {
            const Failure reason = SystemError::failure(Failure::Kind::Write, errno);
            return std::unexpected(Failure::inWords(Failure::Kind::Write,
                u"无法创建实验库的文件夹 %1: %2"_s.arg(each, reason.message()),
                u"cannot make the experiment library's folder %1: %2"_s.arg(
                    each, reason.message(Failure::Language::English))));
        }
    }
    return {};
}

// A text for a column that is never NULL: Qt binds a null QString as NULL.
QVariant text(const QString& value) { return value.isNull() ? QVariant(u""_s) : QVariant(value); }

// An empty QVariant is bound as NULL, so a value that was not measured stays distinct from a
// measured 0; integerOf() and realOf() turn it back into an empty optional.
QVariant optional(const std::optional<qint64>& value)
{
    return value ? QVariant(qlonglong(*value)) : QVariant();
}

QVariant optional(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

std::optional<qint64> integerOf(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

std::optional<double> realOf(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// A run's end by the name the exports give it (SweepRun::stateName).
std::optional<RunEnd> endNamed(const QString& name)
{
    // Compares with what stateName() gives for each end, so the spelling is not repeated here and
    // reading matches what insertRun() writes. A name that fits none gives nothing, which load()
    // reports as damage.
    for (const RunEnd end : { RunEnd::Completed, RunEnd::Failed, RunEnd::Stopped }) {
        SweepRun ended;
        ended.state = SweepRun::State::Ended;
        ended.end = end;
        if (name == QLatin1StringView(ended.stateName()))
            return end;
    }
    return std::nullopt;
}

// The names as one JSON array, such as ["a","b"], kept in the experiment's own row so that list()
// can show and filter by them without reading the model table.
QString modelNames(const SweepPlan& plan)
{
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const SweepModel& model : plan.models)
        names.push_back(model.name.toStdString());
    return QString::fromStdString(names.dump());
}

QStringList modelNamesOf(const QString& text)
{
    QStringList names;
    // With exceptions turned off, text that cannot be parsed gives a discarded value, which is no
    // array. Such a row is listed without model names instead of making the whole list fail.
    const nlohmann::json list = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array())
        return names;
    for (const nlohmann::json& name : list) {
        if (name.is_string())
            names.append(QString::fromStdString(name.get<std::string>()));
    }
    return names;
}

QString seconds(std::chrono::milliseconds duration)
{
    // Three significant digits without trailing zeros: 5000 ms gives "5", 250 ms gives "0.25".
    return QString::number(double(duration.count()) / 1000, 'g', 3);
}

} // namespace

QString ExperimentStore::defaultPath()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG specification has a relative path ignored, so it counts as unset here.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + u"/.local/share"_s;
    return QDir::cleanPath(data + u"/morvane/experiments.sqlite"_s);
}

ExperimentStore::ExperimentStore(QString path, Options options)
    : m_path(std::move(path))
    , m_options(options)
    , m_connection([] {
        // Qt keeps connections in one table per process, by name, and a second one of the same
        // name would replace the first. The counter is atomic because stores may be made on
        // different threads.
        static std::atomic<quint64> connections = 0;
        return u"morvane-library-%1"_s.arg(++connections);
    }())
{
}

ExperimentStore::~ExperimentStore()
{
    // removeDatabase() expects that no QSqlDatabase still refers to the connection, so the member
    // is closed and replaced by an empty one first.
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

Result<std::unique_ptr<ExperimentStore>> ExperimentStore::open(const QString& path, Options options)
{
    // The store owns its connection from here on: when connect() fails, destroying the store
    // closes and unregisters it.
    std::unique_ptr<ExperimentStore> store(new ExperimentStore(path, options));
    if (Result<void> connected = store->connect(); !connected)
        return std::unexpected(connected.error());
    return store;
}

Result<void> ExperimentStore::connect()
{
    if (!QSqlDatabase::isDriverAvailable(u"QSQLITE"_s))
        return std::unexpected(Failure::inWords(Failure::Kind::Library,
            u"未安装 Qt 的 SQLite 驱动（Debian 的软件包 libqt6sql6-sqlite），实验库不可用"_s,
            u"Qt's SQLite driver is not installed (Debian's package libqt6sql6-sqlite): the "
            u"experiment library cannot be used"_s));
    // SQLite makes a missing database file but not the folders above it.
    if (Result<void> folder = makeFolder(QFileInfo(m_path).absolutePath()); !folder)
        return folder;

    m_database = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
    m_database.setDatabaseName(m_path);
    // A timeout of zero or less is raised to 1 ms.
    m_database.setConnectOptions(
        u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(qMax<qint64>(1, m_options.busyTimeout.count())));
    // Real columns come back as the doubles they were, not as text.
    m_database.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    // SQLite may put off reading the file until the first statement, so a file that is no database
    // can pass here and fail at the query below instead.
    if (!m_database.open())
        return std::unexpected(failure(m_database.lastError()));

    // Read only, until the file is known to be a library of a version this Morvane writes.
    Result<QSqlQuery> header = run(u"SELECT (SELECT application_id FROM pragma_application_id), "
                                   u"(SELECT user_version FROM pragma_user_version), "
                                   u"(SELECT count(*) FROM sqlite_master)"_s);
    if (!header)
        return std::unexpected(header.error());
    // Three scalar subqueries without a FROM give exactly one row.
    header->next();
    const int id = header->value(0).toInt();
    const int version = header->value(1).toInt();
    const bool empty = header->value(2).toInt() == 0;
    // Ends the read this statement holds, which would otherwise stand in the way of the change of
    // journal mode and the migration.
    header->finish();
    // A file SQLite has just made, or an empty one, has both numbers at 0 and no schema entries.
    // If the numbers are 0 but there is a table, the file belongs to some other program and is
    // refused by the next test.
    const bool fresh = id == 0 && version == 0 && empty;
    if (!fresh && id != LibrarySchema::applicationId)
        return std::unexpected(Failure::inWords(Failure::Kind::Library,
            u"%1 不是 Morvane 的实验库，未改动它"_s.arg(m_path),
            u"%1 is not a Morvane experiment library; it is left as it is"_s.arg(m_path)));
    // Tested after the application id, since user_version is free for any program to use and says
    // something about this schema only in a file of our own.
    if (version > LibrarySchema::version)
        return std::unexpected(Failure::inWords(Failure::Kind::Library,
            u"实验库 %1 由更新版本的 Morvane 写入（第 %2 版，本程序读写到第 %3 版），未改动它"_s
                .arg(m_path)
                .arg(version)
                .arg(LibrarySchema::version),
            u"the experiment library %1 was written by a newer Morvane (version %2; this one "
            u"reads up to version %3); it is left unchanged"_s.arg(m_path)
                .arg(version)
                .arg(LibrarySchema::version)));

    // A fresh file has no tables to check yet, and an older one gets its missing tables from
    // migrate().
    if (version == LibrarySchema::version) {
        if (Result<void> tables = checkTables(); !tables)
            return tables;
    }

    // WAL: a writer never blocks a reader, and a commit is one append to the log; FULL: that
    // append reaches the disk before the commit returns.
    for (const QString& pragma : { u"PRAGMA foreign_keys = ON"_s, u"PRAGMA synchronous = FULL"_s,
             u"PRAGMA journal_mode = WAL"_s }) {
        // SQLite ignores foreign_keys inside a transaction and refuses a change of synchronous
        // there, so these run before migrate() begins one. Both hold for this connection only and
        // are set at each opening, while WAL mode is kept in the file.
        if (Result<QSqlQuery> set = run(pragma); !set)
            return std::unexpected(set.error());
    }
    if (m_options.pageLimit > 0) {
        if (Result<QSqlQuery> set = run(u"PRAGMA max_page_count = %1"_s.arg(m_options.pageLimit));
            !set)
            return std::unexpected(set.error());
    }
    if (version < LibrarySchema::version) {
        if (Result<void> migrated = migrate(); !migrated)
            return migrated;
    }
    return {};
}

Result<void> ExperimentStore::checkTables() const
{
    Result<QSqlQuery> tables = run(u"SELECT name FROM sqlite_master WHERE type = 'table'"_s);
    if (!tables)
        return std::unexpected(tables.error());
    QStringList names;
    while (tables->next())
        names.append(tables->value(0).toString());
    if (!LibrarySchema::complete(names))
        return std::unexpected(Failure::inWords(Failure::Kind::Library,
            u"实验库 %1 已损坏：缺少表格，未改动它"_s.arg(m_path),
            u"the experiment library %1 is damaged: tables are missing; it is left as it is"_s.arg(
                m_path)));
    return {};
}

Result<void> ExperimentStore::migrate()
{
    // SQLite's table changes and both header numbers belong to the transaction, so a step that
    // fails leaves the file at its old version with its old tables.
    return write([&]() -> Result<void> {
        // Another Morvane may have brought it up to date while this one waited for the lock.
        Result<QSqlQuery> now = run(u"PRAGMA user_version"_s);
        if (!now)
            return std::unexpected(now.error());
        now->next();
        // Starts from the version read under the lock, not the one connect() saw. A file at 1 with
        // a target of 3 gets migrate(1) and then migrate(2); one that has reached the target
        // meanwhile gets no step.
        for (int version = now->value(0).toInt(); version < LibrarySchema::version; ++version) {
            Result<void> migrated
                = LibrarySchema::migrate(version, [this](const QString& statement) -> Result<void> {
                      if (Result<QSqlQuery> done = run(statement); !done)
                          return std::unexpected(done.error());
                      return {};
                  });
            if (!migrated)
                return migrated;
        }
        // Written after the last step, in the same transaction: a file that bears the version
        // number also has the tables that go with it.
        for (const QString& pragma :
            { u"PRAGMA application_id = %1"_s.arg(LibrarySchema::applicationId),
                u"PRAGMA user_version = %1"_s.arg(LibrarySchema::version) }) {
            if (Result<QSqlQuery> set = run(pragma); !set)
                return std::unexpected(set.error());
        }
        return {};
    });
}

// Prepares, binds `values` to the question marks from left to right and executes. The query
// returned stands before its first row, so a caller must call next() before reading a value. An
// error met while stepping through the rows shows in the query's lastError(), not in this result.
Result<QSqlQuery> ExperimentStore::run(const QString& sql, const QVariantList& values) const
{
    QSqlQuery query(m_database);
    // Keeps Qt from caching rows already passed; the readers here go through them once, front to
    // back.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return std::unexpected(failure(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return std::unexpected(failure(query.lastError()));
    return query;
}

// Runs `body` in a transaction that is committed when it succeeds and rolled back when it fails.
// The return type is the body's own, so save() can hand out an id and the others nothing. Calls
// must not be nested, because SQLite refuses a BEGIN inside a transaction; helpers such as
// insertRun() therefore begin none themselves.
template <typename Body> auto ExperimentStore::write(Body body) -> decltype(body())
{
    // IMMEDIATE takes the write lock at the start, so the busy timeout is spent here. A plain
    // BEGIN would start as a reader and could be refused at its first write, after part of the
    // body had run.
    if (Result<QSqlQuery> begun = run(u"BEGIN IMMEDIATE"_s); !begun)
        return std::unexpected(begun.error());
    auto done = body();
    if (done) {
        // A COMMIT can fail too, for example on a full disk. Its error then replaces the body's
        // success and the rollback below follows, as after a failed body.
        if (Result<QSqlQuery> committed = run(u"COMMIT"_s); committed)
            return done;
        else
            done = std::unexpected(committed.error());
    }
    (void)run(u"ROLLBACK"_s);
    // The first error is returned; the outcome of the ROLLBACK is dropped so as not to hide it.
    return done;
}

// Chooses the failure's kind and words by SQLite's code. Where the system can name the cause, its
// words are used, since they exist in both languages; otherwise SQLite's text appears in both.
Failure ExperimentStore::failure(const QSqlError& error) const
{
    const QString said = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // `refusal` is an errno value, or 0 when the system gives no reason, and then SQLite's text is
    // quoted.
    const auto written = [&](int refusal) {
        if (refusal == 0)
            return Failure::inWords(Failure::Kind::Write,
                u"无法写入实验库 %1: %2"_s.arg(m_path, said),
                u"cannot write to the experiment library %1: %2"_s.arg(m_path, said));
        return Failure::inWords(Failure::Kind::Write,
            u"无法写入实验库 %1: %2"_s.arg(
                m_path, SystemError::words(refusal, Failure::Language::Chinese)),
            u"cannot write to the experiment library %1: %2"_s.arg(
                m_path, SystemError::words(refusal, Failure::Language::English)));
    };
    switch (codeOf(error)) {
    case Busy:
    case Locked:
        // The time named is the timeout set in the options, not a measured one: 5000 ms reads as 5
        // s.
        return Failure::inWords(Failure::Kind::Library,
            u"实验库 %1 正被另一个程序写入，等了 %2 秒仍未释放"_s.arg(
                m_path, seconds(m_options.busyTimeout)),
            u"the experiment library %1 is being written by another program and stayed locked "
            u"for %2 s"_s.arg(m_path, seconds(m_options.busyTimeout)));
    case Full:
        // SQLite's code carries no errno, so the one that matches is given: the user reads the
        // system's usual words for a full disk.
        return written(ENOSPC);
    case ReadOnly:
        // The code does not tell why the file is read-only, so the permissions are looked up now,
        // after the event.
        return written(writeRefusal(m_path));
    case IoError:
        return written(EIO);
    case CantOpen: {
        // SQLite's text for this code gives no cause; a refused file or folder is named when the
        // permissions show one.
        const int refusal = writeRefusal(m_path);
        const QString chinese
            = refusal ? SystemError::words(refusal, Failure::Language::Chinese) : said;
        const QString english
            = refusal ? SystemError::words(refusal, Failure::Language::English) : said;
        return Failure::inWords(Failure::Kind::Library,
            u"无法打开实验库 %1: %2"_s.arg(m_path, chinese),
            u"cannot open the experiment library %1: %2"_s.arg(m_path, english));
    }
    case Corrupt:
    case NotADatabase:
        return Failure::inWords(Failure::Kind::Library,
            u"实验库 %1 已损坏或不是数据库（%2），未改动它"_s.arg(m_path, said),
            u"the experiment library %1 is damaged or not a database (%2); it is left as it "
            u"is"_s.arg(m_path, said));
    default:
        return Failure::inWords(Failure::Kind::Library, u"实验库 %1: %2"_s.arg(m_path, said),
            u"the experiment library %1: %2"_s.arg(m_path, said));
    }
}

Failure ExperimentStore::missing(qint64 id) const
{
    return Failure::inWords(Failure::Kind::Library, u"实验库中没有编号为 %1 的实验"_s.arg(id),
        u"there is no experiment %1 in the library"_s.arg(id));
}

// Succeeds when the experiment has a row. change() asks this first, so that an unknown id is told
// in plain words before anything is written for it.
Result<void> ExperimentStore::exists(qint64 id) const
{
    Result<QSqlQuery> found = run(u"SELECT 1 FROM experiment WHERE id = ?"_s, { id });
    if (!found)
        return std::unexpected(found.error());
    if (!found->next())
        return std::unexpected(missing(id));
    return {};
}

// The newest come first, by id. The filter is applied here and not in the SQL, and a row is shown
// when its name or one of its models' names contains it.
Result<QList<ExperimentSummary>> ExperimentStore::list(const QString& filter) const
{
    Result<QSqlQuery> rows = run(u"SELECT id, name, saved, question_count, model_names, "
                                 u"variant_count, run_count, ended_count, vote_count "
                                 u"FROM experiment ORDER BY id DESC"_s);
    if (!rows)
        return std::unexpected(rows.error());
    QList<ExperimentSummary> summaries;
    while (rows->next()) {
        // The column numbers follow the order of the SELECT above, so a column added in its middle
        // shifts all those after it.
        ExperimentSummary summary { rows->value(0).toLongLong(), rows->value(1).toString(),
            QDateTime::fromMSecsSinceEpoch(rows->value(2).toLongLong(), Qt::UTC),
            rows->value(3).toInt(), modelNamesOf(rows->value(4).toString()), rows->value(5).toInt(),
            rows->value(6).toInt(), rows->value(7).toInt(), rows->value(8).toInt() };
        // In Unicode's case folding, which SQLite's LIKE knows only for ASCII.
        const bool shown = filter.isEmpty() || summary.name.contains(filter, Qt::CaseInsensitive)
            || std::ranges::any_of(summary.models,
                [&](const QString& model) { return model.contains(filter, Qt::CaseInsensitive); });
        if (shown)
            summaries.append(summary);
    }
    // next() gives false at the end and on an error alike. Without this test a list cut short by
    // an error would pass for a complete one.
    if (rows->lastError().isValid())
        return std::unexpected(failure(rows->lastError()));
    return summaries;
}

// Rebuilds the plan first, derives the full set of runs from it, then lays the stored runs, rounds
// and pairs over that by position. A value that does not fit what was built before it ends the
// load as damage, so no index from the file is used unchecked.
Result<SavedExperiment> ExperimentStore::load(qint64 id) const
{
    const auto damaged = [&](const QString& chinese, const QString& english) {
        return std::unexpected(Failure::inWords(Failure::Kind::Library,
            u"实验库 %1 中的实验 %2 已损坏: %3"_s.arg(m_path).arg(id).arg(chinese),
            u"experiment %2 in the library %1 is damaged: %3"_s.arg(m_path).arg(id).arg(english)));
    };
    // One snapshot for every read, whatever another Morvane writes meanwhile.
    QSqlDatabase database = m_database;
    // The copy refers to the same connection; it is needed because transaction() is not const and
    // this method is.
    if (!database.transaction())
        return std::unexpected(failure(database.lastError()));
    // Ends the snapshot on each way out. Nothing was written, so a rollback loses nothing. The
    // queries below are declared later and so are destroyed before this runs, leaving no statement
    // open at the rollback.
    const auto ended = qScopeGuard([&] { database.rollback(); });

    Result<QSqlQuery> head = run(u"SELECT name, saved, settings, runs_per_cell, unload_first, "
                                 u"unload, discard_first, started FROM experiment WHERE id = ?"_s,
        { id });
    if (!head)
        return std::unexpected(head.error());
    if (!head->next())
        return std::unexpected(missing(id));
    SavedExperiment saved;
    saved.id = id;
    saved.name = head->value(0).toString();
    saved.saved = QDateTime::fromMSecsSinceEpoch(head->value(1).toLongLong(), Qt::UTC);
    SweepPlan plan;
    const std::optional<GenerationSettings> settings
        = StoredValue::settingsOf(head->value(2).toString());
    if (!settings)
        return damaged(u"无法读出其生成参数"_s, u"its settings cannot be read"_s);
    plan.settings = *settings;
    plan.runsPerCell = head->value(3).toInt();
    plan.unloadFirst = head->value(4).toBool();
    plan.unload = head->value(5).toBool();
    plan.discardFirst = head->value(6).toBool();
    // Checked before Experiment::of() lays out the runs, whose number depends on it.
    if (plan.runsPerCell < 1 || plan.runsPerCell > SweepPlan::maxRuns)
        return damaged(u"每组运行次数超出范围"_s, u"its number of runs is out of range"_s);

    Result<QSqlQuery> questions
        = run(u"SELECT text FROM question WHERE experiment = ? ORDER BY position"_s, { id });
    if (!questions)
        return std::unexpected(questions.error());
    // The order is part of the data: a run is known by its position in the plan, so questions,
    // models and variants must come back in the order in which they were saved.
    while (questions->next())
        plan.questions.append(questions->value(0).toString());
    Result<QSqlQuery> models = run(
        u"SELECT name, server, size FROM model WHERE experiment = ? ORDER BY position"_s, { id });
    if (!models)
        return std::unexpected(models.error());
    while (models->next())
        plan.models.append({ models->value(0).toString(), integerOf(models->value(2)),
            models->value(1).toString() });
    Result<QSqlQuery> variants = run(
        u"SELECT name, settings FROM variant WHERE experiment = ? ORDER BY position"_s, { id });
    if (!variants)
        return std::unexpected(variants.error());
    while (variants->next()) {
        const std::optional<GenerationSettings> own
            = StoredValue::settingsOf(variants->value(1).toString());
        if (!own)
            return damaged(u"无法读出参数组的生成参数"_s, u"a variant's settings cannot be read"_s);
        plan.variants.append({ variants->value(0).toString(), *own });
    }

    saved.experiment = Experiment::of(plan);
    if (const std::optional<qint64> started = integerOf(head->value(7)))
        saved.experiment.startedAt = QDateTime::fromMSecsSinceEpoch(*started);
    QList<SweepRun>& runs = saved.experiment.runs;
    // A run without a row keeps this state. With six runs planned and rows for 0 and 1, runs 2 to
    // 5 stay NotRun.
    for (SweepRun& run : runs)
        run.state = SweepRun::State::NotRun;
    Result<QSqlQuery> rows
        = run(u"SELECT position, ended, answer, cold, first_chunk, total, stats, total_duration, "
              u"load_duration, prompt_eval_count, prompt_eval_duration, eval_count, eval_duration, "
              u"done_reason, failure_kind, failure_message, failure_english, failure_server_text, "
              u"failure_http_status FROM run WHERE experiment = ? ORDER BY position"_s,
            { id });
    if (!rows)
        return std::unexpected(rows.error());
    while (rows->next()) {
        const qint64 position = rows->value(0).toLongLong();
        const std::optional<RunEnd> end = endNamed(rows->value(1).toString());
        // The position is about to index `runs`: with six runs, 0 to 5 pass and 6 is damage. An
        // end whose name is unknown is refused as well.
        if (position < 0 || position >= runs.size() || !end)
            return damaged(u"有一次运行不属于它的计划"_s, u"a run does not fit its plan"_s);
        SweepRun& run = runs[position];
        run.state = SweepRun::State::Ended;
        run.end = *end;
        run.answer = rows->value(2).toString();
        run.cold = rows->value(3).toBool();
        run.firstChunk = realOf(rows->value(4));
        run.total = realOf(rows->value(5));
        // The flag keeps a run without statistics apart from one whose statistics came with all
        // their fields empty; the NULL columns alone would look the same.
        if (rows->value(6).toBool()) {
            ServerStats stats;
            stats.totalDuration = integerOf(rows->value(7));
            stats.loadDuration = integerOf(rows->value(8));
            stats.promptEvalCount = integerOf(rows->value(9));
            stats.promptEvalDuration = integerOf(rows->value(10));
            stats.evalCount = integerOf(rows->value(11));
            stats.evalDuration = integerOf(rows->value(12));
            if (!rows->value(13).isNull())
                stats.doneReason = rows->value(13).toString();
            run.stats = stats;
        }
        // insertRun() fills the failure columns together, so the kind being NULL stands for no
        // failure.
        if (!rows->value(14).isNull())
            run.failure = Failure::restored(StoredValue::kindNamed(rows->value(14).toString()),
                rows->value(15).toString(), rows->value(16).toString(), rows->value(17).toString(),
                rows->value(18).toInt());
    }

    Result<QSqlQuery> rounds
        = run(u"SELECT seed FROM round WHERE experiment = ? ORDER BY position"_s, { id });
    if (!rounds)
        return std::unexpected(rounds.error());
    // An SQLite integer is signed, so insertRound() stores the seed's 64 bits as a signed number
    // and this cast restores them: 18446744073709551615 is stored as -1 and comes back unchanged.
    // Pairs and votes are filled in below.
    while (rounds->next())
        saved.rounds.append({ quint64(rounds->value(0).toLongLong()), {}, {} });
    Result<QSqlQuery> pairs = run(u"SELECT round, run_a, run_b, vote FROM pair "
                                  u"WHERE experiment = ? ORDER BY round, position"_s,
        { id });
    if (!pairs)
        return std::unexpected(pairs.error());
    while (pairs->next()) {
        const qint64 round = pairs->value(0).toLongLong();
        const int a = pairs->value(1).toInt(), b = pairs->value(2).toInt();
        // `round` indexes the list just read, and `a` and `b` index the experiment's runs; all
        // three come from the file and are held to those sizes.
        if (round < 0 || round >= saved.rounds.size() || a < 0 || a >= runs.size() || b < 0
            || b >= runs.size())
            return damaged(u"有一对盲评不属于它的运行"_s, u"a blind pair does not fit its runs"_s);
        BlindRound& blind = saved.rounds[round];
        blind.pairs.append({ a, b });
        // The votes are cast in order: the first pair without one ends them.
        const std::optional<BlindVerdict> verdict = verdictNamed(pairs->value(3).toString());
        // The pair has just been added, so the sizes match only if all pairs before it have votes.
        // With votes stored for pairs 0 and 2, pair 2 finds one vote against an expected two, and
        // its vote is left out.
        if (verdict && blind.votes.size() == blind.pairs.size() - 1)
            blind.votes.append(*verdict);
    }
    return saved;
}

Result<qint64> ExperimentStore::save(const Experiment& experiment, const QList<BlindRound>& rounds,
    const QString& name, const QDateTime& saved)
{
    const SweepPlan& plan = experiment.plan;
    // One transaction for the whole experiment: a failure at any row leaves no trace of it. Each
    // call inserts a new experiment, even when the same one was saved before.
    return write([&]() -> Result<qint64> {
        Result<QSqlQuery> inserted = run(
            u"INSERT INTO experiment (name, saved, started, settings, runs_per_cell, unload_first, "
            u"unload, discard_first, question_count, model_names, variant_count, run_count, "
            u"ended_count, vote_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)"_s,
            { text(name), saved.toMSecsSinceEpoch(),
                experiment.startedAt.isValid() ? QVariant(experiment.startedAt.toMSecsSinceEpoch())
                                               : QVariant(),
                StoredValue::settingsText(plan.settings), plan.runsPerCell, plan.unloadFirst,
                plan.unload, plan.discardFirst, int(plan.questions.size()), modelNames(plan),
                int(plan.variants.size()), qlonglong(plan.runCount()) });
        if (!inserted)
            return std::unexpected(inserted.error());
        // The number SQLite gave the new row; the rows below carry it as their experiment, so this
        // insert has to come first.
        const qint64 id = inserted->lastInsertId().toLongLong();
        // The position is the index in the plan, from 0, by which load() puts the questions back
        // in order.
        for (qsizetype at = 0; at < plan.questions.size(); ++at) {
            if (Result<QSqlQuery> done
                = run(u"INSERT INTO question (experiment, position, text) VALUES (?, ?, ?)"_s,
                    { id, qlonglong(at), text(plan.questions[at]) });
                !done)
                return std::unexpected(done.error());
        }
        for (qsizetype at = 0; at < plan.models.size(); ++at) {
            const SweepModel& model = plan.models[at];
            if (Result<QSqlQuery> done
                = run(u"INSERT INTO model (experiment, position, name, server, size) "
                      u"VALUES (?, ?, ?, ?, ?)"_s,
                    { id, qlonglong(at), text(model.name), text(model.server),
                        optional(model.size) });
                !done)
                return std::unexpected(done.error());
        }
        for (qsizetype at = 0; at < plan.variants.size(); ++at) {
            const SweepVariant& variant = plan.variants[at];
            if (Result<QSqlQuery> done
                = run(u"INSERT INTO variant (experiment, position, name, settings) "
                      u"VALUES (?, ?, ?, ?)"_s,
                    { id, qlonglong(at), text(variant.name),
                        StoredValue::settingsText(variant.settings) });
                !done)
                return std::unexpected(done.error());
        }
        for (qsizetype at = 0; at < experiment.runs.size(); ++at) {
            const SweepRun& each = experiment.runs[at];
            // Skipped runs leave gaps in the positions: with runs 0 and 2 ended, rows 0 and 2 are
            // written, and load() puts them back in those places.
            if (each.state != SweepRun::State::Ended)
                continue;
            if (Result<void> done = insertRun(id, int(at), each); !done)
                return std::unexpected(done.error());
        }
        for (qsizetype at = 0; at < rounds.size(); ++at) {
            if (Result<void> done = insertRound(id, int(at), rounds[at]); !done)
                return std::unexpected(done.error());
        }
        // The row was inserted with both counts at 0. Counting before the commit keeps list() from
        // seeing an experiment whose counts do not match its rows.
        if (Result<void> counted = recount(id); !counted)
            return std::unexpected(counted.error());
        return id;
    });
}

Result<void> ExperimentStore::insertRun(qint64 id, int run, const SweepRun& ended)
{
    // Without statistics this is an empty set, whose fields are bound as NULL; the separate flag
    // column records that there were none.
    const ServerStats stats = ended.stats.value_or(ServerStats());
    // A run that did not fail holds a default Failure, and its failure columns all stay NULL.
    const bool failed = ended.failure != Failure();
    const QVariant none;
    // `this->` is needed because the parameter `run` hides the method. OR REPLACE lets a run be
    // written again: a row with the same key gives way instead of failing the insert. The message
    // is stored in both languages so that load() can restore it in either.
    Result<QSqlQuery> done = this->run(
        u"INSERT OR REPLACE INTO run (experiment, position, ended, answer, cold, first_chunk, "
        u"total, stats, total_duration, load_duration, prompt_eval_count, prompt_eval_duration, "
        u"eval_count, eval_duration, done_reason, failure_kind, failure_message, "
        u"failure_english, failure_server_text, failure_http_status) "
        u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
        { id, run, QString::fromLatin1(ended.stateName()), text(ended.answer), ended.cold,
            optional(ended.firstChunk), optional(ended.total), ended.stats.has_value(),
            optional(stats.totalDuration), optional(stats.loadDuration),
            optional(stats.promptEvalCount), optional(stats.promptEvalDuration),
            optional(stats.evalCount), optional(stats.evalDuration),
            stats.doneReason ? QVariant(*stats.doneReason) : none,
            failed ? QVariant(StoredValue::kindName(ended.failure.kind())) : none,
            failed ? text(ended.failure.message()) : none,
            failed ? text(ended.failure.message(Failure::Language::English)) : none,
            failed ? text(ended.failure.serverText()) : none,
            failed ? QVariant(ended.failure.httpStatus()) : none });
    if (!done)
        return std::unexpected(done.error());
    return {};
}

Result<void> ExperimentStore::insertRound(qint64 id, int round, const BlindRound& blind)
{
    // The cast keeps all 64 bits of the seed, though a large one is stored as a negative number.
    if (Result<QSqlQuery> done
        = run(u"INSERT INTO round (experiment, position, seed) VALUES (?, ?, ?)"_s,
            { id, round, qlonglong(blind.seed) });
        !done)
        return std::unexpected(done.error());
    for (qsizetype at = 0; at < blind.pairs.size(); ++at) {
        // Votes belong to the pairs from the front. With three pairs and one vote, pair 0 gets its
        // verdict and pairs 1 and 2 get NULL, which recount() does not count.
        const QVariant vote = at < blind.votes.size()
            ? QVariant(QString::fromLatin1(verdictName(blind.votes[at])))
            : QVariant();
        if (Result<QSqlQuery> done
            = run(u"INSERT INTO pair (experiment, round, position, run_a, run_b, vote) "
                  u"VALUES (?, ?, ?, ?, ?, ?)"_s,
                { id, round, qlonglong(at), blind.pairs[at].runA, blind.pairs[at].runB, vote });
            !done)
            return std::unexpected(done.error());
    }
    return {};
}

// Counts the rows afresh instead of adding one, so a run replaced or a vote cast anew is not
// counted twice. It must run after the change and in the same transaction.
Result<void> ExperimentStore::recount(qint64 id)
{
    Result<QSqlQuery> done
        = run(u"UPDATE experiment SET "
              u"ended_count = (SELECT count(*) FROM run WHERE experiment = ?), "
              u"vote_count = (SELECT count(*) FROM pair WHERE experiment = ? AND vote IS NOT NULL) "
              u"WHERE id = ?"_s,
            { id, id, id });
    if (!done)
        return std::unexpected(done.error());
    return {};
}

// The frame for a change to a saved experiment: check that it is there, make the change, count
// again. All three happen under one write lock, so another process cannot remove the experiment
// between the check and the change. The first failure undoes the whole.
template <typename Body> Result<void> ExperimentStore::change(qint64 id, Body body)
{
    return write([&]() -> Result<void> {
        if (Result<void> found = exists(id); !found)
            return found;
        if (Result<void> done = body(); !done)
            return done;
        return recount(id);
    });
}

Result<void> ExperimentStore::saveRun(qint64 id, int run, const SweepRun& ended)
{
    return change(id, [&] { return insertRun(id, run, ended); });
}

Result<void> ExperimentStore::saveRound(qint64 id, int round, const BlindRound& blind)
{
    return change(id, [&] { return insertRound(id, round, blind); });
}

Result<void> ExperimentStore::saveVote(qint64 id, int round, int pair, BlindVerdict verdict)
{
    // The pair's row was written with its round, so a vote is an update of it, and a second vote
    // on the same pair replaces the first. `pair` is the position within the round.
    return change(id, [&]() -> Result<void> {
        Result<QSqlQuery> done
            = run(u"UPDATE pair SET vote = ? WHERE experiment = ? AND round = ? AND position = ?"_s,
                { QString::fromLatin1(verdictName(verdict)), id, round, pair });
        if (!done)
            return std::unexpected(done.error());
        return {};
    });
}

Result<void> ExperimentStore::remove(qint64 id)
{
    // Does not go through change(): after the deletion there would be no row left to recount.
    return write([&]() -> Result<void> {
        Result<QSqlQuery> done = run(u"DELETE FROM experiment WHERE id = ?"_s, { id });
        if (!done)
            return std::unexpected(done.error());
        // The deletion itself shows whether the experiment was there, so no separate look is
        // needed; zero rows means an unknown id.
        if (done->numRowsAffected() == 0)
            return std::unexpected(missing(id));
        return {};
    });
}
