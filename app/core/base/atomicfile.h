#pragma once

#include "base/failure.h"

#include <QByteArray>
#include <QString>

// A file written whole or not at all, as the window's exports write theirs: the bytes go into a
// new file in the same folder, which then takes the name in one rename, so that a reader sees the
// old file or the new one and a failure leaves the old one as it was and nothing beside it.
//
// Only a regular file or a name not yet taken is written. A rename would replace whatever else is
// there (a device such as /dev/full, a FIFO, a socket) with the file, so anything else is refused
// (Kind::NotRegularFile), and so is a link that leads to anything else or to nothing. A link to a
// regular file writes that file, in its own folder, and the link stays: what the name showed is
// what is replaced. An existing file keeps its permissions; a new one gets the umask's.
namespace AtomicFile {

Result<void> write(const QString& path, const QByteArray& bytes);

} // namespace AtomicFile
