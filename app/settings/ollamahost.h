#pragma once

#include <QString>

#include <optional>

// The server address that Ollama's own command line and client libraries take from the
// environment variable OLLAMA_HOST: "host", "host:port" or a URL, the port 11434 and the scheme
// http where the text names none (a URL that names its scheme but no port keeps that scheme's
// own port, as Ollama's tools do). Surrounding spaces and quotes are ignored; a path is kept.
class OllamaHost {
public:
    static constexpr const char* variable = "OLLAMA_HOST";

    enum class Fault {
        None,
        Scheme, // neither http nor https
        Host, // missing, or not a host name or IP address
        Port, // not a whole number from 1 to 65535
    };

    struct Result {
        QString value; // the text as set
        QString address; // the server's base address, without a trailing "/"; empty on a fault
        Fault fault = Fault::None;
        bool ok() const { return fault == Fault::None; }
    };

    static Result parse(const QString& value);
    // nullopt when the variable is unset or empty (blank counts as empty).
    static std::optional<Result> fromEnvironment();
};
