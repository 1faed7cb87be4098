#include "window/statusline.h"

#include "json/terminaltext.h"

#include <QStatusBar>

using namespace Qt::StringLiterals;

StatusLine::StatusLine(QStatusBar* bar, std::function<Timing()> timing)
    : QObject(bar)
    , m_bar(bar)
    , m_timing(std::move(timing))
{
}

void StatusLine::answerStarted() { m_queryFailureShown = m_answerShown = false; }

void StatusLine::answerShown()
{
    m_answerShown = true;
    if (!m_queryFailureShown)
        showTiming();
}

void StatusLine::answerFailed(const QString& reason)
{
    // The reason may carry the server's own text, which must not break the one line of the bar.
    m_bar->showMessage(
        u"Ollama API: "_s + QString::fromUtf8(TerminalText::escaped(reason.toUtf8())));
}

void StatusLine::stopped()
{
    // What was shown stays, with the time and rate of its last chunk; before its first chunk the
    // figures on hand are an earlier answer's.
    if (m_answerShown)
        showTiming(u" · 已停止"_s);
    else
        m_bar->showMessage(u"已停止"_s);
}

void StatusLine::restored(const QString& timing, const QString& serverFigures)
{
    m_answerShown = true;
    m_bar->showMessage(serverFigures.isEmpty() ? timing : timing + u" · "_s + serverFigures);
}

void StatusLine::queryFailed(const QString& message)
{
    m_bar->showMessage(message);
    m_queryFailureShown = true;
}

void StatusLine::notice(const QString& message) { m_bar->showMessage(message); }

void StatusLine::showTiming(const QString& suffix)
{
    const Timing timing = m_timing();
    m_bar->showMessage(
        u"耗时：%1s (%2 token/s)"_s.arg(timing.elapsed, 0, 'f', 2).arg(timing.rate, 0, 'f', 1)
        + suffix);
}
