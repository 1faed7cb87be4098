/*
 * Cuts each line of the text at its first whitespace into key and value, strips the value's quotes
 * where it has them, and gathers the values of one key under a single hash entry.
 */
#include "window/modelparameters.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Go's %q of a plain string is a JSON string; one that JSON does not read stays as it is.
QString unquoted(const QString& value)
{
    // A lone quote both starts and ends with one, hence the length check.
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value;
    // With exceptions off, a failed parse gives a discarded value, which is_string() rejects.
    const nlohmann::json parsed = nlohmann::json::parse(value.toStdString(), nullptr, false);
    return parsed.is_string() ? QString::fromStdString(parsed.get<std::string>()) : value;
}

} // namespace

namespace ModelParameters {

QHash<QString, QString> read(const QString& parameters)
{
    QHash<QString, QString> values;
    for (const QString& line : parameters.split(u'\n')) {
        const QString trimmed = line.trimmed();
        const qsizetype space = std::find_if(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
            return c.isSpace();
        }) - trimmed.cbegin();
        // After trimming, 0 means a blank line, the full size a key without a value.
        if (space == 0 || space == trimmed.size())
            continue;
        const QString key = trimmed.left(space);
        const QString value = unquoted(trimmed.mid(space).trimmed());
        QString& known = values[key];
        // A new key starts out empty, so its first value goes in without a leading newline.
        known = known.isEmpty() ? value : known + u'\n' + value;
    }
    return values;
}

} // namespace ModelParameters
