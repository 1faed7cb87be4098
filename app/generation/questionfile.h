#pragma once

#include "base/failure.h"

#include <QString>
#include <QStringList>

// The questions of a file, as the comparison's "导入…" and `morvane compare --prompts` read them:
// a file whose name ends in .jsonl holds one JSON object a line, the question its "prompt"
// member (Ollama's own name, as in the files of prompts that evaluation tools keep); any other
// file is text, one question per paragraph, the paragraphs apart by blank lines. A question keeps
// its line breaks; the blank lines and spaces around it are dropped.
namespace QuestionFile {

// As large as the largest prompt the command line takes.
inline constexpr qsizetype maxBytes = qsizetype(64) << 20;

// The questions, in the file's order, or why there are none to take (Kind::Argument or
// TooLarge, in both languages): a file that cannot be read, a JSONL line without a "prompt" text
// (by its number), a file without a question.
Result<QStringList> read(const QString& path);
// The same of a file's text; `name` names the file in the messages.
Result<QStringList> parse(const QString& text, bool jsonLines, const QString& name);

} // namespace QuestionFile
