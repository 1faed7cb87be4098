#pragma once

#include "base/failure.h"

#include <QString>

// Standard input read to its end as one text, as a prompt piped to the command line is: UTF-8,
// an initial byte order mark dropped. On a terminal it is read until end of input (Ctrl+D).
class StandardInput {
public:
    // The text; a failure (Kind::Argument) when it cannot be read or is not UTF-8.
    static Result<QString> readText();
};
