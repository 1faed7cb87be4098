#pragma once

// For the ThreadSanitizer build's own definitions of a few Qt functions (the .cpp files here):
// the definition in Qt's library that one of them forwards to.

#include <QtGlobal>

#include <dlfcn.h>

template <typename Function> Function qtOwn(const char* symbol)
{
    void* own = dlsym(RTLD_NEXT, symbol);
    if (!own)
        qFatal("ThreadSanitizer build: no %s in Qt", symbol);
    return reinterpret_cast<Function>(own);
}
