#pragma once

#include "base/failure.h"

#include <QString>

// A text read whole, as the command line reads a prompt from standard input or a system prompt
// or a JSON schema from a file: UTF-8, an initial byte order mark dropped, and at most `maxBytes`.
// Nothing beyond the first byte past the bound is read, so that an endless source (`yes |`,
// /dev/zero) ends there instead of filling the memory.
//
// Fails with Kind::TooLarge past the bound, for the caller to say what the bound is for, and
// with Kind::Argument when the text cannot be read or is not UTF-8, worded in both languages.
class TextInput {
public:
    // On a terminal, until end of input (Ctrl+D).
    static Result<QString> standardInput(qsizetype maxBytes);
    static Result<QString> file(const QString& path, qsizetype maxBytes);
};
