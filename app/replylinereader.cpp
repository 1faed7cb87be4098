#include "replylinereader.h"

#include <nlohmann/json.hpp>

#include <string>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace {

// Length of the well-formed UTF-8 sequence that starts at `p` (Unicode's table of well-formed
// byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
qsizetype validSequence(const unsigned char *p, const unsigned char *end)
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
bool dropInvalidUtf8(QByteArrayView bytes, std::string &out)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = begin + bytes.size();
    const unsigned char *p = begin;
    while (p < end) {
        const qsizetype n = validSequence(p, end);
        if (n == 0)
            break;
        p += n;
    }
    if (p == end)
        return false;
    out.assign(reinterpret_cast<const char *>(begin), size_t(p - begin));
    while (p < end) {
        const qsizetype n = validSequence(p, end);
        if (n == 0) {
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char *>(p), size_t(n));
        p += n;
    }
    return true;
}

bool isSet(const json &done)
{
    switch (done.type()) {
    case json::value_t::null:
        return false;
    case json::value_t::boolean:
        return done.get<bool>();
    case json::value_t::number_integer:
        return done.get<json::number_integer_t>() != 0;
    case json::value_t::number_unsigned:
        return done.get<json::number_unsigned_t>() != 0;
    case json::value_t::number_float:
        return done.get<double>() != 0.0;
    case json::value_t::string:
        return !done.get_ref<const std::string &>().empty();
    default:
        return !done.empty(); // array or object
    }
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

ReplyLineReader::Result failure(const QString &reason)
{
    return { ReplyLineReader::Result::Kind::Failure, std::nullopt, reason };
}

} // namespace

ReplyLineReader::Result ReplyLineReader::read(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);

    std::string cleaned;
    if (dropInvalidUtf8(line, cleaned))
        line = QByteArrayView(cleaned.data(), qsizetype(cleaned.size()));

    const json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded())
        return failure(line.trimmed().isEmpty() ? u"服务器发来了空的答复行."_s
                                                : u"服务器发来的答复行不是 JSON."_s);
    if (!value.is_object())
        return failure(u"服务器发来的答复行不是 JSON 对象."_s);

    // Once the stream has begun, the server reports an error as a line of its own,
    // {"error": "..."}, with no "done" after it.
    if (const auto error = value.find("error"); error != value.end() && !error->is_null())
        return failure(error->is_string() ? fromUtf8(error->get_ref<const std::string &>())
                                          : fromUtf8(error->dump()));

    const auto response = value.find("response");
    if (response == value.end())
        return failure(u"服务器发来的答复行缺少 \"response\"."_s);
    const auto done = value.find("done");
    if (done == value.end())
        return failure(u"服务器发来的答复行缺少 \"done\"."_s);
    if (isSet(*done))
        return { Result::Kind::Done, std::nullopt, {} };

    // One line is one chunk. A line that carries both thinking and answer text (the line where
    // the model stops thinking) gives the thinking first, then the closing tag and the answer,
    // the order in which the model produced them.
    QString text;
    bool hasText = false;
    if (const auto thinking = value.find("thinking");
        thinking != value.end() && thinking->is_string()
        && !thinking->get_ref<const std::string &>().empty()) {
        if (!m_thinkingBegan) {
            text = u"<think>"_s;
            m_thinkingBegan = m_thinkingOpen = true;
        }
        text += fromUtf8(thinking->get_ref<const std::string &>());
        hasText = true;
    }
    if (response->is_string()) {
        const std::string &answer = response->get_ref<const std::string &>();
        if (m_thinkingOpen && !answer.empty()) {
            text += u"</think>"_s;
            m_thinkingOpen = false;
        }
        text += fromUtf8(answer);
        hasText = true;
    }
    if (!hasText)
        return { Result::Kind::Chunk, std::nullopt, {} };
    return { Result::Kind::Chunk, std::move(text), {} };
}
