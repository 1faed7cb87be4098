/*
 * Turns a received reply into a typed record, or into a failure worded with the address and mostly
 * the HTTP status. The body is parsed first, then any error text from the server is noted, and
 * then the record is built. A parse failure and a build failure are worded separately, since only
 * the second can quote the server's own reason.
 */
#include "query/queryreply.h"

#include "json/jsonreader.h"
#include "records/ps.h"
#include "records/recordbuilder.h"
#include "records/show.h"
#include "records/tags.h"
#include "records/version.h"

#include <QString>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

// The reply's tree, or why there is none.
Failure unreadable(const QString& from, long status, const Failure& failure)
{
    const QString& detail = failure.message();
    switch (failure.kind()) {
    case Failure::Kind::OutOfRange:
        return failure.reworded(
            u"the reply from %1 (HTTP %2) holds a number beyond a double's range: %3"_s.arg(
                from, QString::number(status), detail));
    // The detail continues the sentence after the address here, whereas the other messages put it
    // after a colon.
    case Failure::Kind::TooDeep:
    case Failure::Kind::TooMany:
        return failure.reworded(u"the reply from %1 %2"_s.arg(from, detail));
    // Setting the abort flag stops the parse, so this is told as a cancelled query and not as a
    // malformed reply.
    case Failure::Kind::Cancelled:
        return failure.reworded(u"the query to %1 was cancelled"_s.arg(from));
    default:
        return failure.reworded(u"the reply from %1 (HTTP %2) is not JSON: %3"_s.arg(
            from, QString::number(status), detail));
    }
}

// A record that cannot be built from the reply's object.
Failure unusable(const QString& from, long status, const QString& serverError, const Failure& why)
{
    // The server's reason replaces the builder's message, but the kind of failure stays the
    // builder's. The text is also passed on its own, without the status and address.
    if (!serverError.isEmpty())
        return { why.kind(),
            u"the server answered %1 for %2: %3"_s.arg(QString::number(status), from, serverError),
            serverError };
    return why.reworded(u"the reply from %1 (HTTP %2) cannot be used: %3"_s.arg(
        from, QString::number(status), why.message()));
}

} // namespace

template <typename Record> Result<Record> QueryReply::record(const std::atomic<bool>* abort) const
{
    const QString from = QString::fromUtf8(url);
    Result<ordered_json> object = JsonReader::read(body, abort);
    if (!object)
        return std::unexpected(unreadable(from, status, object.error()));
    // Ollama reports a failure as {"error": "..."}; its text is the best reason to give.
    QString serverError;
    // A body that is valid JSON but no object gives end() on both sides, so it has no error text
    // and is left for the builder to judge.
    if (const auto error = object->is_object() ? object->find("error") : object->end();
        error != object->end() && error->is_string())
        serverError = QString::fromStdString(error->get_ref<const std::string&>());
    // The tree is moved away here, so the error text had to be copied out before. That text alone
    // does not fail the query: it is used only if the build fails.
    Result<Record> record = RecordBuilder::build<Record>(std::move(*object));
    if (!record)
        return std::unexpected(unusable(from, status, serverError, record.error()));
    return record;
}

// The template's body is visible only here, so each record type needs its own line; a new one
// without it would not link.
template Result<Version> QueryReply::record<Version>(const std::atomic<bool>*) const;
template Result<Tags> QueryReply::record<Tags>(const std::atomic<bool>*) const;
template Result<Show> QueryReply::record<Show>(const std::atomic<bool>*) const;
template Result<Ps> QueryReply::record<Ps>(const std::atomic<bool>*) const;
