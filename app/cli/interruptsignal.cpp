#include "cli/interruptsignal.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's write end for the handler, or -1; lock-free, so reading it there is safe.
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

// One pipe for the process, never closed: a handler already running on another thread when the
// handler before is put back may still write to it, and a closed descriptor's number could by
// then name another file.
const std::array<int, 2>& pipeEnds()
{
    static const std::array<int, 2> ends = [] {
        std::array<int, 2> made { -1, -1 };
        if (::pipe2(made.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            made = { -1, -1 };
        return made;
    }();
    return ends;
}

} // namespace

InterruptSignal::InterruptSignal()
    : m_read(pipeEnds()[0])
{
    if (m_read < 0)
        return;
    take(); // presses of an earlier instance's time are not this one's
    pressed.store(pipeEnds()[1]);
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
