/*
 * Derives a default name from a plan's questions, empty when there are none.
 */
#include "library/savedexperiment.h"

#include "text/servertext.h"

using namespace Qt::StringLiterals;

QString SavedExperiment::defaultName(const SweepPlan& plan)
{
    if (plan.questions.isEmpty())
        return {};
    // Trimming the whole text first skips leading blank lines: "\n\nWhy?\nMore" gives "Why?".
    const QString first = plan.questions.first().trimmed();
    return ServerText::line(first.section(u'\n', 0, 0).trimmed(), nameChars);
}
