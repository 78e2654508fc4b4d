#pragma once
// One channel of samples for block processing. The sample pointer always lies on a
// 32-byte boundary so that users may run aligned vector loads and stores over it; the
// buffer grows on demand to the longest block seen and either owns its storage or
// borrows samples that belong to someone else. Buffers are used in arrays of two, one
// per channel.
//
// Threads: a buffer belongs to one thread at a time. grow() and allocate() allocate (on
// the audio thread only when a block longer than every block before arrives); every
// other operation is allocation-free.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

template <typename T>
class orucSampleBuffer {
public:
    static constexpr std::size_t kAlignBytes = 32;   // alignment of the sample pointer
    static constexpr std::size_t kSpareSamples = 32; // every allocation holds this many more

    orucSampleBuffer() = default;
    ~orucSampleBuffer() { release(); }

    orucSampleBuffer(const orucSampleBuffer&) = delete;
    orucSampleBuffer& operator=(const orucSampleBuffer&) = delete;

    orucSampleBuffer(orucSampleBuffer&& other) noexcept { takeFrom(other); }
    orucSampleBuffer& operator=(orucSampleBuffer&& other) noexcept
    {
        if (this != &other) {
            release();
            takeFrom(other);
        }
        return *this;
    }

    // Frees owned storage; afterwards the buffer is empty and owning, ready to grow again.
    // Borrowed samples are never freed.
    void release()
    {
        if (m_bOwns) delete[] m_pStorage;
        m_pStorage = nullptr;
        m_pSamples = nullptr;
        m_iCapacity = 0;
        m_bOwns = true;
    }

    // Enlarges an owning buffer to `count` samples, keeping the samples it holds and
    // zeroing the new ones. Does nothing for a borrowed buffer or when count <= capacity.
    void grow(int count)
    {
        if (!m_bOwns || count <= m_iCapacity) return;
        unsigned char* storage = newStorage(count);
        T* samples = alignUp(storage);
        std::memset(static_cast<void*>(samples), 0, sizeof(T) * static_cast<std::size_t>(count));
        if (m_iCapacity > 0)
            std::memcpy(static_cast<void*>(samples), m_pSamples, sizeof(T) * static_cast<std::size_t>(m_iCapacity));
        delete[] m_pStorage;
        m_pStorage = storage;
        m_pSamples = samples;
        m_iCapacity = count;
        m_bOwns = true;
    }

    // Replaces the contents with fresh zeroed owned storage for `count` samples
    // (a negative count is taken as 0).
    void allocate(int count)
    {
        allocateForOverwrite(count);
        std::memset(static_cast<void*>(m_pSamples), 0, sizeof(T) * static_cast<std::size_t>(m_iCapacity));
    }

    // The same without the zeros, for a caller that writes every sample it later reads
    // (a long store is then written once, not twice).
    void allocateForOverwrite(int count)
    {
        if (count < 0) count = 0;
        if (m_bOwns) delete[] m_pStorage;
        m_pStorage = nullptr;
        m_pSamples = nullptr;
        m_iCapacity = 0;
        m_bOwns = true;  // an empty buffer owns nothing; keep the invariant if new[] throws
        unsigned char* storage = newStorage(count);
        m_pStorage = storage;
        m_pSamples = alignUp(storage);
        m_iCapacity = count;
    }

    // Points the buffer at `count` samples owned elsewhere (a negative count is taken as 0).
    // The caller keeps them alive while the buffer refers to them.
    void borrow(T* external, int count)
    {
        if (m_bOwns) delete[] m_pStorage;
        m_pStorage = nullptr;
        m_pSamples = external;
        m_iCapacity = count < 0 ? 0 : count;
        m_bOwns = false;
    }

    T* samples() const { return m_pSamples; }      // first sample; 32-byte aligned when owned
    int capacity() const { return m_iCapacity; }    // samples available from samples()
    bool owns() const { return m_bOwns; }           // true when the storage is the buffer's
    T& operator[](int i) const { return m_pSamples[i]; }

private:
    static unsigned char* newStorage(int count)
    {
        const std::size_t bytes = (static_cast<std::size_t>(count) + kSpareSamples) * sizeof(T);
        unsigned char* block = new unsigned char[bytes];
        adviseLargePages(block, bytes);
        return block;
    }
    // A long store (an impulse's partitions and input history run to tens of megabytes) asks
    // for 2 MB pages before it is first written: its first write then takes one page fault
    // per 2 MB instead of one per 4 kB, which dominates loading a long impulse.
    static void adviseLargePages(unsigned char* block, std::size_t bytes)
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
        if (bytes < 2 * kLargePage) return;
        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kLargePage - 1);
        if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // only advice
#else
        (void)block;
        (void)bytes;
#endif
    }
    static T* alignUp(unsigned char* block)
    {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t aligned = (a + (kAlignBytes - 1)) & ~static_cast<std::uintptr_t>(kAlignBytes - 1);
        return reinterpret_cast<T*>(block + (aligned - a));
    }
    void takeFrom(orucSampleBuffer& other) noexcept
    {
        m_pStorage = std::exchange(other.m_pStorage, nullptr);
        m_pSamples = std::exchange(other.m_pSamples, nullptr);
        m_iCapacity = std::exchange(other.m_iCapacity, 0);
        m_bOwns = std::exchange(other.m_bOwns, true);
    }

    unsigned char* m_pStorage = nullptr; // block from new[]; null when nothing is owned
    T* m_pSamples = nullptr;             // first sample
    int m_iCapacity = 0;                 // samples available from m_pSamples
    bool m_bOwns = true;                 // m_pStorage belongs to this buffer
};
