#pragma once

#include <QByteArray>
#include <QString>

// The URL of one of the server's endpoints: the address as the user gave it, and `path` (which
// begins with a slash), joined by exactly one slash. An address typed with a slash at its end
// ("http://127.0.0.1:11434/") would otherwise ask for "//api/version", which Ollama's router
// answers with 404 as a path it does not know; nothing else of the address is changed.
QByteArray endpointUrl(const QString& server, const char* path);
