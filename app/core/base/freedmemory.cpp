#include "base/freedmemory.h"

#if __has_include(<malloc.h>)
#include <malloc.h> // glibc's; it defines __GLIBC__
#endif

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
