// The ring that carries MIDI messages and knob values to the audio thread, on its own: arrival
// order across the ring's wrap, a full ring and the messages kept beside it, knob values
// overtaken by newer ones, entries that come during a drain, and several writers at once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <thread>
#include <vector>

#include "orucValueRing.h"

namespace {

II_miscCoreAccess* fakeModule(int k) { return reinterpret_cast<II_miscCoreAccess*>(uintptr_t(0x1000 * (k + 1))); }

orucValueRing::Entry knob(int module, uint64_t serial, int id, float value)
{
    orucValueRing::Entry entry;
    entry.module = fakeModule(module);
    entry.serial = serial;
    entry.id = id;
    entry.value = value;
    return entry;
}

TEST(orucValueRing, KeepsArrivalOrderAcrossItsWrapAndRefusesWhenFull)
{
    orucValueRing ring;
    EXPECT_FALSE(ring.mayHoldEntries());
    for (int round = 0; round < 3; ++round) {
        for (uint32_t k = 0; k < orucValueRing::kSize; ++k)
            ASSERT_TRUE(ring.postMidi(0xB0, static_cast<unsigned char>(k % 128), static_cast<unsigned char>(round)));
        EXPECT_FALSE(ring.postMidi(0xB0, 1, 2)) << "a full ring takes nothing more";
        EXPECT_TRUE(ring.mayHoldEntries());
        std::vector<int> got;
        ring.drain([&](const orucValueRing::Entry& entry, bool overtaken) {
            EXPECT_FALSE(overtaken);
            EXPECT_EQ(entry.module, nullptr);
            EXPECT_EQ(entry.bytes[0], 0xB0);
            EXPECT_EQ(entry.bytes[2], round);
            got.push_back(entry.bytes[1]);
        });
        ASSERT_EQ(got.size(), size_t(orucValueRing::kSize));
        for (uint32_t k = 0; k < orucValueRing::kSize; ++k) ASSERT_EQ(got[k], int(k % 128));
        EXPECT_FALSE(ring.mayHoldEntries());
    }
}

TEST(orucValueRing, KnobValueFollowedByANewerOneOfTheSameParameterIsOvertaken)
{
    orucValueRing ring;
    struct Case {
        orucValueRing::Entry entry;
        bool overtaken;
    };
    const Case cases[] = {
        {knob(0, 7, 1, 1.0f), true},    // module 0's id 1 comes again below
        {knob(0, 7, 2, 5.0f), false},   // another id
        {knob(0, 8, 1, 4.0f), false},   // a newer module at the same address (another serial)
        {knob(1, 7, 1, 3.0f), false},   // another module
        {{}, false},                    // a MIDI message is never passed over
        {knob(0, 7, 1, 2.0f), false},   // the newest of module 0's id 1
    };
    for (const Case& c : cases) ASSERT_TRUE(ring.post(c.entry));
    size_t k = 0;
    ring.drain([&](const orucValueRing::Entry& entry, bool overtaken) {
        ASSERT_LT(k, std::size(cases));
        EXPECT_EQ(entry.module, cases[k].entry.module) << k;
        EXPECT_EQ(entry.value, cases[k].entry.value) << k;
        EXPECT_EQ(overtaken, cases[k].overtaken) << k;
        ++k;
    });
    EXPECT_EQ(k, std::size(cases));
}

// A full ring of control values, many of one control and many of controls met once, across the
// ring's wrap and drain after drain: exactly the values a newer one of their control follows are
// passed over (what a scan of the later entries finds).
TEST(orucValueRing, AFullRingOfControlValuesPassesOverExactlyTheOvertakenOnes)
{
    orucValueRing ring;
    for (int round = 0; round < 3; ++round) {
        std::vector<orucValueRing::Entry> posted;
        for (uint32_t k = 0; k < orucValueRing::kSize; ++k) {
            const int control = k % 3 == 0 ? int(k % 5) : int(k) + 100 * round;  // a few often, the rest once
            orucValueRing::Entry entry = k % 7 == 0 ? orucValueRing::Entry{} : knob(control % 4, uint64_t(control), control, float(k));
            if (!entry.module) entry.bytes[0] = 0xB0;
            posted.push_back(entry);
            ASSERT_TRUE(ring.post(entry));
        }
        size_t k = 0;
        int passedOver = 0;
        ring.drain([&](const orucValueRing::Entry& entry, bool overtaken) {
            ASSERT_LT(k, posted.size());
            bool newer = false;
            for (size_t later = k + 1; entry.module && later < posted.size(); ++later)
                newer = newer || (posted[later].module == entry.module && posted[later].serial == entry.serial &&
                                  posted[later].id == entry.id);
            EXPECT_EQ(entry.value, posted[k].value) << round << " " << k;
            EXPECT_EQ(overtaken, newer) << round << " " << k;
            passedOver += overtaken;
            ++k;
        });
        EXPECT_EQ(k, posted.size());
        EXPECT_GT(passedOver, 100) << "the often-moved controls are passed over";
    }
}

TEST(orucValueRing, EntriesPostedDuringADrainWaitForTheNext)
{
    orucValueRing ring;
    ASSERT_TRUE(ring.postMidi(0x90, 60, 100));
    int applied = 0;
    ring.drain([&](const orucValueRing::Entry&, bool) {
        ++applied;
        EXPECT_TRUE(ring.postMidi(0x80, 60, 0));  // a setter's own post, freed slot and all
    });
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(ring.mayHoldEntries());
    std::vector<unsigned char> next;
    ring.drain([&](const orucValueRing::Entry& entry, bool) { next.push_back(entry.bytes[0]); });
    EXPECT_EQ(next, std::vector<unsigned char>{0x80});
}

// A full ring keeps what the audio thread could not post beside it: the newest message of each
// controller, after every entry of the ring, in the order of those newest messages; an even
// number of messages that set comes twice (toggles cancel), a lone note-on of velocity 0 once.
// While kept messages wait the ring takes no newer message, and afterwards it takes them again.
TEST(orucValueRing, AFullRingKeepsTheNewestMessageOfEachControllerAfterItsEntries)
{
    orucValueRing ring;
    for (uint32_t k = 0; k < orucValueRing::kSize; ++k) ASSERT_TRUE(ring.postMidi(0xB0, 1, static_cast<unsigned char>(k % 100)));
    ASSERT_FALSE(ring.postMidi(0xB0, 7, 1));
    struct Kept {
        unsigned char status, a, b;
    };
    const Kept kept[] = {
        {0xB0, 7, 10}, {0xB1, 9, 20}, {0xB0, 7, 30},   // controller 7 twice: its newest, twice
        {0x90, 60, 100}, {0x90, 60, 0},                 // a set then a release: the set, once
        {0x90, 61, 0},                                  // a release alone: once
        {0xB2, 9, 40}, {0xB0, 1, 99},                   // controller 9 twice; 1 of the ring once more
    };
    for (const Kept& k : kept) ring.keepMidi(k.status, k.a, k.b);
    EXPECT_FALSE(ring.postMidi(0xB0, 5, 5)) << "nothing overtakes what was kept";
    std::vector<std::array<int, 3>> got;
    ring.drain([&](const orucValueRing::Entry& entry, bool overtaken) {
        EXPECT_FALSE(overtaken);
        EXPECT_EQ(entry.module, nullptr);
        got.push_back({entry.bytes[0], entry.bytes[1], entry.bytes[2]});
    });
    ASSERT_EQ(got.size(), size_t(orucValueRing::kSize) + 7);
    for (uint32_t k = 0; k < orucValueRing::kSize; ++k) ASSERT_EQ(got[k], (std::array<int, 3>{0xB0, 1, int(k % 100)}));
    const std::vector<std::array<int, 3>> after(got.begin() + orucValueRing::kSize, got.end());
    const std::vector<std::array<int, 3>> expected = {{0xB0, 7, 30},  {0xB0, 7, 30},  {0x90, 60, 100}, {0x90, 61, 0},
                                                      {0xB2, 9, 40}, {0xB2, 9, 40}, {0xB0, 1, 99}};
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(ring.mayHoldEntries());
    EXPECT_TRUE(ring.postMidi(0xB0, 5, 5)) << "emptied, the ring takes messages again";
    got.clear();
    ring.drain([&](const orucValueRing::Entry& entry, bool) { got.push_back({entry.bytes[0], entry.bytes[1], entry.bytes[2]}); });
    EXPECT_EQ(got, (std::vector<std::array<int, 3>>{{0xB0, 5, 5}}));
}

TEST(orucValueRing, SeveralWritersEachArriveOnceAndInTheirOrder)
{
    constexpr int kWriters = 4, kEach = 3000;
    orucValueRing ring;
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            while (!go.load()) std::this_thread::yield();
            for (int k = 0; k < kEach; ++k)
                while (!ring.post(knob(w, 1, k, float(k)))) std::this_thread::yield();  // full: the reader catches up
            done.fetch_add(1);
        });
    std::vector<int> next(kWriters, 0);
    int total = 0;
    go = true;
    auto take = [&](const orucValueRing::Entry& entry, bool overtaken) {
        EXPECT_FALSE(overtaken);  // every id differs
        const int w = int(reinterpret_cast<uintptr_t>(entry.module) / 0x1000) - 1;
        ASSERT_GE(w, 0);
        ASSERT_LT(w, kWriters);
        EXPECT_EQ(entry.id, next[size_t(w)]) << "writer " << w;
        next[size_t(w)] = entry.id + 1;
        ++total;
    };
    while (done.load() < kWriters) ring.drain(take);
    for (std::thread& t : writers) t.join();
    ring.drain(take);
    EXPECT_EQ(total, kWriters * kEach);
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[size_t(w)], kEach);
}

}  // namespace
