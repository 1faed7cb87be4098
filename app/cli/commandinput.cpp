/*
 * Reads the command line's prompt, system prompt and schema through TextInput, each with its own
 * bound, and rewords a breach of that bound to say what it is for.
 */
#include "cli/commandinput.h"

#include "base/textinput.h"

using namespace Qt::StringLiterals;

namespace {

Result<QString> bounded(Result<QString> text, const QString& tooLarge, qsizetype maxBytes)
{
    // Other failures, such as an unreadable file, pass through unchanged. The shift gives whole
    // MiB for the message: 4194304 bytes become 4.
    if (!text && text.error().kind() == Failure::Kind::TooLarge)
        return std::unexpected(Failure(Failure::Kind::TooLarge, tooLarge.arg(maxBytes >> 20)));
    return text;
}

} // namespace

namespace CommandInput {

Result<QString> prompt()
{
    return bounded(TextInput::standardInput(maxPromptBytes),
        u"the prompt on standard input is longer than %1 MiB"_s, maxPromptBytes);
}

Result<QString> systemPrompt(const QString& path)
{
    return bounded(TextInput::file(path, maxSystemPromptBytes),
        u"a system prompt is at most %1 MiB"_s, maxSystemPromptBytes);
}

Result<QString> schema(const QString& path)
{
    return bounded(TextInput::file(path, maxSchemaBytes),
        u"a JSON schema's file is at most %1 MiB"_s, maxSchemaBytes);
}

} // namespace CommandInput
