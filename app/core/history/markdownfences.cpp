#include "history/markdownfences.h"

#include <QRegularExpression>

#include <optional>

using namespace Qt::StringLiterals;

namespace MarkdownFences {

QString closed(const QString& markdown)
{
    // A backtick fence's info string holds no backtick; a tilde fence's may.
    static const QRegularExpression opening(u"^( {0,3})(`{3,}(?!.*`)|~{3,})"_s);
    struct Fence {
        QString indent;
        QString run; // the fence's backticks or tildes
    };
    std::optional<Fence> open;
    for (QStringView line : QStringView(markdown).split(u'\n')) {
        if (open) {
            // Closed by a run of the same character at least as long, at most three spaces in,
            // with nothing but blanks after it.
            qsizetype indent = 0;
            while (indent < line.size() && line[indent] == u' ')
                ++indent;
            const QStringView rest = line.sliced(indent).trimmed();
            if (indent <= 3 && !line.sliced(indent).startsWith(u'\t')
                && rest.size() >= open->run.size() && rest.count(open->run.front()) == rest.size())
                open.reset();
            continue;
        }
        if (const QRegularExpressionMatch m = opening.match(line); m.hasMatch())
            open = Fence { m.captured(1), m.captured(2) };
    }
    if (!open)
        return markdown;
    return markdown + (markdown.endsWith(u'\n') ? u""_s : u"\n"_s) + open->indent + open->run
        + u'\n';
}

} // namespace MarkdownFences
