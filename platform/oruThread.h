#pragma once
// Operating-system identity of the calling thread (Linux: gettid).
#include <cstdint>

// The kernel's id of the calling thread. Any thread; never blocks or allocates.
uint32_t oruGetCurrentThreadId();
