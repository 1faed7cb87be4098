#include "window/statusline.h"

#include "text/servertext.h"
#include "window/modelbox.h"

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

void StatusLine::answerFailed(const QString& reason) { showLine(u"Ollama API: "_s + reason); }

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
    showLine(message);
    m_queryFailureShown = true;
}

void StatusLine::serverUnreachable(const QString& message)
{
    queryFailed(message + u" · 请确认 Ollama 正在运行（ollama serve）"_s);
    m_unreachable = m_bar->currentMessage();
}

void StatusLine::serverAnswered()
{
    if (m_unreachable.isEmpty() || m_bar->currentMessage() != m_unreachable)
        return;
    m_bar->clearMessage();
    m_queryFailureShown = false;
    m_unreachable.clear();
}

void StatusLine::modelMissing(const QString& model, const QString& selected)
{
    // Cut to what the model box shows, so that the way out stays on the line.
    const QString missing = ServerText::line(model, ModelBox::nameChars);
    if (selected.isEmpty())
        showLine(u"模型 %1 不在服务器上，可在「模型 → 拉取模型…」中拉取"_s.arg(missing));
    else
        showLine(u"模型 %1 不在服务器上，已改用 %2，可在「模型 → 拉取模型…」中拉取"_s.arg(
            missing, ServerText::line(selected, ModelBox::nameChars)));
}

void StatusLine::waitingForTurn() { m_bar->showMessage(u"等待比较中的回答结束…"_s); }

void StatusLine::notice(const QString& message) { showLine(message); }

void StatusLine::showLine(const QString& message)
{
    // A failure may carry the server's own text, of any length and with line breaks: the bar
    // has one line, and laying out megabytes on it would hold up the window for seconds.
    m_bar->showMessage(ServerText::line(message));
}

void StatusLine::showTiming(const QString& suffix)
{
    const Timing timing = m_timing();
    m_bar->showMessage(
        u"耗时：%1s (%2 token/s)"_s.arg(timing.elapsed, 0, 'f', 2).arg(timing.rate, 0, 'f', 1)
        + suffix);
}
