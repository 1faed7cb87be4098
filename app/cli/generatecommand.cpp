#include "cli/generatecommand.h"

#include "generation/chatbot.h"
#include "json/terminaltext.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void write(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

GenerateCommand::GenerateCommand(QString model, QString prompt, bool verbose)
    : m_model(std::move(model))
    , m_prompt(std::move(prompt))
    , m_verbose(verbose)
{
}

int GenerateCommand::run()
{
    Chatbot bot;
    bot.setForTerminal(true);
    bool endsWithLineFeed = true;
    const Result<void> generated
        = bot.generate(m_model, m_prompt, [&](const Chatbot::Chunk& chunk) {
              if (chunk && !chunk->isEmpty()) {
                  // The model's text keeps its lines; a control character that would act on the
                  // terminal is written out inert.
                  write(stdout, TerminalText::escaped(chunk->toUtf8(), TerminalText::Form::Text));
                  endsWithLineFeed = chunk->endsWith(u'\n');
              }
              return true;
          });
    if (!endsWithLineFeed)
        write(stdout, "\n");

    QString reason;
    if (!generated)
        reason = generated.error().message();
    else if (!bot.finalStats())
        reason = u"the reply ended before the server's final line: the answer may be cut short"_s;
    if (!reason.isEmpty()) {
        write(stderr, "morvane: " + TerminalText::escaped(reason.toUtf8()) + '\n');
        return 1;
    }
    if (m_verbose)
        write(stderr, '\n' + bot.finalStats()->verboseText().toUtf8());
    return 0;
}
