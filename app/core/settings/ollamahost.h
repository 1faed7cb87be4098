#pragma once

#include "base/failure.h"

#include <QString>

#include <optional>

// The server address that Ollama's own command line and client libraries take from the
// environment variable OLLAMA_HOST: "host", "host:port" or a URL, the port 11434 and the scheme
// http where the text names none (a URL that names its scheme but no port keeps that scheme's
// own port, as Ollama's tools do). Surrounding spaces and quotes are ignored; a path is kept.
class OllamaHost {
public:
    static constexpr const char* variable = "OLLAMA_HOST";

    // The server's base address, without a trailing "/"; or why `value` names none: BadScheme
    // (neither http nor https), UserInfo (a user name or password, "user:pass@host"), BadHost
    // (missing, or not a host name or IP address) or BadPort (not a whole number from 1 to 65535).
    static Result<QString> parse(const QString& value);
    // `value` as it may be shown: a password in it replaced by "***" ("user:***@host"), and all
    // that could be one where the value is malformed.
    static QString masked(const QString& value);
    // The variable's text as set, for parse() and for the messages that quote it; nullopt when
    // the variable is unset or empty (blank counts as empty).
    static std::optional<QString> fromEnvironment();
};
