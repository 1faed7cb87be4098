#include "library/libraryschema.h"

#include <QString>
#include <QStringList>

#include <array>
#include <span>

using namespace Qt::StringLiterals;

namespace {

// Version 1. An experiment row holds the plan's own settings and flags, and the figures that the
// list shows, kept as its runs and votes are written, so that the list reads this table alone.
// A run has a row once it has ended (completed, failed or stopped); one without a row did not
// end. A pair's vote is null until it is cast.
constexpr std::array version1 {
    uR"(CREATE TABLE experiment (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        saved INTEGER NOT NULL,
        started INTEGER,
        settings TEXT NOT NULL,
        runs_per_cell INTEGER NOT NULL,
        unload_first INTEGER NOT NULL,
        unload INTEGER NOT NULL,
        discard_first INTEGER NOT NULL,
        question_count INTEGER NOT NULL,
        model_names TEXT NOT NULL,
        variant_count INTEGER NOT NULL,
        run_count INTEGER NOT NULL,
        ended_count INTEGER NOT NULL,
        vote_count INTEGER NOT NULL))",
    uR"(CREATE TABLE question (
        experiment INTEGER NOT NULL REFERENCES experiment (id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        text TEXT NOT NULL,
        PRIMARY KEY (experiment, position)))",
    uR"(CREATE TABLE model (
        experiment INTEGER NOT NULL REFERENCES experiment (id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        name TEXT NOT NULL,
        server TEXT NOT NULL,
        size INTEGER,
        PRIMARY KEY (experiment, position)))",
    uR"(CREATE TABLE variant (
        experiment INTEGER NOT NULL REFERENCES experiment (id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        name TEXT NOT NULL,
        settings TEXT NOT NULL,
        PRIMARY KEY (experiment, position)))",
    uR"(CREATE TABLE run (
        experiment INTEGER NOT NULL REFERENCES experiment (id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        ended TEXT NOT NULL CHECK (ended IN ('completed', 'failed', 'stopped')),
        answer TEXT NOT NULL,
        cold INTEGER NOT NULL,
        first_chunk REAL,
        total REAL,
        stats INTEGER NOT NULL,
        total_duration INTEGER,
        load_duration INTEGER,
        prompt_eval_count INTEGER,
        prompt_eval_duration INTEGER,
        eval_count INTEGER,
        eval_duration INTEGER,
        done_reason TEXT,
        failure_kind TEXT,
        failure_message TEXT,
        failure_english TEXT,
        failure_server_text TEXT,
        failure_http_status INTEGER,
        PRIMARY KEY (experiment, position)))",
    uR"(CREATE TABLE round (
        experiment INTEGER NOT NULL REFERENCES experiment (id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        seed INTEGER NOT NULL,
        PRIMARY KEY (experiment, position)))",
    uR"(CREATE TABLE pair (
        experiment INTEGER NOT NULL,
        round INTEGER NOT NULL,
        position INTEGER NOT NULL,
        run_a INTEGER NOT NULL,
        run_b INTEGER NOT NULL,
        vote TEXT CHECK (vote IN ('a', 'b', 'tie', 'skip')),
        PRIMARY KEY (experiment, round, position),
        FOREIGN KEY (experiment, round) REFERENCES round (experiment, position) ON DELETE CASCADE))",
};

// migrations[v] brings version v to v + 1.
constexpr std::array<std::span<const char16_t* const>, LibrarySchema::version> migrations {
    version1,
};

} // namespace

namespace LibrarySchema {

Result<void> migrate(int from, const std::function<Result<void>(const QString& statement)>& run)
{
    for (const char16_t* statement : migrations[from]) {
        if (Result<void> done = run(QString::fromUtf16(statement)); !done)
            return done;
    }
    return {};
}

bool complete(const QStringList& tables)
{
    for (const QString& table : { u"experiment"_s, u"question"_s, u"model"_s, u"variant"_s,
             u"run"_s, u"round"_s, u"pair"_s }) {
        if (!tables.contains(table))
            return false;
    }
    return true;
}

} // namespace LibrarySchema
