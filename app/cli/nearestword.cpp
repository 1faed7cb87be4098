/*
 * Looks for a likely intended word in two passes: a case-folded prefix match, which wins at once,
 * then the least edit distance under a bound. distance() fills its table row by row.
 */
#include "cli/nearestword.h"

#include <QList>

#include <algorithm>

namespace {

qsizetype distance(const QString& a, const QString& b)
{
    // Three rows of the table: the one before the previous serves the transpositions.
    QList<qsizetype> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost });
            // "lsit" against "list" costs 1 through this step, where two substitutions would cost
            // 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        // After both swaps `previous` is the row just filled, and `current` is an old row to
        // overwrite.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

} // namespace

namespace NearestWord {

QString among(const QString& typed, const QStringList& words)
{
    const QString folded = typed.toCaseFolded();
    if (folded.size() >= 2) {
        for (const QString& word : words) {
            if (word.toCaseFolded().startsWith(folded))
                return word;
        }
    }
    QString nearest;
    // The bound is exclusive: four letters allow 2 edits, two letters 1, and an empty text matches
    // nothing.
    qsizetype least = std::min<qsizetype>(3, folded.size());
    for (const QString& word : words) {
        const qsizetype edits = distance(folded, word.toCaseFolded());
        if (edits < least) {
            least = edits;
            nearest = word;
        }
    }
    return nearest;
}

} // namespace NearestWord
