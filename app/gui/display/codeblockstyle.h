#pragma once

#include <QColor>

class QPalette;
class QTextDocument;

// How the code blocks of an answer look in a view. Qt's Markdown reader sets a code block in the
// system's fixed-width font, but gives it no background, and a fenced one lines that never break:
// a long line then needs sideways scrolling in a narrow view. Here a code block gets a background
// from the view's palette (Base tinted towards Text, so that a dark theme stays as readable as a
// light one) and wraps at the view's width like any paragraph.
//
// The Markdown view and the fresh render it is held equal to both style what they read with
// apply(), so that the two stay the same document.
class CodeBlockStyle {
public:
    explicit CodeBlockStyle(const QPalette& palette);

    QColor background() const { return m_background; }

    // Styles every code block of `doc`; other blocks stay as they are.
    void apply(QTextDocument* doc) const;

    bool operator==(const CodeBlockStyle& other) const = default;

private:
    QColor m_background;
};
