#pragma once
// Hands the memory that the allocator keeps free back to the system, every few seconds, on a
// thread of its own while any editor of the process is open. A burst of program loads on the
// host's and the loader's threads (a busy machine lets many overlap) leaves its peak in the
// allocator's arenas, and the host's process would hold it for good. The hand-back walks
// every arena and can take tens of milliseconds: never on the editor's thread, which has to
// come back to the host within its idle.
//
// Threads: join and leave from any thread (the editor's open and close); the hand-backs run on
// the worker. The worker ends with the last leave, which waits for a hand-back under way.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace oruMemoryHandBack {

// How often the worker hands memory back while an editor is open.
inline constexpr std::chrono::milliseconds kInterval{5000};

// The size from which the allocator maps a block of its own once an editor has opened (its
// default, kept from rising with the blocks freed).
inline constexpr size_t kMappedBlock = 128 * 1024;

// An editor opens: the worker starts with the first one. `interval` is kInterval but for tests.
void join(std::chrono::milliseconds interval = kInterval);
// An editor closes: the worker stops with the last one. Nothing when no editor joined.
void leave();
// Whether the worker runs now.
bool running();
// Hand-backs made since the process started.
uint64_t handBacks();
// Blocks until more than `count` hand-backs were made, or no worker runs; answers the count
// then (tests wait for the worker's work with it).
uint64_t waitForMore(uint64_t count);

}  // namespace oruMemoryHandBack
