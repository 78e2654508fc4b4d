#include "oruThread.h"

#include <sys/syscall.h>
#include <unistd.h>

uint32_t oruGetCurrentThreadId()
{
    // Cached per thread: the audio thread asks for it every block.
    static thread_local uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}
