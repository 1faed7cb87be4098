#pragma once

#include "history/historyentry.h"

#include <QList>
#include <QString>

#include <optional>

// Answers of the history as one Markdown document under a level-1 title: a level-2 heading per
// entry with the model, the time and the figures, the settings it was asked with (when any was
// in use), the server, the question as a quote, then the
// answer as the window shows it (the thinking section rewritten, on lines of its own) with its
// own headings `answerLevels` lower, at level 3 and below, so that no answer's heading reads as
// an entry's or the title.
namespace HistoryExport {

inline constexpr int answerLevels = 2;

// The settings of an entry are in the words of `settingsLine`.
QString markdown(const QList<HistoryEntry>& entries, SettingsLine settingsLine);
// One answer as the export writes it.
QString answerMarkdown(const QString& answer);

// Writes `text` as UTF-8 to `path`, whole or not at all; the reason on failure.
std::optional<QString> write(const QString& path, const QString& text);

} // namespace HistoryExport
