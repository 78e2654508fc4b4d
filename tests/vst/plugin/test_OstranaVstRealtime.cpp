// The plug-in's test build driven the way a host drives it, through its entry points only:
// processReplacing and effProcessEvents on an audio thread, effSetChunk, effSetSampleRate and
// effGetChunk on a host thread. On the audio thread nothing may allocate (operator new and
// malloc are both counted) and no file may be opened, from the very first block on.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruTestModules.h"
#include "oruVst2Host.h"
#include "oruVstGainProgram.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"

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

namespace {

// Counts what the calling thread allocates and opens while it plays the audio thread.
class AudioThreadScope {
public:
    AudioThreadScope() { t_audioThread = true; }
    ~AudioThreadScope() { t_audioThread = false; }
};

// A fixed event list of MIDI messages, made before the audio thread needs it.
struct MidiList {
    explicit MidiList(std::vector<std::array<unsigned char, 3>> messages)
    {
        events.resize(messages.size());
        for (size_t i = 0; i < messages.size(); ++i) {
            VstMidiEvent& e = events[i];
            std::memset(&e, 0, sizeof e);
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            for (int b = 0; b < 3; ++b) e.midiData[b] = static_cast<char>(messages[i][size_t(b)]);
        }
        storage.assign((sizeof(VstEvents) + events.size() * sizeof(VstEvent*)) / sizeof(uint64_t) + 1, 0);
        VstEvents* list = get();
        list->numEvents = static_cast<int32_t>(events.size());
        VstEvent** pointers = reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(list) + offsetof(VstEvents, events));
        for (size_t i = 0; i < events.size(); ++i) pointers[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(storage.data()); }
    std::vector<VstMidiEvent> events;
    std::vector<uint64_t> storage;  // 8-byte aligned
};

constexpr int32_t kLargestBlock = 512;
constexpr int32_t kLongest = 4097;  // longer than announced: the adapter splits it

class OstranaVstRealtime : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        oruVstUseFreshInstallDir();
        std::string error;
        s_module = oruVst2Module::load(OSTRANA_VST_TEST_SO, error).release();
        ASSERT_NE(s_module, nullptr) << error;
        s_program = new std::vector<uint8_t>(oruVstGainProgram());
    }

    OstranaVstRealtime() : host(settings()), in(2, std::vector<float>(kLongest)), out(2, std::vector<float>(kLongest))
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kLongest; ++i) in[size_t(c)][size_t(i)] = 0.5f * std::sin(0.01f * float(i + c));
    }
    static oruVst2Instance::Settings settings()
    {
        oruVst2Instance::Settings s;
        s.sampleRate = 48000.0f;
        s.blockSize = kLargestBlock;
        return s;
    }

    // processReplacing through the record's pointer, as the host's audio thread calls it.
    void block(int32_t frames)
    {
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        host.effect()->processReplacing(host.effect(), inputs, outputs, frames);
    }
    void events(MidiList& list) { host.effect()->dispatcher(host.effect(), effProcessEvents, 0, 0, list.get(), 0.0f); }

    static oruVst2Module* s_module;
    static std::vector<uint8_t>* s_program;
    oruVst2Instance host;
    std::vector<std::vector<float>> in, out;
};
oruVst2Module* OstranaVstRealtime::s_module = nullptr;
std::vector<uint8_t>* OstranaVstRealtime::s_program = nullptr;

TEST_F(OstranaVstRealtime, CountersSeeWhatTheAudioThreadDoes)
{
    AudioThreadScope audio;
    const long allocations = g_allocations.load(), opens = g_opens.load();
    delete new int(1);
    EXPECT_GE(g_allocations.load() - allocations, 1);
#if ORU_COUNTS_MALLOC
    const long before = g_allocations.load();
    std::free(std::malloc(16));  // a call the compiler may not drop: the pointer leaves through free
    EXPECT_EQ(g_allocations.load() - before, 1);
#endif
    std::FILE* file = std::fopen("/dev/null", "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(g_opens.load() - opens, 1);
}

TEST_F(OstranaVstRealtime, FromTheFirstBlockNothingAllocatesOrOpensAFile)
{
    ASSERT_TRUE(host.start(s_module->entry()));
    host.setChunk(s_program->data(), static_cast<intptr_t>(s_program->size()), true);
    MidiList controls({{0xB0, 7, 100}, {0x90, 60, 100}, {0x80, 60, 0}});
    MidiList programChange({{0xC0, 3, 0}, {0xB0, 1, 64}});

    // A host thread sets chunks and asks for them while the audio runs.
    std::atomic<bool> stop{false};
    std::thread hostThread([&] {
        while (!stop.load()) {
            host.setChunk(s_program->data(), static_cast<intptr_t>(s_program->size()), true);
            (void)host.getChunk(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    long allocations = 0, opens = 0;
    auto run = [&](auto&& body) {
        AudioThreadScope audio;
        const long a = g_allocations.load(), o = g_opens.load();
        body();
        allocations += g_allocations.load() - a;
        opens += g_opens.load() - o;
    };
    // One short block, then the largest, odd sizes, longer than announced, events between.
    run([&] { block(32); });
    run([&] { block(kLargestBlock); });
    const int32_t sizes[] = {1, 7, kLargestBlock, 4097, 64, 333, 1, kLargestBlock - 1};
    for (int round = 0; round < 200; ++round) {
        run([&] {
            if (round % 5 == 0) events(controls);
            if (round % 40 == 7) events(programChange);
            block(sizes[round % std::size(sizes)]);
        });
        if (round == 100) host.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);  // a rate switch between blocks
    }
    stop.store(true);
    hostThread.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(opens, 0);
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kLargestBlock - 1; ++i) ASSERT_TRUE(std::isfinite(out[size_t(c)][size_t(i)]));
}

}  // namespace
