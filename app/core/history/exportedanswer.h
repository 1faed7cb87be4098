#pragma once

#include <QString>

// An answer as every Markdown export writes it (the history's, the comparison's): as the window
// shows it, its thinking section rewritten ("Thinking:" and a rule that ends it, so that what the
// model wrote after "</think>" starts a line of its own), its own headings `levels` lower, so
// that they stay below the document's headings around it; a code block that the answer left open
// closed (MarkdownFences); ending with a line feed.
namespace ExportedAnswer {

QString markdown(const QString& answer, int levels);

} // namespace ExportedAnswer
