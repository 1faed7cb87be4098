// Linked into every target of the ThreadSanitizer build (and only there): tells ThreadSanitizer
// that a QThread that has finished is joined.
//
// Qt creates its threads detached and joins them itself, under a QMutex that waits on a futex
// ThreadSanitizer cannot see. So once wait() has returned, or isFinished() or !isRunning() has
// said that the thread is done, everything the thread did is in fact visible, yet
// ThreadSanitizer knows nothing of it and reports the destruction of what the thread used as a
// race. Here the thread releases when it emits finished(), on its own thread after run() has
// returned, and each of these calls from our code acquires once the thread is done. The calls
// from our code bind to these definitions, which forward to Qt's own; Qt's calls of its own
// functions are left as they are.

#include "qtown.h"

#include <QThread>
#include <QVariant>

#include <sanitizer/tsan_interface.h>

namespace {

void joined(const QThread* thread) { __tsan_acquire(const_cast<QThread*>(thread)); }

} // namespace

void QThread::start(Priority priority)
{
    static const auto own = qtOwn<void (*)(QThread*, Priority)>("_ZN7QThread5startENS_8PriorityE");
    static const char marker[] = "_q_threadJoinRelease";
    if (!property(marker).isValid()) {
        setProperty(marker, true);
        connect(
            this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    }
    own(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto own
        = qtOwn<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool done = own(this, deadline);
    if (done)
        joined(this);
    return done;
}

bool QThread::isFinished() const
{
    static const auto own = qtOwn<bool (*)(const QThread*)>("_ZNK7QThread10isFinishedEv");
    const bool finished = own(this);
    if (finished)
        joined(this);
    return finished;
}

bool QThread::isRunning() const
{
    static const auto own = qtOwn<bool (*)(const QThread*)>("_ZNK7QThread9isRunningEv");
    const bool running = own(this);
    if (!running)
        joined(this);
    return running;
}
