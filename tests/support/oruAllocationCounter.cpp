#include "oruAllocationCounter.h"
#include "oruSanitizer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

// A sanitizer's runtime owns malloc: replacing it there would hand its pointers to glibc.
#if ORU_ASAN || ORU_TSAN
#define ORU_COUNT_MALLOC 0
#else
#define ORU_COUNT_MALLOC 1
#endif

namespace {
std::atomic<long> g_allocations{0};
std::atomic<long> g_audioAllocations{0};  // of threads marked by oruAudioThreadScope
std::atomic<long> g_audioOpens{0};
std::atomic<long> g_audioWaits{0};       // contended mutexes and sleeps of marked threads
std::atomic<long> g_audioWakes{0};       // futex wakes of marked threads
std::atomic<int> g_failingNew{0};        // live oruFailingNew objects
// Whether this thread plays the audio thread now (plain thread-local data of the program:
// reading it allocates nothing, so malloc may ask).
thread_local bool t_audioThread = false;
inline void countOne()
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (t_audioThread) g_audioAllocations.fetch_add(1, std::memory_order_relaxed);
}
inline void countOpen()
{
    if (t_audioThread) g_audioOpens.fetch_add(1, std::memory_order_relaxed);
}
inline bool newFails() { return g_failingNew.load(std::memory_order_relaxed) > 0; }
}  // namespace

oruScopedAllocationCount::oruScopedAllocationCount() : m_start(g_allocations.load()) {}
long oruScopedAllocationCount::allocations() const { return g_allocations.load() - m_start; }
long oruScopedAllocationCount::total() { return g_allocations.load(); }
bool oruScopedAllocationCount::countsMalloc() { return ORU_COUNT_MALLOC != 0; }

oruAudioThreadScope::oruAudioThreadScope() { t_audioThread = true; }
oruAudioThreadScope::~oruAudioThreadScope() { t_audioThread = false; }
long oruAudioThreadScope::allocations() { return g_audioAllocations.load(); }
long oruAudioThreadScope::opens() { return g_audioOpens.load(); }
long oruAudioThreadScope::waits() { return g_audioWaits.load(); }
long oruAudioThreadScope::wakes() { return g_audioWakes.load(); }
bool oruAudioThreadScope::countsWaits() { return ORU_COUNT_MALLOC != 0; }

oruFailingNew::oruFailingNew() { g_failingNew.fetch_add(1); }
oruFailingNew::~oruFailingNew() { g_failingNew.fetch_sub(1); }

#if ORU_COUNT_MALLOC
// glibc's own entry points; every allocation of the program, new included, goes through
// the replacements below.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size)
{
    countOne();
    return __libc_malloc(size);
}
void free(void* p) { __libc_free(p); }
void* calloc(std::size_t count, std::size_t size)
{
    countOne();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size)
{
    countOne();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size)
{
    countOne();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    countOne();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    countOne();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

// new goes to malloc (counted there) or, in the sanitizer builds, is counted here.
namespace {
void* allocate(std::size_t size)
{
    if (newFails()) return nullptr;
    if (!ORU_COUNT_MALLOC) countOne();
    return std::malloc(size ? size : 1);
}
void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (newFails()) return nullptr;
    if (!ORU_COUNT_MALLOC) countOne();
    const std::size_t a = static_cast<std::size_t>(alignment) < sizeof(void*) ? sizeof(void*)
                                                                               : static_cast<std::size_t>(alignment);
    void* p = nullptr;
    return posix_memalign(&p, a, size ? size : 1) == 0 ? p : nullptr;
}
}  // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// Files opened through the C library's entry points, counted for the marked thread. The
// symbols are named by assembler labels: with 64-bit file offsets the headers rename open to
// open64, and callers built either way must be seen.
namespace {
template <const char* Name>
int forwardOpen(const char* path, int flags, va_list args)
{
    countOpen();
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    using Open = int (*)(const char*, int, ...);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, Name));
    return next(path, flags, mode);
}
template <const char* Name>
FILE* forwardFopen(const char* path, const char* mode)
{
    countOpen();
    using Fopen = FILE* (*)(const char*, const char*);
    static const Fopen next = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, Name));
    return next(path, mode);
}
constexpr char kOpen[] = "open";
constexpr char kOpen64[] = "open64";
constexpr char kFopen[] = "fopen";
constexpr char kFopen64[] = "fopen64";
}  // namespace

extern "C" int oruCountedOpen(const char* path, int flags, ...) __asm__("open");
extern "C" int oruCountedOpen64(const char* path, int flags, ...) __asm__("open64");
extern "C" FILE* oruCountedFopen(const char* path, const char* mode) __asm__("fopen");
extern "C" FILE* oruCountedFopen64(const char* path, const char* mode) __asm__("fopen64");
extern "C" int oruCountedOpen(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = forwardOpen<kOpen>(path, flags, args);
    va_end(args);
    return fd;
}
extern "C" int oruCountedOpen64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = forwardOpen<kOpen64>(path, flags, args);
    va_end(args);
    return fd;
}
extern "C" FILE* oruCountedFopen(const char* path, const char* mode) { return forwardFopen<kFopen>(path, mode); }
extern "C" FILE* oruCountedFopen64(const char* path, const char* mode) { return forwardFopen<kFopen64>(path, mode); }

#if ORU_COUNT_MALLOC
// System calls through the C library's syscall(), as the standard library's semaphores and
// atomic waits make them: a futex wake of the marked thread is counted. The six arguments
// a system call can take are passed on whatever the call had.
extern "C" long syscall(long number, ...) noexcept
{
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& value : a) value = va_arg(args, long);
    va_end(args);
    using Call = long (*)(long, ...);
    static std::atomic<Call> s_next{nullptr};
    Call next = s_next.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "syscall"));
        s_next.store(next, std::memory_order_release);
    }
    if (t_audioThread && number == SYS_futex && (static_cast<int>(a[1]) & FUTEX_CMD_MASK) == FUTEX_WAKE)
        g_audioWakes.fetch_add(1, std::memory_order_relaxed);
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// Sleeps of the marked thread: each is a wait (a lock taken by trying and sleeping between
// tries waits this way).
extern "C" int nanosleep(const timespec* duration, timespec* left)
{
    using Sleep = int (*)(const timespec*, timespec*);
    static std::atomic<Sleep> s_next{nullptr};
    Sleep next = s_next.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "nanosleep"));
        s_next.store(next, std::memory_order_release);
    }
    if (t_audioThread) g_audioWaits.fetch_add(1, std::memory_order_relaxed);
    return next(duration, left);
}
extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* left)
{
    using Sleep = int (*)(clockid_t, int, const timespec*, timespec*);
    static std::atomic<Sleep> s_next{nullptr};
    Sleep next = s_next.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "clock_nanosleep"));
        s_next.store(next, std::memory_order_release);
    }
    if (t_audioThread) g_audioWaits.fetch_add(1, std::memory_order_relaxed);
    return next(clock, flags, duration, left);
}

// Locks of the marked thread: a try first; only a mutex held by another thread counts as a
// wait before the real lock is taken.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    // Looked up without a guarded static, whose guard could itself want a mutex.
    static std::atomic<Lock> s_next{nullptr};
    Lock next = s_next.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        s_next.store(next, std::memory_order_release);
    }
    if (t_audioThread) {
        if (pthread_mutex_trylock(mutex) == 0) return 0;
        g_audioWaits.fetch_add(1, std::memory_order_relaxed);
    }
    return next(mutex);
}
#endif
