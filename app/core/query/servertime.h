#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Times as Ollama writes them (RFC 3339, "modified_at", "expires_at"), and as its own command line
// prints them.
namespace ServerTime {

// The time `rfc3339` names, to the second (Ollama writes up to nine digits of fraction); nullopt
// for a text that is no such time, or one too long to be one, which is not parsed at all.
std::optional<QDateTime> parse(const QString& rfc3339);

// How long before or after `now` `time` is, as `ollama list` prints it: "Less than a second ago",
// "About a minute ago", "5 minutes ago", "About an hour ago", "3 hours ago", "4 days ago",
// "2 weeks ago", "3 months ago", "2 years ago", "2 days from now"; "Forever" more than 20 years
// ahead; "Never" for the zero time of Go (0001-01-01T00:00:00Z), which Ollama writes for a time it
// does not know.
QString relative(const QDateTime& time, const QDateTime& now);

} // namespace ServerTime
