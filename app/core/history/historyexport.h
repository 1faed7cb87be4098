#pragma once

#include "base/failure.h"
#include "history/historyentry.h"

#include <QList>
#include <QString>

// Answers of the history as one Markdown document under a level-1 title: a level-2 heading per
// entry with the model, the time and the figures, the settings it was asked with (when any was
// in use), the server, the question as a quote, then the
// answer as the window shows it (the thinking section rewritten, on lines of its own) with its
// own headings `answerLevels` lower, at level 3 and below, so that no answer's heading reads as
// an entry's or the title. A conversation's entry is a level-2 heading with its first time and
// how many turns it has, then each of its turns as an entry is written, under a level-3 heading
// that numbers it (a turn replaced says so), its answer's headings one level lower still.
namespace HistoryExport {

inline constexpr int answerLevels = 2;

// Each entry is its turns, oldest first (one for a question asked on its own, as
// AnswerHistory::turns() gives them); the settings of a turn are in the words of `settingsLine`.
QString markdown(const QList<QList<HistoryEntry>>& entries, SettingsLine settingsLine);
// A conversation's turns as its entry in the export writes them, below its heading.
QString turnsMarkdown(const QList<HistoryEntry>& turns, SettingsLine settingsLine);
// `text` as a block quote, line by line; an empty line stays inside the quote.
QString quoted(const QString& text);
// One answer as the export writes it (ExportedAnswer), ending with a line feed.
QString answerMarkdown(const QString& answer);

// The window's line for an export that did not happen, naming the file as `shown`: why it was
// refused, or why it could not be written.
QString notExported(const QString& shown, const Failure& failure);

} // namespace HistoryExport
