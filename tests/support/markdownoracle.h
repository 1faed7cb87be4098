#pragma once

// The oracle of the incremental Markdown view: what a fresh document gives for the whole text,
// read as the view reads it (same font, style sheet and Markdown features) and with its code
// blocks styled from the view's palette.

#include "display/codeblockstyle.h"
#include "display/inertdocument.h"
#include "display/markdownupdater.h"

#include <QTextEdit>

inline QString freshMarkdownRender(const QTextEdit& view, const QString& text)
{
    InertDocument reference;
    reference.setDefaultFont(view.document()->defaultFont());
    reference.setDefaultStyleSheet(view.document()->defaultStyleSheet());
    reference.setMarkdown(text, answerMarkdownFeatures);
    CodeBlockStyle(view.palette()).apply(&reference);
    return reference.toHtml();
}
