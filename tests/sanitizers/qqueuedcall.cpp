// Linked into every target of the ThreadSanitizer build (and only there): tells ThreadSanitizer
// that a queued call is delivered after it was made.
//
// A queued call (a signal to an object of another thread, or a queued invokeMethod) crosses
// threads as an event that Qt Core appends to the receiving thread's queue under a QMutex, which
// waits on a futex ThreadSanitizer cannot see. Mostly the eventfd by which Qt then wakes the
// receiving thread orders the delivery after the call anyway; but a thread that is handling
// events already (in a dialog's nested event loop, say) can take the event before it is woken,
// and what the caller wrote before the call then looks unsynchronised to the slot that reads it.
// So every signal that our code emits, and every invokeMethod it makes, releases one clock, and
// every queued call delivered to an object of one of our classes acquires it first (a plain
// QObject, such as a lambda's context, reaches Qt's own QObject::event instead). That orders more
// than Qt's queues do, which order a call only before what its receiving thread does once it has
// taken it: a write before one call and a read after the delivery of another, unrelated one are
// not reported as a race. The copies of a signal's arguments are made after the release; their
// reports are suppressed in tsan.supp (QMetaTypeForType).

#include "qtown.h"

#include <QEvent>
#include <QObject>

#include <sanitizer/tsan_interface.h>

namespace {

char queuedCalls; // the clock's address

} // namespace

void QMetaObject::activate(QObject* sender, const QMetaObject* m, int signal, void** argv)
{
    static const auto own = qtOwn<void (*)(QObject*, const QMetaObject*, int, void**)>(
        "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&queuedCalls);
    own(sender, m, signal, argv);
}

bool QMetaObject::invokeMethodImpl(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
    static const auto own
        = qtOwn<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
            "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
            "ConnectionTypeEPv");
    __tsan_release(&queuedCalls);
    return own(object, slot, type, ret);
}

bool QObject::event(QEvent* event)
{
    static const auto own = qtOwn<bool (*)(QObject*, QEvent*)>("_ZN7QObject5eventEP6QEvent");
    if (event->type() == QEvent::MetaCall)
        __tsan_acquire(&queuedCalls);
    return own(this, event);
}
