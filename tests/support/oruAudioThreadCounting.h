#pragma once
// Counts what one thread, the one playing a host's audio thread, allocates and which files it
// opens: replaces operator new, and (outside sanitizer builds, whose allocator must stay)
// malloc and its kin, and the C library's open and fopen. Include in exactly one source file
// of a test or benchmark program; mark the audio thread's work with oruAudioThreadScope.
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Counted only on the thread that plays the host's audio thread.
thread_local bool t_audioThread = false;
std::atomic<long> g_allocations{0};
std::atomic<long> g_opens{0};

void countAllocation()
{
    if (t_audioThread) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void countOpen()
{
    if (t_audioThread) g_opens.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void* operator new(std::size_t size)
{
    countAllocation();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// malloc itself, for C code and for libraries that never go through operator new. The
// sanitizers bring their own allocator, which must not be replaced: there only operator new
// is counted.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
void* malloc(size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    countAllocation();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    countAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
void free(void* p) { __libc_free(p); }
}
#define ORU_COUNTS_MALLOC 1
#else
#define ORU_COUNTS_MALLOC 0
#endif

// Files opened through the C library's entry points, counted the same way. The symbols are
// named by assembler labels: with 64-bit file offsets the headers rename open to open64, and
// callers built either way must be seen.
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

// Counts what the calling thread allocates and opens while it lives.
class oruAudioThreadScope {
public:
    oruAudioThreadScope() { t_audioThread = true; }
    ~oruAudioThreadScope() { t_audioThread = false; }
    oruAudioThreadScope(const oruAudioThreadScope&) = delete;
    oruAudioThreadScope& operator=(const oruAudioThreadScope&) = delete;
};
