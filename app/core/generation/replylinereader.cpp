#include "generation/replylinereader.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace {

// Length of the well-formed UTF-8 sequence that starts at `p` (Unicode's table of well-formed
// byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
qsizetype validSequence(const unsigned char* p, const unsigned char* end)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xbf; // bounds of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;
    }
    return length;
}

// Drops every byte that is not part of a well-formed sequence. Returns false (and leaves `out`
// alone) when there is nothing to drop, which is the usual case.
bool dropInvalidUtf8(QByteArrayView bytes, std::string& out)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    const unsigned char* p = begin;
    while (p < end) {
        const qsizetype n = validSequence(p, end);
        if (n == 0)
            break;
        p += n;
    }
    if (p == end)
        return false;
    out.assign(reinterpret_cast<const char*>(begin), size_t(p - begin));
    while (p < end) {
        const qsizetype n = validSequence(p, end);
        if (n == 0) {
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), size_t(n));
        p += n;
    }
    return true;
}

// What a line says, as far as the answer is concerned: the top-level members that matter, and
// those of a chat line's "message". A member that occurs twice counts with its last value, as
// when the object is built.
struct LineFacts {
    struct Member {
        bool present = false;
        json::value_t type = json::value_t::null;
        bool set = false; // the member's truth: true, non-zero, non-empty
        std::string text; // its text, when it is a string
    };
    Member response, thinking, done, error, message;
    Member content, messageThinking; // in "message", when it is an object
    bool isObject = false;

    Member* member(std::string_view name)
    {
        return name == "response" ? &response
            : name == "thinking"  ? &thinking
            : name == "done"      ? &done
            : name == "error"     ? &error
            : name == "message"   ? &message
                                  : nullptr;
    }
    Member* messageMember(std::string_view name)
    {
        return name == "content" ? &content : name == "thinking" ? &messageThinking : nullptr;
    }
};

// The reading, through the JSON library's event parser: no tree is built, and the rest of the
// line (the final line's long "context" array among them) is checked and skipped.
class LineScan {
public:
    explicit LineScan(LineFacts& facts)
        : m_facts(facts)
    {
    }

    // Why the parse stopped, when it did.
    enum class Fault { Syntax, TooDeep, OutOfRange };
    Fault fault() const { return m_fault; }

    bool null() { return scalar(json::value_t::null, false); }
    bool boolean(bool value) { return scalar(json::value_t::boolean, value); }
    bool number_integer(json::number_integer_t value)
    {
        return scalar(json::value_t::number_integer, value != 0);
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        return scalar(json::value_t::number_unsigned, value != 0);
    }
    bool number_float(json::number_float_t value, const std::string&)
    {
        return scalar(json::value_t::number_float, value != 0.0);
    }
    bool string(std::string& value)
    {
        if (LineFacts::Member* target = next()) {
            target->text = std::move(value);
            return scalar(json::value_t::string, !target->text.empty(), true);
        }
        return scalar(json::value_t::string, !value.empty());
    }
    bool binary(json::binary_t&) { return scalar(json::value_t::binary, true); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool key(std::string& name)
    {
        if (m_depth == 1) {
            m_member = m_facts.member(name);
            return true;
        }
        elementAtDepth2();
        if (m_depth == 2 && m_container == &m_facts.message)
            m_inner = m_facts.messageMember(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        if (dynamic_cast<const json::out_of_range*>(&error))
            m_fault = Fault::OutOfRange;
        return false;
    }

private:
    // The member whose value comes next, if it is one that matters: at the top level, or in the
    // message.
    LineFacts::Member* next() const
    {
        return m_depth == 1 ? m_member : m_depth == 2 ? m_inner : nullptr;
    }
    bool scalar(json::value_t type, bool set, bool keepText = false)
    {
        if (LineFacts::Member* target = next()) {
            *target = { true, type, set, keepText ? std::move(target->text) : std::string() };
            m_member = m_inner = nullptr;
        }
        elementAtDepth2();
        return true;
    }
    bool open(json::value_t type)
    {
        if (m_depth == ReplyLineReader::maxDepth) {
            m_fault = Fault::TooDeep;
            return false;
        }
        elementAtDepth2();
        if (m_depth == 0) {
            m_facts.isObject = type == json::value_t::object;
        } else if (LineFacts::Member* target = next()) {
            *target = { true, type, false, {} }; // empty until an element shows up
            if (m_depth == 1) {
                m_container = target;
                if (target == &m_facts.message) // a message given again: only its own text
                    m_facts.content = m_facts.messageThinking = {};
            }
            m_member = m_inner = nullptr;
        }
        ++m_depth;
        return true;
    }
    bool close()
    {
        if (--m_depth == 1)
            m_container = nullptr;
        return true;
    }
    void elementAtDepth2()
    {
        if (m_depth == 2 && m_container)
            m_container->set = true;
    }

    LineFacts& m_facts;
    int m_depth = 0;
    Fault m_fault = Fault::Syntax;
    LineFacts::Member* m_member = nullptr; // the top-level member whose value comes next
    LineFacts::Member* m_container = nullptr; // the member whose array or object is being read
    LineFacts::Member* m_inner = nullptr; // the message's member whose value comes next
};

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A member's text, or null when its value is not a string.
const std::string* textOf(const LineFacts::Member& member)
{
    return member.type == json::value_t::string ? &member.text : nullptr;
}

ReplyLineReader::Result failure(ReplyFault::Reason reason, QString detail = {}, qsizetype bound = 0)
{
    return { ReplyLineReader::Result::Kind::Failure, std::nullopt,
        ReplyFault { reason, std::move(detail), bound }, {} };
}

} // namespace

ReplyLineReader::Result ReplyLineReader::read(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);

    std::string cleaned;
    if (dropInvalidUtf8(line, cleaned))
        line = QByteArrayView(cleaned.data(), qsizetype(cleaned.size()));

    LineFacts scan;
    LineScan events(scan);
    using Reason = ReplyFault::Reason;
    try {
        if (!json::sax_parse(line.begin(), line.end(), &events)) {
            switch (events.fault()) {
            case LineScan::Fault::TooDeep:
                return failure(Reason::TooDeep, {}, maxDepth);
            case LineScan::Fault::OutOfRange:
                return failure(Reason::OutOfRange);
            case LineScan::Fault::Syntax:
                break;
            }
            return failure(line.trimmed().isEmpty() ? Reason::EmptyLine : Reason::NotJson);
        }
    } catch (const json::exception&) {
        return failure(Reason::NotJson);
    }
    if (!scan.isObject)
        return failure(Reason::NotObject);

    // Once the stream has begun, the server reports an error as a line of its own,
    // {"error": "..."}, with no "done" after it.
    if (scan.error.present && scan.error.type != json::value_t::null) {
        if (scan.error.type == json::value_t::string)
            return failure(Reason::ServerError, fromUtf8(scan.error.text));
        // Written out again as the server sent it. dump() recurses once per level: the reading
        // above has bounded the depth.
        try {
            const json value = json::parse(line.begin(), line.end());
            return failure(Reason::ServerError, fromUtf8(value.at("error").dump()));
        } catch (const json::exception&) {
            return failure(Reason::ErrorNotReadable);
        }
    }

    // A "done" that is not a boolean counts as set unless it is null, zero, or an empty string,
    // array or object.
    const bool ends = scan.done.present && scan.done.set;
    if (m_endpoint == Endpoint::Chat) {
        const LineFacts::Member& content = scan.content;
        const LineFacts::Member& thinking = scan.messageThinking;
        if (ends) {
            const auto nonEmpty = [](const LineFacts::Member& member) {
                return member.type == json::value_t::string && !member.text.empty() ? &member.text
                                                                                    : nullptr;
            };
            return { Result::Kind::Done, chunk(nonEmpty(thinking), nonEmpty(content)), {},
                ServerStats::fromLine(line) };
        }
        if (scan.message.type != json::value_t::object)
            return failure(Reason::NoMessage);
        if (content.type != json::value_t::string)
            return failure(Reason::NoContent);
        if (!scan.done.present)
            return failure(Reason::NoDone);
        return { Result::Kind::Chunk, chunk(textOf(thinking), &content.text), {}, {} };
    }

    if (!scan.response.present)
        return failure(Reason::NoResponse);
    if (!scan.done.present)
        return failure(Reason::NoDone);
    if (ends)
        return { Result::Kind::Done, std::nullopt, {}, ServerStats::fromLine(line) };
    return { Result::Kind::Chunk, chunk(textOf(scan.thinking), textOf(scan.response)), {}, {} };
}

// One line is one chunk. A line that carries both thinking and answer text (the line where the
// model stops thinking) gives the thinking first, then the closing tag and the answer, the order
// in which the model produced them. Empty thinking is no thinking; empty answer text is a chunk.
std::optional<QString> ReplyLineReader::chunk(
    const std::string* thinking, const std::string* answer)
{
    QString text;
    bool hasText = false;
    if (thinking && !thinking->empty()) {
        if (!m_thinkingBegan) {
            text = u"<think>"_s;
            m_thinkingBegan = m_thinkingOpen = true;
        }
        text += fromUtf8(*thinking);
        hasText = true;
    }
    if (answer) {
        if (m_thinkingOpen && !answer->empty()) {
            text += u"</think>"_s;
            m_thinkingOpen = false;
        }
        text += fromUtf8(*answer);
        hasText = true;
    }
    if (!hasText)
        return std::nullopt;
    return text;
}
