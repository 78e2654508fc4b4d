// Host automation's slots on their own: a value and its scale come out as they went in, a
// newer value replaces one still waiting, the marks that save the walk, and a writer racing
// the taker never hands over an older value after a newer one.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <thread>

#include "orucAutomationSlots.h"

namespace {

TEST(orucAutomationSlots, ValueAndScaleComeOutAsTheyWentIn)
{
    struct Case {
        float value;
        bool unitScale;
    };
    const Case cases[] = {{0.0f, true}, {1.0f, true}, {0.5f, false}, {-3.25f, false}, {FLT_MAX, false}, {-0.0f, true}};
    orucAutomationSlots slots(3);
    EXPECT_EQ(slots.size(), 3u);
    for (const Case& c : cases) {
        slots.leave(2, c.value, c.unitScale, 0.25f);
        EXPECT_TRUE(slots.waiting(2));
        EXPECT_FALSE(slots.waiting(1));
        float value = 99.0f;
        bool unitScale = !c.unitScale;
        ASSERT_TRUE(slots.take(2, &value, &unitScale));
        EXPECT_EQ(std::memcmp(&value, &c.value, sizeof value), 0) << c.value;  // bit for bit, -0 included
        EXPECT_EQ(unitScale, c.unitScale);
        EXPECT_FALSE(slots.waiting(2));
        EXPECT_FALSE(slots.take(2, &value, &unitScale)) << "taken once";
        EXPECT_EQ(slots.lastUnit(2), 0.25f);
    }
}

TEST(orucAutomationSlots, NewerValueReplacesOneStillWaitingAndMarksTheWalk)
{
    orucAutomationSlots slots(4);
    EXPECT_FALSE(slots.mayHoldValues());
    slots.leave(1, 0.2f, true, 0.2f);
    slots.leave(1, 0.7f, true, 0.7f);
    EXPECT_TRUE(slots.mayHoldValues());
    EXPECT_TRUE(slots.takeAnyWaiting());
    EXPECT_FALSE(slots.takeAnyWaiting()) << "the mark is taken once";
    float value = 0.0f;
    bool unitScale = false;
    ASSERT_TRUE(slots.take(1, &value, &unitScale));
    EXPECT_EQ(value, 0.7f);
    EXPECT_EQ(slots.lastUnit(1), 0.7f);
    EXPECT_FALSE(slots.take(1, &value, &unitScale));
    slots.setLastUnit(1, 0.4f);  // a read of the module
    EXPECT_EQ(slots.lastUnit(1), 0.4f);
    EXPECT_FALSE(slots.waiting(1));
}

TEST(orucAutomationSlots, TakerNeverSeesAnOlderValueAfterANewerOne)
{
    constexpr int kValues = 200000;
    orucAutomationSlots slots(1);
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int k = 1; k <= kValues; ++k) slots.leave(0, float(k), (k & 1) != 0, 0.0f);
        done = true;
    });
    float last = 0.0f;
    int taken = 0;
    auto takeOne = [&] {
        float value = 0.0f;
        bool unitScale = false;
        if (!slots.take(0, &value, &unitScale)) return;
        ASSERT_GT(value, last);
        EXPECT_EQ(unitScale, (int(value) & 1) != 0) << "value and scale from the same write";
        last = value;
        ++taken;
    };
    while (!done.load()) takeOne();
    host.join();
    takeOne();
    EXPECT_EQ(last, float(kValues)) << "the newest value arrives";
    EXPECT_GT(taken, 0);
}

}  // namespace
