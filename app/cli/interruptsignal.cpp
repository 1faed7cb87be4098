#include "cli/interruptsignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's write end for the handler; lock-free, so reading it there is safe.
std::atomic<int> pressed { -1 };
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction previous;

void onInterrupt(int)
{
    const int saved = errno;
    const char press = 1;
    // A full pipe holds presses enough: the one written is then dropped.
    [[maybe_unused]] const ssize_t written = ::write(pressed.load(), &press, 1);
    errno = saved;
}

} // namespace

InterruptSignal::InterruptSignal()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read = ends[0];
    m_write = ends[1];
    pressed.store(m_write);
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Other blocking calls go on after a press; the waits that must end poll the pipe.
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGINT, &action, &previous) == 0;
}

InterruptSignal::~InterruptSignal()
{
    if (m_installed)
        ::sigaction(SIGINT, &previous, nullptr);
    pressed.store(-1);
    if (m_read >= 0) {
        ::close(m_read);
        ::close(m_write);
    }
}

int InterruptSignal::take()
{
    int presses = 0;
    char bytes[64];
    for (ssize_t got; (got = ::read(m_read, bytes, sizeof bytes)) != 0;) {
        if (got > 0)
            presses += int(got);
        else if (errno != EINTR)
            break; // EAGAIN: nothing more
    }
    return presses;
}
