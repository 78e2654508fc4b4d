// The memory hand-back's worker: it runs while any editor is open, hands memory back on its
// own thread, and ends with the last editor, also when the editors come and go again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "oruMemoryHandBack.h"

namespace {

constexpr std::chrono::milliseconds kSoon{1};

TEST(oruMemoryHandBack, RunsWhileAnyEditorIsOpen)
{
    ASSERT_FALSE(oruMemoryHandBack::running());
    oruMemoryHandBack::leave();  // a close without an open changes nothing
    EXPECT_FALSE(oruMemoryHandBack::running());
    for (int round = 0; round < 3; ++round) {
        oruMemoryHandBack::join(kSoon);
        oruMemoryHandBack::join(kSoon);  // a second editor shares the worker
        EXPECT_TRUE(oruMemoryHandBack::running()) << round;
        const uint64_t before = oruMemoryHandBack::handBacks();
        EXPECT_GT(oruMemoryHandBack::waitForMore(before), before) << round;
        oruMemoryHandBack::leave();
        EXPECT_TRUE(oruMemoryHandBack::running()) << "one editor is still open, round " << round;
        oruMemoryHandBack::leave();
        EXPECT_FALSE(oruMemoryHandBack::running()) << round;
        // No hand-back after the last editor left.
        const uint64_t after = oruMemoryHandBack::handBacks();
        EXPECT_EQ(oruMemoryHandBack::waitForMore(after), after) << round;
    }
}

// Editors opened and closed on two threads at once (a TSan build checks the sharing): the
// worker ends with the last of them.
TEST(oruMemoryHandBack, EditorsOnTwoThreads)
{
    auto openAndClose = [] {
        for (int i = 0; i < 200; ++i) {
            oruMemoryHandBack::join(kSoon);
            oruMemoryHandBack::leave();
        }
    };
    oruMemoryHandBack::join();
    std::thread other(openAndClose);
    openAndClose();
    other.join();
    EXPECT_TRUE(oruMemoryHandBack::running()) << "the first editor is still open";
    oruMemoryHandBack::leave();
    EXPECT_FALSE(oruMemoryHandBack::running());
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Blocks that the allocator has mapped of its own and holds now.
size_t mappedBlocks()
{
    return mallinfo2().hblks;
}

// With an editor open, a big block freed does not make the next ones come from an arena:
// every load's buffers go back to the system with their free, however many loads come.
TEST(oruMemoryHandBack, BigBlocksStayMapped)
{
    oruMemoryHandBack::join();
    for (int load = 0; load < 20; ++load) {
        for (size_t size : {size_t{8} << 20, size_t{1} << 20, oruMemoryHandBack::kMappedBlock * 2}) {
            const size_t before = mappedBlocks();
            void* block = std::malloc(size);
            ASSERT_NE(block, nullptr);
            std::memset(block, load, size);
            EXPECT_EQ(mappedBlocks(), before + 1) << size << " bytes, load " << load;
            std::free(block);
        }
    }
    oruMemoryHandBack::leave();
}
#endif

}  // namespace
