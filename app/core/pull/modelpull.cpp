/*
 * Asks the server to download a model and follows the streamed reply on the calling thread until
 * the pull succeeds or fails. Bytes go from the transfer into the splitter's buffer, come out as
 * lines, and are parsed into progress records for the listener. The first line that yields a
 * result ends the loop, as does a refused request, an overlong line, a failed read or an early end
 * of the stream. The session is the state shared with abort(), which may be called from another
 * thread.
 */
#include "pull/modelpull.h"

#include "generation/replylinesplitter.h"
#include "json/jsonfigure.h"
#include "json/jsonreader.h"
#include "net/endpointurl.h"
#include "net/httptransfer.h"
#include "settings/settings.h"

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;

namespace {

constexpr qsizetype errorReplyBytes = 64 * 1024;
constexpr std::chrono::milliseconds errorReplyWait { 500 };

QString text(const ordered_json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string()
        ? QString::fromStdString(it->get_ref<const std::string&>())
        : QString();
}

// Keeps two cases apart: a missing member is 0, while one that is present but no byte count is
// nullopt, which makes the layer's figures unknown rather than empty.
std::optional<qint64> bytes(const ordered_json& object, const char* name)
{
    const auto it = object.find(name);
    return it != object.end() ? JsonFigure::of(*it) : 0;
}

std::unexpected<Failure> failed(Failure::Kind kind, const QString& error, const QString& said = {})
{
    return std::unexpected(Failure(kind, error, said));
}

} // namespace

Result<void> ModelPull::pull(const QString& model, const Listener& listener)
{
    HttpRequest request;
    request.url = endpointUrl(server.get(), "/api/pull");
    request.method = "POST";
    request.headers = { "Content-Type: application/json" };
    request.body
        = QByteArray::fromStdString(ordered_json { { "model", model.toStdString() } }.dump());
    // No time limit: a pull of several gigabytes takes as long as it takes; a cancel ends it.
    HttpTransfer transfer(m_session, request);
    const auto aborted = [] { return failed(Failure::Kind::Cancelled, u"cancelled"_s); };
    if (const Result<void> headers = transfer.waitForHeaders(); !headers)
        return std::unexpected(headers.error());
    // An error reply is read only within the size and time limits above, since the request itself
    // has no time limit and a refusal should not hold up the caller.
    if (transfer.status() != 200) {
        const QString said
            = JsonReader::serverError(transfer.readBriefly(errorReplyBytes, errorReplyWait));
        return failed(Failure::Kind::HttpStatus,
            said.isEmpty() ? u"the server answered %1 for %2"_s.arg(
                QString::number(transfer.status()), QString::fromUtf8(request.url))
                           : said,
            said);
    }

    ReplyLineSplitter lines(maxLineLength);
    // Handles one line; a result once the pull has ended.
    const auto handle = [&](QByteArrayView line) -> std::optional<Result<void>> {
        if (line.trimmed().isEmpty())
            return std::nullopt;
        // Unparsable text becomes a null value here, so it fails the object check below just as a
        // valid array or number does.
        const ordered_json object = JsonReader::read(line.toByteArray()).value_or(ordered_json());
        if (!object.is_object())
            return failed(
                Failure::Kind::NotJson, u"the server sent a line that is not a JSON object"_s);
        // Checked before the progress is built, so the listener is not called for a line that
        // reports an error.
        if (const QString error = text(object, "error"); !error.isEmpty())
            return failed(Failure::Kind::ServerError, error, error);
        const PullProgress progress { text(object, "status"), text(object, "digest"),
            bytes(object, "total"), bytes(object, "completed") };
        listener(progress);
        // The listener has already heard this line, so the success status reaches it before the
        // pull returns.
        if (progress.status == u"success"_s)
            return Result<void>();
        return std::nullopt;
    };

    bool ended = false;
    for (;;) {
        // One read can bring several lines, so all complete ones are handled before reading again,
        // with a look at the abort before each.
        while (const auto line = lines.next()) {
            if (m_session.aborted())
                return aborted();
            // This tests whether there is a result at all, not whether it is a success: both
            // outcomes leave the loop.
            if (auto result = handle(*line))
                return *result;
        }
        // The limit is 1 << 20 bytes, which the shift by 10 turns into 1024 for the message.
        if (lines.tooLong())
            return failed(Failure::Kind::TooLarge,
                u"the server sent a line longer than %1 KiB"_s.arg(maxLineLength >> 10));
        // Looked at only after the complete lines are drained. The last line may lack its newline
        // and still carry the success or the error.
        if (ended) {
            if (const auto line = lines.last())
                if (auto result = handle(*line))
                    return *result;
            return failed(Failure::Kind::Interrupted,
                u"the server ended the pull before it reported success"_s);
        }
        if (const Result<void> read = transfer.readMore(lines.buffer(), ended); !read)
            return std::unexpected(read.error());
    }
}

void ModelPull::abort() { m_session.abort(); }

void ModelPull::clearAbort() { m_session.clearAbort(); }
