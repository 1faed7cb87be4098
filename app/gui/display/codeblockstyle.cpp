#include "display/codeblockstyle.h"

#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// How far a code block's background goes from the view's base colour towards its text colour:
// enough to set the block apart in either theme, little enough to leave the code its contrast.
constexpr double tint = 0.1;

QColor tinted(const QColor& base, const QColor& text)
{
    const auto mix = [](int from, int to) { return qRound(from + (to - from) * tint); };
    return QColor(mix(base.red(), text.red()), mix(base.green(), text.green()),
        mix(base.blue(), text.blue()));
}

} // namespace

CodeBlockStyle::CodeBlockStyle(const QPalette& palette)
    // The active group's colours: the style must not change, and the answer be styled again,
    // whenever the window loses or gains the focus.
    : m_background(tinted(palette.color(QPalette::Active, QPalette::Base),
        palette.color(QPalette::Active, QPalette::Text)))
{
}

void CodeBlockStyle::apply(QTextDocument* doc) const
{
    QTextCursor cursor(doc);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        // The reader marks every code block, fenced or indented, with its language (maybe none).
        if (!format.hasProperty(QTextFormat::BlockCodeLanguage))
            continue;
        if (format.background().color() == m_background
            && !format.hasProperty(QTextFormat::BlockNonBreakableLines))
            continue;
        format.setBackground(m_background);
        format.clearProperty(QTextFormat::BlockNonBreakableLines);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
}
