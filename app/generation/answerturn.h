#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// One answer at a time against the server, across every client that shares the turn (the main
// window's and a model sweep's): a client takes the turn before it sends its request and gives it
// back once the reply has ended. On one machine with one GPU, two answers at once would slow each
// other down and spoil the sweep's figures.
//
// A client waits on its own generation thread; the wait ends as soon as its abort flag is raised
// and wake() has been called, so a cancel never waits for another client's answer. Who asks first
// once the turn is free is not ordered.
class AnswerTurn {
public:
    // Takes the turn for `holder`; if another holds it, calls `waiting` once and waits until it is
    // given back. False, without the turn, when `aborted` is raised before or while waiting.
    bool take(const void* holder, const std::atomic<bool>& aborted,
        const std::function<void()>& waiting = {});
    // Gives the turn back, if `holder` has it.
    void give(const void* holder);
    // Any thread: a take() that waits looks at its abort flag again.
    void wake();

    bool isHeld() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    const void* m_holder = nullptr; // under m_mutex
};
