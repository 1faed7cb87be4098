#include "window/answerrecorder.h"

#include "generation/worker.h"
#include "settings/settings.h"

AnswerRecorder::AnswerRecorder(Worker* worker)
    : QObject(worker)
    , m_worker(worker)
{
    // started and finished come from the worker's thread, queued in order with its answers.
    connect(worker, &QThread::started, this, &AnswerRecorder::begin);
    connect(worker, &Worker::Output, this, &AnswerRecorder::shown);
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
    m_entry.model = qwen_model.get();
    m_entry.server = server.get();
    m_entry.askedAt = QDateTime::currentDateTime();
    m_shown = false;
}

void AnswerRecorder::shown(const QString& answer)
{
    m_entry.answer = answer;
    m_entry.elapsed = m_worker->elapsed.load();
    m_entry.rate = m_worker->token_in_sec.load();
    m_shown = true;
}

void AnswerRecorder::end()
{
    if (std::exchange(m_shown, false))
        Q_EMIT ended(m_entry);
}
