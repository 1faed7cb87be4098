#pragma once

#include <QString>

#include <mutex>
#include <optional>

// The newest answer of a run, between the generation thread that grows it and the GUI thread
// that shows it: the back-pressure for a window that falls behind a fast stream.
//
// The answer lives here, and the run appends each chunk to it in place. take() hands out the
// newest answer once, as a shared copy, so the answer is copied at most once per take (the run's
// next append detaches from the copy), however many chunks came in between, and nothing queues up
// while the taker is busy. append() says when the taker must be told: only when it has taken
// everything before, so that one notice is outstanding at a time.
class AnswerMailbox {
public:
    // Generation thread.
    void begin(); // a new run: the answer is empty
    // Appends `chunk`, even an empty one, which still makes a new answer to take. True when the
    // taker must be told (it has taken every answer before this one).
    bool append(const QString& chunk);
    // The run has ended: the answer is released once it has been taken, at once if it has been;
    // one not taken yet is handed on without the room that appending to it left.
    void finish();

    // GUI thread.
    // The newest answer, if there is one not taken yet.
    std::optional<QString> take();
    void clear(); // drops the answer: a cancelled run shows nothing more

private:
    std::mutex m_mutex;
    QString m_answer;
    bool m_fresh = false; // m_answer has not been taken
    bool m_told = false; // the taker has been told and has not taken yet
    bool m_finished = false;
};
