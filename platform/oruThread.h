#pragma once
// Operating-system identity of the calling thread (Linux: gettid), and its name.
#include <cstdint>

// The kernel's id of the calling thread. Any thread; never blocks or allocates.
uint32_t oruGetCurrentThreadId();

// Names the calling thread for a profiler's, a debugger's and a soak's eyes (at most 15
// characters are kept). Call once, as the thread starts; never on the audio thread.
void oruNameCurrentThread(const char* name);

// Lets the calling thread yield to the process's other threads: gives it the nice value
// `niceValue` unless it already runs at that or lower (a thread cannot take its priority back).
// For workers that do bulk work beside the host's and the editor's threads; never on the audio
// thread.
void oruLowerCurrentThreadPriority(int niceValue);
