#pragma once

#include "generation/question.h"
#include "history/historyentry.h"

#include <QObject>

class Worker;

// Follows the worker's runs and hands on each answer as it was shown when its run ended
// (finished, stopped or failed), with how it ended: the question, the model and server it went to,
// when it was asked, the figures of its last update and the server's own. A run that showed nothing
// is not handed on.
class AnswerRecorder : public QObject {
    Q_OBJECT
public:
    explicit AnswerRecorder(Worker* worker); // a child of the worker

    // The question of the run that is running, or ran last.
    const Question& question() const { return m_question; }

Q_SIGNALS:
    void ended(const HistoryEntry& entry);

private:
    void begin();
    void shown(const QString& answer);
    void failed(const QString& reason);
    void end();

    Worker* m_worker;
    Question m_question;
    HistoryEntry m_entry;
    QString m_answer; // shared with the views; the entry takes it once the run has ended
    bool m_shown = false;
    bool m_ended = false; // the run ended by itself: failed, or finished with the final line
};
