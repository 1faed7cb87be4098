#pragma once

#include <QThreadPool>

#include <utility>

// Drops `value` on a thread of the pool instead of the calling one. A record that the server
// filled with a hundred thousand entries takes longer to free than a frame lasts; the GUI thread
// hands its last reference here and goes on.
template <class T> void releaseElsewhere(T&& value)
{
    QThreadPool::globalInstance()->start([kept = std::forward<T>(value)]() mutable { kept = {}; });
}
