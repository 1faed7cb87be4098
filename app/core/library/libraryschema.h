#pragma once

#include "base/failure.h"

#include <functional>

class QString;

// The tables of the experiment library and how a database comes to hold them: one migration per
// version, each run in the transaction that then sets PRAGMA user_version to its version, so
// that a database is at one version or the next, never between. A database of a newer version
// than `version` was written by a newer Morvane and is left as it is.
namespace LibrarySchema {

// What the database's header says it is (PRAGMA application_id): Morvane's experiment library.
inline constexpr int applicationId = 0x4d6f7276; // "Morv"
inline constexpr int version = 1;

// The statements that bring a database from `from` (0: empty) to `from + 1`, for `from` below
// `version`; each runs in turn until one fails, through `run`.
Result<void> migrate(int from, const std::function<Result<void>(const QString& statement)>& run);

// Whether `tables` (the names that sqlite_master lists) are those of a library of `version`.
bool complete(const QStringList& tables);

} // namespace LibrarySchema
