/*
 * Wraps Linux's per-thread calls; naming and priority are best effort, their failures ignored.
 */
#include "oruThread.h"

#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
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
    // Linux rejects names over 15 characters outright, so they are cut first.
    char kept[16] = {};
    for (int i = 0; i < 15 && name[i] != '\0'; ++i) kept[i] = name[i];
    (void)pthread_setname_np(pthread_self(), kept);
}

void oruLowerCurrentThreadPriority(int niceValue)
{
    const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
    // -1 is also a valid nice value, so only errno reveals failure.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0 && now >= niceValue) return;
    (void)::setpriority(PRIO_PROCESS, self, niceValue);
}
