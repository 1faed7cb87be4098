#pragma once

#include <QString>

// The Markdown that the answer view shows for an answer as received. An answer asked for JSON
// (a "format" of "json" or a schema) is shown, once the whole of it after any thinking section
// reads as JSON, as a code block of that JSON indented by two spaces, every member, string and
// number as the model wrote it; until then, and for any other answer, as the thinking rewrite
// gives it.
QString prepareAnswer(const QString& answer, bool askedForJson);
