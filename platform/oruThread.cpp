#include "oruThread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

uint32_t oruGetCurrentThreadId()
{
    // Cached per thread: the audio thread asks for it every block.
    static thread_local uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

void oruNameCurrentThread(const char* name)
{
    char kept[16] = {};
    for (int i = 0; i < 15 && name[i] != '\0'; ++i) kept[i] = name[i];
    (void)pthread_setname_np(pthread_self(), kept);
}
