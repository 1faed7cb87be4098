#pragma once

// Ctrl+C for a command that goes on after it: while an instance lives, SIGINT only counts a press.
//
// The handler does nothing but what a signal handler may do (write(2) is async-signal-safe): it
// writes one byte to a pipe whose write end never blocks. It may run on any thread, in the middle
// of anything, so it touches no lock, no allocation and no library: the generation client's abort
// takes a mutex and libcurl's wakeup, and a handler that ran them on a thread that held the one
// would hang. The command reads the pipe in its own time instead, on its own thread: it polls the
// read end while it waits for input, and while an answer streams a QSocketNotifier on it wakes
// the event loop, which cancels the answer the ordinary way (Worker::cancel() raises the client's
// abort flag, wakes the transfer at once and waits for the thread).
class InterruptSignal {
public:
    InterruptSignal(); // the handler in place of the one before; one instance at a time
    ~InterruptSignal(); // the handler before again

    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    bool isValid() const { return m_installed; }
    // Readable once Ctrl+C has been pressed and not yet taken.
    int fd() const { return m_read; }
    // The presses since the last take.
    int take();

private:
    int m_read = -1;
    bool m_installed = false;
};
