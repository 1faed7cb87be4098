#include "cli/generatecommand.h"

#include "base/standardstream.h"
#include "generation/chatbot.h"
#include "generation/replyfault.h"
#include "json/terminaltext.h"

using namespace Qt::StringLiterals;

GenerateCommand::GenerateCommand(
    QString model, QString prompt, bool verbose, GenerationSettings settings)
    : m_model(std::move(model))
    , m_prompt(std::move(prompt))
    , m_verbose(verbose)
    , m_settings(std::move(settings))
{
}

int GenerateCommand::run()
{
    Chatbot bot;
    bot.setForTerminal(true);
    bool endsWithLineFeed = true;
    const Result<void> generated = bot.generate(
        m_model, m_prompt,
        [&](const Chatbot::Chunk& chunk) {
            if (chunk && !chunk->isEmpty()) {
                // The model's text keeps its lines; a control character that would act on the
                // terminal is written out inert.
                endsWithLineFeed = chunk->endsWith(u'\n');
                // An answer that cannot be written is not read further.
                return StandardStream::out().write(
                    TerminalText::escaped(chunk->toUtf8(), TerminalText::Form::Text));
            }
            return true;
        },
        {}, m_settings);
    if (!endsWithLineFeed)
        StandardStream::out().write("\n");
    if (StandardStream::anyFailed())
        return 1; // the command line's boundary says why

    QString reason;
    if (!generated)
        reason = generated.error().message(Failure::Language::English);
    else if (!bot.finalStats())
        reason
            = ReplyFault { ReplyFault::Reason::NoFinalLine, {} }.words(Failure::Language::English);
    if (!reason.isEmpty()) {
        StandardStream::err().write("morvane: " + TerminalText::escaped(reason.toUtf8()) + '\n');
        return 1;
    }
    if (m_verbose)
        StandardStream::err().write('\n' + bot.finalStats()->verboseText().toUtf8());
    return 0;
}
