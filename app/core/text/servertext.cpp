#include "text/servertext.h"

#include "text/terminaltext.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QChar ellipsis = u'…';

// The first `n` UTF-16 units of `text`, one fewer where the n-th would split a surrogate pair.
QStringView head(QStringView text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (n >= text.size())
        return text;
    if (text[n - 1].isHighSurrogate() && text[n].isLowSurrogate())
        --n;
    return text.first(n);
}

QString shortened(const QString& text, qsizetype maxChars, TerminalText::Form form)
{
    // Escaping only lengthens, so no more than `maxChars` of the text can be shown: the rest is
    // never touched, however long it is.
    const QStringView taken = head(text, maxChars);
    QString shown = QString::fromUtf8(TerminalText::escaped(taken.toUtf8(), form));
    // Unicode's own line and paragraph separators break a label's line as a line feed does.
    if (form == TerminalText::Form::Line)
        shown.replace(QChar::LineSeparator, u"\\u2028"_s)
            .replace(QChar::ParagraphSeparator, u"\\u2029"_s);
    if (taken.size() == text.size() && shown.size() <= maxChars)
        return shown;
    shown.truncate(head(shown, maxChars - 1).size());
    return shown + ellipsis;
}

} // namespace

namespace ServerText {

QString line(const QString& text, qsizetype maxChars)
{
    return shortened(text, maxChars, TerminalText::Form::Line);
}

QString block(const QString& text, qsizetype maxChars)
{
    return shortened(text, maxChars, TerminalText::Form::Text);
}

} // namespace ServerText
