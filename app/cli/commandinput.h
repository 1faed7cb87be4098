#pragma once

#include "base/failure.h"

#include <QString>

// What the command line reads whole from standard input or from a file, and how much of each.
// A prompt may be as large as the largest reply Morvane reads, 64 MiB: sixteen times what the
// largest context (num_ctx 1,048,576 tokens, some 4 MiB of text) holds, so that no prompt a model
// could take is refused, while `yes |` is refused within a second instead of filling the memory.
// A system prompt goes into the same context: the same bound. A JSON schema is a few kilobytes;
// 4 MiB leaves room for any written by hand or generated.
namespace CommandInput {

inline constexpr qsizetype maxPromptBytes = qsizetype(64) << 20;
inline constexpr qsizetype maxSystemPromptBytes = maxPromptBytes;
inline constexpr qsizetype maxSchemaBytes = qsizetype(4) << 20;

// Each text, or why it cannot be used: Kind::TooLarge past its bound, saying what the bound is
// for; Kind::Argument for a source that cannot be read or is not UTF-8.
Result<QString> prompt(); // standard input
Result<QString> systemPrompt(const QString& path);
Result<QString> schema(const QString& path);

} // namespace CommandInput
