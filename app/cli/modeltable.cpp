/*
 * Filters the models by the beginning of their name and lays the rest out as rows under a header,
 * in the order given. Ages are measured against the one `now` passed in, so the rows agree with
 * each other.
 */
#include "cli/modeltable.h"

#include "query/servertime.h"
#include "text/bytesize.h"
#include "text/servertext.h"
#include "text/terminaltable.h"

using namespace Qt::StringLiterals;

namespace {

QString cell(const QString& text) { return text.isEmpty() ? u"-"_s : ServerText::line(text); }

QString modified(const QString& rfc3339, const QDateTime& now)
{
    // An entry without the time is the zero time of Go's decoder.
    if (rfc3339.isEmpty())
        return u"Never"_s;
    // A time that is present but does not parse gives "unknown", kept apart from the missing one
    // above.
    const std::optional<QDateTime> time = ServerTime::parse(rfc3339);
    return time ? ServerTime::relative(*time, now) : u"unknown"_s;
}

} // namespace

namespace ModelTable {

QString text(const QList<Tags::Model>& models, const QString& pattern, const QDateTime& now)
{
    QList<QStringList> lines { { u"NAME"_s, u"ID"_s, u"SIZE"_s, u"MODIFIED"_s } };
    for (const Tags::Model& model : models) {
        if (!model.name.startsWith(pattern, Qt::CaseInsensitive))
            continue;
        // The digest is cut before cell() sees it, so an empty one still becomes "-".
        lines.append({ cell(model.name), cell(model.digest.left(12)),
            model.remoteModel.isEmpty() ? ByteSize::text(model.size, u"unknown") : u"-"_s,
            modified(model.modifiedAt, now) });
    }
    return TerminalTable::aligned(lines);
}

} // namespace ModelTable
