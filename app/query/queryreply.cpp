/*
 * Turns the body of a server reply into a typed record, or throws OllamaApiError with a text that
 * names the reply's address. The body is parsed as JSON first, then the record's constructor takes
 * the object over; a known failure of either step is reworded here. The HTTP status decides
 * nothing: it only goes into the messages, so an error reply fails when no record can be built
 * from it.
 */
#include "query/queryreply.h"

#include "json/jsonreader.h"
#include "query/ollamaapierror.h"
#include "records/ps.h"
#include "records/recorderror.h"
#include "records/show.h"
#include "records/tags.h"
#include "records/version.h"

#include <QString>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

// The attribute lets record() end in catch blocks that return nothing.
[[noreturn]] void fail(const QString& message) { throw OllamaApiError(message.toStdString()); }

// A record that cannot be built from the reply's object.
[[noreturn]] void unusable(
    const QString& from, long status, const QString& serverError, const std::exception& e)
{
    // With status 404 and {"error": "no such model"} this reads "the server answered 404 for
    // <url>: no such model", and the exception's own text is dropped.
    if (!serverError.isEmpty())
        fail(u"the server answered %1 for %2: %3"_s.arg(status).arg(from, serverError));
    fail(u"the reply from %1 (HTTP %2) cannot be used: %3"_s.arg(from).arg(status).arg(
        QString::fromUtf8(e.what())));
}

} // namespace

template <typename Record> Record QueryReply::record(const std::atomic<bool>* abort) const
{
    const QString from = QString::fromUtf8(url);
    ordered_json object;
    try {
        object = JsonReader::read(body, abort);
    } catch (const JsonReader::Error& e) {
        const QString detail = QString::fromUtf8(e.what());
        switch (e.reason) {
        case JsonReader::Error::Reason::NotJson:
            fail(
                u"the reply from %1 (HTTP %2) is not JSON: %3"_s.arg(from).arg(status).arg(detail));
        case JsonReader::Error::Reason::OutOfRange:
            fail(u"the reply from %1 (HTTP %2) holds a number beyond a double's range: %3"_s
                     .arg(from)
                     .arg(status)
                     .arg(detail));
        // The reader's text completes this sentence, so it has to read as its predicate.
        case JsonReader::Error::Reason::TooDeep:
        case JsonReader::Error::Reason::TooMany:
            fail(u"the reply from %1 %2"_s.arg(from, detail));
        case JsonReader::Error::Reason::Aborted:
            fail(u"the query to %1 was cancelled"_s.arg(from));
        }
    }
    // Ollama reports a failure as {"error": "..."}; its text is the best reason to give.
    QString serverError;
    // Copied out before the object is moved into the record. An "error" that is not a string
    // leaves the text empty.
    if (const auto error = object.is_object() ? object.find("error") : object.end();
        error != object.end() && error->is_string())
        serverError = QString::fromStdString(error->get_ref<const std::string&>());
    try {
        return Record(std::move(object));
    } catch (const RecordError& e) {
        unusable(from, status, serverError, e);
    } catch (const ordered_json::exception& e) {
        unusable(from, status, serverError, e);
    }
}

// The template's body is visible only here, so a new record type needs its own line to link.
template Version QueryReply::record<Version>(const std::atomic<bool>*) const;
template Tags QueryReply::record<Tags>(const std::atomic<bool>*) const;
template Show QueryReply::record<Show>(const std::atomic<bool>*) const;
template Ps QueryReply::record<Ps>(const std::atomic<bool>*) const;
