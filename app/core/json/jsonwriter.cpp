#include "json/jsonwriter.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace JsonWriter {

// Works on UTF-16 units, not code points: a character above U+FFFF comes out as the escapes of
// its surrogate pair without further work, and a lone surrogate (a QString may hold one) is
// escaped as the unit it is rather than replaced.
void appendQuoted(QByteArray& out, QStringView text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.append('"');
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        switch (unit) {
        case u'"':
            out.append("\\\"");
            break;
        case u'\\':
            out.append("\\\\");
            break;
        case u'\b':
            out.append("\\b");
            break;
        case u'\f':
            out.append("\\f");
            break;
        case u'\n':
            out.append("\\n");
            break;
        case u'\r':
            out.append("\\r");
            break;
        case u'\t':
            out.append("\\t");
            break;
        default:
            if (unit >= 0x20 && unit <= 0x7e) {
                out.append(char(unit));
            } else {
                const char escape[]
                    = { '\\', 'u', hexDigits[(unit >> 12) & 0xf], hexDigits[(unit >> 8) & 0xf],
                          hexDigits[(unit >> 4) & 0xf], hexDigits[unit & 0xf] };
                out.append(escape, sizeof escape);
            }
        }
    }
    out.append('"');
}

namespace {

    // Strings in the tree are meant to be UTF-8, but a tree built in code may hold anything:
    // the decoder turns every byte of an invalid sequence into U+FFFD instead of failing.
    // Stateless, so a sequence cut off at the end is replaced rather than held back; a leading
    // U+FEFF is text like any other, not a byte order mark to drop.
    void appendQuotedUtf8(QByteArray& out, const std::string& utf8)
    {
        QStringDecoder decoder(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
        appendQuoted(out, text);
    }

    // The shortest digits that read back as the same double, laid out in exponent form when the
    // decimal exponent is below -4 or at least 16 and in plain form with a fraction otherwise.
    void appendDouble(QByteArray& out, double value)
    {
        if (!std::isfinite(value)) {
            // JSON has no spelling for these, and a parsed reply cannot hold them.
            out.append("null");
            return;
        }
        std::array<char, 32> buffer;
        const auto result = std::to_chars(
            buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
        const std::string_view scientific(buffer.data(), size_t(result.ptr - buffer.data()));

        // scientific is [-]d[.ddd]e(+|-)dd[d]
        const size_t ePos = scientific.find('e');
        int exponent = 0;
        std::from_chars(scientific.data() + ePos + (scientific[ePos + 1] == '+' ? 2 : 1),
            scientific.data() + scientific.size(), exponent);
        if (exponent < -4 || exponent >= 16) {
            out.append(scientific.data(), qsizetype(scientific.size()));
            return;
        }

        std::string_view mantissa = scientific.substr(0, ePos);
        if (mantissa.front() == '-') {
            out.append('-');
            mantissa.remove_prefix(1);
        }
        std::string digits;
        for (const char c : mantissa) {
            if (c != '.')
                digits.push_back(c);
        }
        if (exponent < 0) {
            out.append("0.");
            out.append(qsizetype(-exponent - 1), '0');
            out.append(digits.data(), qsizetype(digits.size()));
            return;
        }
        const size_t integerDigits = size_t(exponent) + 1;
        if (digits.size() <= integerDigits) {
            out.append(digits.data(), qsizetype(digits.size()));
            out.append(qsizetype(integerDigits - digits.size()), '0');
            out.append(".0");
        } else {
            out.append(digits.data(), qsizetype(integerDigits));
            out.append('.');
            out.append(digits.data() + integerDigits, qsizetype(digits.size() - integerDigits));
        }
    }

    // depth < 0: all on one line, ", " between members and elements, as a request body.
    void appendIndent(QByteArray& out, int depth, bool first)
    {
        if (depth < 0) {
            if (!first)
                out.append(' ');
            return;
        }
        out.append('\n');
        out.append(qsizetype(depth) * 4, ' ');
    }

    int inner(int depth) { return depth < 0 ? depth : depth + 1; }

    void appendValue(QByteArray& out, const nlohmann::ordered_json& value, int depth)
    {
        using Type = nlohmann::ordered_json::value_t;
        switch (value.type()) {
        case Type::object: {
            if (value.empty()) {
                out.append("{}");
                return;
            }
            out.append('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first)
                    out.append(',');
                appendIndent(out, inner(depth), first);
                first = false;
                appendQuotedUtf8(out, key);
                out.append(": ");
                appendValue(out, member, inner(depth));
            }
            appendIndent(out, depth, true);
            out.append('}');
            return;
        }
        case Type::array: {
            if (value.empty()) {
                out.append("[]");
                return;
            }
            out.append('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out.append(',');
                appendIndent(out, inner(depth), first);
                first = false;
                appendValue(out, element, inner(depth));
            }
            appendIndent(out, depth, true);
            out.append(']');
            return;
        }
        case Type::string:
            appendQuotedUtf8(out, value.get_ref<const std::string&>());
            return;
        case Type::boolean:
            out.append(value.get<bool>() ? "true" : "false");
            return;
        case Type::number_integer:
            out.append(QByteArray::number(qint64(value.get<std::int64_t>())));
            return;
        case Type::number_unsigned:
            out.append(QByteArray::number(quint64(value.get<std::uint64_t>())));
            return;
        case Type::number_float:
            appendDouble(out, value.get<double>());
            return;
        case Type::null:
        case Type::binary: // never produced by parsing, so it has no form of its own
        case Type::discarded:
            out.append("null");
            return;
        }
    }

    void appendMember(QByteArray& out, const char* key, const nlohmann::ordered_json& value)
    {
        out.append(", \"").append(key).append("\": ");
        appendValue(out, value, -1);
    }

    // Base64 is ASCII without quotes or backslashes: nothing to escape.
    void appendImages(QByteArray& out, const QList<QByteArray>& images)
    {
        if (images.isEmpty())
            return;
        out.append(", \"images\": [");
        for (qsizetype i = 0; i < images.size(); ++i) {
            if (i > 0)
                out.append(", ");
            out.append('"').append(images[i]).append('"');
        }
        out.append(']');
    }

    qsizetype imagesSize(const QList<QByteArray>& images)
    {
        qsizetype size = 0;
        for (const QByteArray& image : images)
            size += image.size() + 4;
        return size;
    }

    // Each setting in use after "system" adds its member; with none, nothing.
    void appendSettings(QByteArray& out, const GenerationSettings& settings)
    {
        if (settings.think)
            out.append(*settings.think ? ", \"think\": true" : ", \"think\": false");
        if (!settings.format.is_null())
            appendMember(out, "format", settings.format);
        if (!settings.options.empty())
            appendMember(out, "options", settings.options);
        if (const nlohmann::ordered_json keepAlive = settings.keepAliveValue();
            !keepAlive.is_null())
            appendMember(out, "keep_alive", keepAlive);
    }

    const char* roleName(ChatMessage::Role role)
    {
        switch (role) {
        case ChatMessage::Role::System:
            return "system";
        case ChatMessage::Role::User:
            return "user";
        case ChatMessage::Role::Assistant:
            return "assistant";
        }
        Q_UNREACHABLE();
    }

} // namespace

QByteArray generateBody(const QString& model, const QString& prompt,
    const QList<QByteArray>& images, const GenerationSettings& settings)
{
    QByteArray body;
    body.reserve(model.size() + prompt.size() + imagesSize(images) + settings.system.size() + 48);
    body.append("{\"model\": ");
    appendQuoted(body, model);
    body.append(", \"prompt\": ");
    appendQuoted(body, prompt);
    appendImages(body, images);
    // Each setting in use adds its member; with none the body is the two members above.
    if (!settings.system.isEmpty()) {
        body.append(", \"system\": ");
        appendQuoted(body, settings.system);
    }
    appendSettings(body, settings);
    body.append('}');
    return body;
}

QByteArray chatBody(
    const QString& model, const QList<ChatMessage>& messages, const GenerationSettings& settings)
{
    qsizetype size = model.size() + 64;
    for (const ChatMessage& message : messages)
        size += message.content.size() + imagesSize(message.images) + 40;
    QByteArray body;
    body.reserve(size);
    body.append("{\"model\": ");
    appendQuoted(body, model);
    body.append(", \"messages\": [");
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (i > 0)
            body.append(", ");
        body.append("{\"role\": \"").append(roleName(messages[i].role)).append("\", \"content\": ");
        appendQuoted(body, messages[i].content);
        appendImages(body, messages[i].images);
        body.append('}');
    }
    body.append("], \"stream\": true");
    appendSettings(body, settings);
    body.append('}');
    return body;
}

QString indented(const nlohmann::ordered_json& value)
{
    QByteArray text;
    appendValue(text, value, 0);
    return QString::fromLatin1(text);
}

} // namespace JsonWriter
