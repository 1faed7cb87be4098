#include "window/answerrecorder.h"

#include "generation/worker.h"
#include "settings/settings.h"

using namespace Qt::StringLiterals;

AnswerRecorder::AnswerRecorder(Worker* worker)
    : QObject(worker)
    , m_worker(worker)
{
    // started and finished come from the worker's thread, queued in order with its answers.
    connect(worker, &QThread::started, this, &AnswerRecorder::begin);
    connect(worker, &Worker::Output, this, &AnswerRecorder::shown);
    // How the run ended comes before its finished: a failure or the server's figures with the
    // final answer, a stop from cancel() while it ran. A run that cancel() caught just after it
    // had ended is kept as it ended.
    connect(worker, &Worker::interrupted, this,
        [this](const Failure& failure) { failed(u"回答中断: "_s + failure.message()); });
    connect(worker, &Worker::requestFailed, this,
        [this](const Failure& failure) { failed(failure.message()); });
    connect(worker, &Worker::completed, this, [this](const ServerStats& stats) {
        m_entry.ending = HistoryEntry::Ending::Finished;
        m_entry.stats = stats;
        m_ended = true;
    });
    connect(worker, &Worker::stopped, this, [this] {
        if (!m_ended)
            m_entry.ending = HistoryEntry::Ending::Stopped;
    });
    connect(worker, &QThread::finished, this, &AnswerRecorder::end);
}

void AnswerRecorder::begin()
{
    // The run has taken its question; the next cannot begin before this is handled.
    m_question = m_worker->asked();
    m_entry = HistoryEntry();
    m_entry.question
        = m_question.images.isEmpty() ? m_question.prompt : m_question.shown + m_question.prompt;
    m_entry.input = m_question.shown;
    m_entry.settings = m_question.settings;
    m_entry.model = qwen_model.get();
    m_entry.server = server.get();
    m_entry.askedAt = QDateTime::currentDateTime();
    m_answer = QString();
    m_shown = m_ended = false;
}

void AnswerRecorder::shown(const QString& answer)
{
    m_answer = answer;
    m_entry.elapsed = m_worker->elapsed.load();
    m_entry.rate = m_worker->token_in_sec.load();
    m_shown = true;
}

void AnswerRecorder::failed(const QString& reason)
{
    m_entry.ending = HistoryEntry::Ending::Failed;
    m_entry.failure = reason;
    m_ended = true;
}

void AnswerRecorder::end()
{
    if (!std::exchange(m_shown, false))
        return;
    m_entry.setAnswer(std::exchange(m_answer, QString()));
    Q_EMIT ended(m_entry);
}
