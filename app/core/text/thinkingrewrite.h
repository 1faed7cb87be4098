#pragma once

#include <QString>

// The text that the Markdown view shows for an answer: a reply that starts with a thinking
// section ("<think>" at its very first character) gets "Thinking:" for each "<think>" and a
// horizontal rule for each "</think>", or one rule at the end while the model is still thinking.
// Any other text is shown unchanged.
QString rewriteThinking(const QString& text);
