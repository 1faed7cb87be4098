#pragma once

#include "history/historyentry.h"

#include <QList>
#include <QString>

#include <optional>

// Answers of the history as one Markdown document: a heading per entry with the model, the time
// and the figures, the question as a quote, then the answer as it was received.
namespace HistoryExport {

QString markdown(const QList<HistoryEntry>& entries);

// Writes `text` as UTF-8 to `path`, whole or not at all; the reason on failure.
std::optional<QString> write(const QString& path, const QString& text);

} // namespace HistoryExport
