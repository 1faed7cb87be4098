#pragma once

#include "cli/thinkingsplitter.h"

#include <QStringView>

class StandardStream;

// A streamed answer on its way to the terminal, as `ollama run` shows a thinking model's: the
// thinking section between a line "Thinking..." and a line "...done thinking." and a blank line,
// then the answer. The thinking goes to its own stream (standard error, so that standard output
// holds the answer alone), or nowhere. The model's line feeds and tabs are kept; any other control
// character is written out inert.
class TerminalAnswer {
public:
    // `thinking`: where the thinking goes; nullptr drops it.
    TerminalAnswer(StandardStream& answer, StandardStream* thinking);

    // False once a write has failed: an answer that cannot be written is not read further.
    bool write(QStringView chunk);
    // Writes what was held back and ends the last line written; false when a write failed.
    bool finish();

private:
    bool put(const ThinkingSplitter::Parts& parts);
    // Writes `text` to `stream`, `lineOpen` telling afterwards whether its last line is unended.
    static bool put(StandardStream& stream, QStringView text, bool& lineOpen);

    ThinkingSplitter m_splitter;
    StandardStream& m_answer;
    StandardStream* m_thinking;
    bool m_answerLineOpen = false;
    bool m_thinkingLineOpen = false;
};
