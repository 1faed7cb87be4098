#include "records/modelparameters.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QStringTokenizer>

#include <algorithm>

namespace {

// Go's %q of a plain string is a JSON string; one that JSON does not read stays as it is.
QString unquoted(QStringView value)
{
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value.toString();
    const QByteArray utf8 = value.toUtf8();
    const nlohmann::json parsed = nlohmann::json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    return parsed.is_string() ? QString::fromStdString(parsed.get_ref<const std::string&>())
                              : value.toString();
}

} // namespace

namespace ModelParameters {

QHash<QString, QString> read(QStringView parameters)
{
    struct Read {
        QString values;
        qsizetype count = 0;
    };
    QHash<QString, Read> keys;
    for (QStringView line : qTokenize(parameters, u'\n')) {
        line = line.trimmed();
        const qsizetype space = std::find_if(line.cbegin(), line.cend(), [](QChar c) {
            return c.isSpace();
        }) - line.cbegin();
        if (space == 0 || space == line.size())
            continue;
        Read& key = keys[line.first(space).toString()];
        if (key.count == maxValues)
            continue;
        ++key.count;
        const QString value = unquoted(line.sliced(space).trimmed());
        // Appended in place: a new string per value would copy all the earlier ones again.
        if (key.values.isEmpty()) {
            key.values = value;
        } else {
            key.values += u'\n';
            key.values += value;
        }
    }
    QHash<QString, QString> values;
    values.reserve(keys.size());
    for (auto key = keys.cbegin(); key != keys.cend(); ++key)
        values.insert(key.key(), key->values);
    return values;
}

} // namespace ModelParameters
