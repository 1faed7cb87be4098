#pragma once

#include "base/failure.h"

#include <QString>

// Why the system refused a file to be written (an errno), in the words of each language: the
// window's Chinese for the reasons a user meets (a full disk, a folder without permission or that
// does not exist), the system's own text for the rest; the command line's English is the system's
// own text.
namespace SystemError {

QString words(int error, Failure::Language language);

// A failure of `kind` worded so in both languages.
Failure failure(Failure::Kind kind, int error);

} // namespace SystemError
