#pragma once

#include <QObject>

#include <functional>

class QStatusBar;

// The status bar's message about the answer and the queries: the time and rate of the answer
// shown, how it ended, and a failed query. A failed query's message stays until the next answer
// begins: the answer running meanwhile (a greeting from the previous server, say) does not cover
// it with its timing. Messages have no timeout and stay until the next one.
class StatusLine : public QObject {
    Q_OBJECT
public:
    // The running (or last) answer's figures, read when a timing is shown.
    struct Timing {
        double elapsed = 0; // seconds
        double rate = 0; // tokens a second
    };

    // A child of `bar`, whose message it writes.
    StatusLine(QStatusBar* bar, std::function<Timing()> timing);

    void answerStarted();
    void answerShown();
    void answerFailed(const QString& reason);
    void stopped();
    // An answer put back from the history, with the figures that it had.
    void restored(const QString& timing, const QString& serverFigures);
    void queryFailed(const QString& message);
    // A failed check of the server, with how to bring it up.
    void serverUnreachable(const QString& message);
    // The server answers again: a message that it did not goes.
    void serverAnswered();
    // The answer's model is not on the server (any more); with `selected`, the model box now
    // has that one instead.
    void modelMissing(const QString& model, const QString& selected = QString());
    // The answer asked waits for the comparison's running answer to end: one at a time.
    void waitingForTurn();
    // A message that belongs to no answer and no query.
    void notice(const QString& message);

private:
    void showTiming(const QString& suffix = QString());
    void showLine(const QString& message);

    QStatusBar* m_bar;
    std::function<Timing()> m_timing;
    bool m_queryFailureShown = false;
    bool m_answerShown = false; // the running answer (or the last one) has shown an answer
    QString m_unreachable; // the last message that the server did not answer, as shown
};
