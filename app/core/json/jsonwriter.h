#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include "settings/generationsettings.h"

// The JSON texts the program writes itself: the bodies of a generate and of a chat request and the
// indented text of a model's details. All write strings with one escape set that keeps the output
// pure ASCII: every character outside U+0020..U+007E is escaped, so no encoding question can arise
// on the wire or in the editor.
namespace JsonWriter {

// One message of a chat request.
struct ChatMessage {
    enum class Role { System, User, Assistant };
    Role role = Role::User;
    QString content;
    QList<QByteArray> images {}; // base64 texts; the member only when there are some
};

// The JSON string literal of `text`, quotes included, appended to `out`.
void appendQuoted(QByteArray& out, QStringView text);

// {"model": "<model>", "prompt": "<prompt>"}: exactly these two members, ", " and ": " as the
// only whitespace. With `images` (base64 texts) a third member follows the prompt, in the same
// style: "images": ["<image>", ...]. Each setting in use follows, in the same style, in this order:
// "system", "think", "format", "options", "keep_alive"; with the default settings there are none.
QByteArray generateBody(const QString& model, const QString& prompt,
    const QList<QByteArray>& images = {}, const GenerationSettings& settings = {});

// {"model": "<model>", "messages": [{"role": "user", "content": "<content>"}, ...], "stream": true}
// in the style of the generate body, each message's "images" after its content when it has some.
// The settings follow as in the generate body, without "system": a system prompt is a message.
QByteArray chatBody(const QString& model, const QList<ChatMessage>& messages,
    const GenerationSettings& settings = {});

// `value` indented by 4 spaces per level, members in the order they were received, no final
// line break.
QString indented(const nlohmann::ordered_json& value);

} // namespace JsonWriter
