// Linked into every target of the ThreadSanitizer build (and only there): tells ThreadSanitizer
// that the block of an implicitly shared QString, QByteArray or QList is freed, or grown in place,
// only once every other holder has let go of it.
//
// Each holder lets go with an atomic decrement of the block's reference count, and the one that
// sees it reach zero frees the block; a block that only one holder has left may be reallocated.
// When that last holder is Qt's own code (a QLineEdit replacing its text, say), its decrement is
// not instrumented: ThreadSanitizer sees the free but not the acquire before it, and reports it
// as racing with another thread's earlier decrement in our code (a copy of the server address on
// the API request thread, for example). Here the free and the reallocation first acquire the
// reference count (the block's first member), which every decrement released. Qt's libraries
// reach these definitions through their calls into Qt Core; Qt Core's calls of its own functions
// are left as they are.

#include "qtown.h"

#include <QArrayData>

#include <sanitizer/tsan_interface.h>

void QArrayData::deallocate(QArrayData* data, qsizetype objectSize, qsizetype alignment) noexcept
{
    static const auto own
        = qtOwn<void (*)(QArrayData*, qsizetype, qsizetype)>("_ZN10QArrayData10deallocateEPS_xx");
    if (data)
        __tsan_acquire(data);
    own(data, objectSize, alignment);
}

QPair<QArrayData*, void*> QArrayData::reallocateUnaligned(QArrayData* data, void* dataPointer,
    qsizetype objectSize, qsizetype newCapacity, AllocationOption option) noexcept
{
    static const auto own = qtOwn<QPair<QArrayData*, void*> (*)(
        QArrayData*, void*, qsizetype, qsizetype, AllocationOption)>(
        "_ZN10QArrayData19reallocateUnalignedEPS_PvxxNS_16AllocationOptionE");
    if (data)
        __tsan_acquire(data);
    return own(data, dataPointer, objectSize, newCapacity, option);
}
