#pragma once
// Replaces the global operator new and delete of one test program with versions that count
// allocations, so a test can show that a real-time path makes none. Include it in exactly one
// source file of the program.
#include <atomic>
#include <cstdlib>
#include <new>

namespace oruCountingAllocator {
inline std::atomic<long> g_allocations{0};
}  // namespace oruCountingAllocator

void* operator new(std::size_t size)
{
    oruCountingAllocator::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
