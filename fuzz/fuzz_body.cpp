// The bodies of a generate and a chat request for an arbitrary model name and prompt. The input is
// UTF-16 code units, little-endian: the first gives the length of the model name, the rest are the
// name and then the prompt; inputs with a lone surrogate are left out, since no text typed or read
// holds one. Each body is pure ASCII, reads back to exactly the model and the prompt, and is what
// the JSON library writes with every non-ASCII character escaped, in the body's fixed layout.

#include "fuzzcheck.h"
#include "json/jsonwriter.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

using nlohmann::ordered_json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    if (units.empty())
        return 0;
    const size_t split = 1 + std::min<size_t>(units[0], units.size() - 1);
    const QString model(reinterpret_cast<const QChar*>(units.data() + 1), qsizetype(split - 1));
    const QString prompt(
        reinterpret_cast<const QChar*>(units.data() + split), qsizetype(units.size() - split));
    if (!QStringView(model).isValidUtf16() || !QStringView(prompt).isValidUtf16())
        return 0;

    const QByteArray body = JsonWriter::generateBody(model, prompt);
    for (const char c : body)
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);

    const ordered_json parsed = ordered_json::parse(body.begin(), body.end(), nullptr, false);
    FUZZ_CHECK(parsed.is_object() && parsed.size() == 2);
    FUZZ_CHECK(parsed.begin().key() == "model" && std::next(parsed.begin()).key() == "prompt");
    const QByteArray modelUtf8 = model.toUtf8(), promptUtf8 = prompt.toUtf8();
    FUZZ_CHECK(parsed.at("model").get_ref<const std::string&>()
        == std::string(modelUtf8.constData(), size_t(modelUtf8.size())));
    FUZZ_CHECK(parsed.at("prompt").get_ref<const std::string&>()
        == std::string(promptUtf8.constData(), size_t(promptUtf8.size())));

    const auto ascii = [](const ordered_json& value) { return value.dump(-1, ' ', true); };
    const std::string expected = "{\"model\": " + ascii(parsed.at("model"))
        + ", \"prompt\": " + ascii(parsed.at("prompt")) + "}";
    FUZZ_CHECK(std::string(body.constData(), size_t(body.size())) == expected);

    // The same texts as a chat turn, the prompt its one message.
    const QByteArray chat
        = JsonWriter::chatBody(model, { { JsonWriter::ChatMessage::Role::User, prompt } });
    for (const char c : chat)
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
    const ordered_json turn = ordered_json::parse(chat.begin(), chat.end(), nullptr, false);
    FUZZ_CHECK(turn.is_object() && turn.size() == 3
        && turn.value("model", ordered_json()) == parsed.at("model"));
    const std::string expectedChat = "{\"model\": " + ascii(parsed.at("model"))
        + ", \"messages\": [{\"role\": \"user\", \"content\": " + ascii(parsed.at("prompt"))
        + "}], \"stream\": true}";
    FUZZ_CHECK(std::string(chat.constData(), size_t(chat.size())) == expectedChat);
    return 0;
}
