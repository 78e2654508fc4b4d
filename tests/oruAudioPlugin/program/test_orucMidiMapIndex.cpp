// The parameter map looked up by MIDI message: the index answers what a walk of the whole map
// answers, in the same order, through learning, removal and renumbering, and only for the map
// it was built from.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "orucMidiMapIndex.h"

namespace {

using Targets = std::vector<std::pair<int, int>>;  // (module, parameter) in the order visited

// What a walk of the map sets for a message of type `type` with data byte `a`.
Targets walk(const orucParamMap& map, int type, int a)
{
    Targets out;
    for (const orucParamMapEntry& entry : map)
        if (entry.iMidiStatus == type && (entry.iMidiData == -1 || entry.iMidiData == a))
            out.emplace_back(entry.iModuleIndex, entry.iParameterId);
    return out;
}

Targets indexed(const orucMidiMapIndex& index, int type, int a)
{
    Targets out;
    index.forEach(type, a, [&](int module, int parameter) { out.emplace_back(module, parameter); });
    return out;
}

// Every message type and data byte a message can carry, and a few no message carries.
void expectAgrees(const orucMidiMapIndex& index, const orucParamMap& map, const char* step)
{
    for (int type = 0; type <= 0xF0; type += 0x10)
        for (int a = 0; a < 256; ++a) ASSERT_EQ(indexed(index, type, a), walk(map, type, a)) << step << " " << type << " " << a;
    for (int type : {-1, 0xB1, 0x100}) EXPECT_TRUE(indexed(index, type, 7).empty()) << step << " " << type;
}

}  // namespace

TEST(orucMidiMapIndex, AgreesWithTheWalkThroughLearningRemovalAndRenumbering)
{
    // Shared controllers, entries for any data byte between them, untied and unreachable entries.
    orucParamMap map = {
        {0, 23, 0xB0, 7},   {1, 23, 0xB0, -1}, {2, 106, 0xB0, 7},  {0, 14, -1, -1},    {-1, 28, 0xB0, 7},
        {3, 180, 0x90, 60}, {1, 50, 0xB0, 8},  {2, 51, 0xB0, -1},  {4, 52, 0xB0, 300}, {4, 53, 0xB5, 7},
        {5, 54, 0xE0, 0},   {5, 55, 0xB0, 7},  {-2, 202, 0xB0, 7}, {6, 56, 0x90, -1},  {6, 57, -5, 7},
    };
    orucMidiMapIndex index(64);
    uint64_t changes = 1;
    ASSERT_TRUE(index.rebuild(map, changes));
    expectAgrees(index, map, "built");

    // Learning: an untied entry gets a controller, a tied one another.
    auto at = [&map](size_t k) { return std::next(map.begin(), long(k)); };
    at(3)->iMidiStatus = 0xB0;
    at(3)->iMidiData = 7;
    at(0)->iMidiData = 9;
    ASSERT_TRUE(index.rebuild(map, ++changes));
    expectAgrees(index, map, "learnt");

    // Removal of a module's entries, the later indices lowered; then a module inserted at 1.
    for (auto it = map.begin(); it != map.end();) {
        if (it->iModuleIndex == 2) {
            it = map.erase(it);
            continue;
        }
        if (it->iModuleIndex > 2) --it->iModuleIndex;
        ++it;
    }
    ASSERT_TRUE(index.rebuild(map, ++changes));
    expectAgrees(index, map, "removed");
    for (orucParamMapEntry& entry : map)
        if (entry.iModuleIndex >= 1) ++entry.iModuleIndex;
    map.push_back({1, 23, 0xB0, 7});
    ASSERT_TRUE(index.rebuild(map, ++changes));
    expectAgrees(index, map, "inserted");

    map.clear();
    ASSERT_TRUE(index.rebuild(map, ++changes));
    expectAgrees(index, map, "emptied");
}

TEST(orucMidiMapIndex, AnswersOnlyForTheMapItWasBuiltFrom)
{
    orucParamMap map = {{0, 23, 0xB0, 7}, {1, 24, 0xB0, 7}};
    orucMidiMapIndex index(2);
    EXPECT_FALSE(index.answersFor(map, 0)) << "never built";
    ASSERT_TRUE(index.rebuild(map, 4));
    EXPECT_TRUE(index.answersFor(map, 4));
    EXPECT_FALSE(index.answersFor(map, 5)) << "changed since";
    map.push_back({2, 25, -1, -1});
    EXPECT_FALSE(index.answersFor(map, 4)) << "grown behind its back";

    // Untied entries take no room; a third tied one does not fit.
    ASSERT_TRUE(index.rebuild(map, 6));
    EXPECT_TRUE(index.answersFor(map, 6));
    map.back().iMidiStatus = 0xB0;
    EXPECT_FALSE(index.rebuild(map, 7));
    EXPECT_FALSE(index.answersFor(map, 7));
    EXPECT_TRUE(indexed(index, 0xB0, 7).empty()) << "an index without room answers nothing";
}

TEST(orucMidiMapIndex, EachTargetCarriesWhatItsParameterResolvedToAtTheBuild)
{
    orucParamMap map = {{0, 23, 0xB0, 7}, {1, 40, 0xB0, -1}, {2, 106, 0xB0, 7}, {3, 9, 0xB0, 8}};
    // A resolution every entry can be told by; the second build resolves anew.
    int builds = 0;
    const auto resolve = [&builds](int parameter) {
        return orucMidiMapIndex::Resolved{parameter % 5 + 10 * builds, float(parameter), float(2 * parameter)};
    };
    orucMidiMapIndex index(8);
    for (uint64_t changes : {1u, 2u}) {
        ++builds;
        ASSERT_TRUE(index.rebuild(map, changes, resolve));
        std::vector<std::pair<int, int>> visited;
        index.forEach(0xB0, 7, [&](const orucMidiMapIndex::Target& target) {
            visited.emplace_back(target.module, target.parameter);
            const orucMidiMapIndex::Resolved expected = resolve(target.parameter);
            EXPECT_EQ(target.resolved.type, expected.type) << target.parameter;
            EXPECT_EQ(target.resolved.min, expected.min) << target.parameter;
            EXPECT_EQ(target.resolved.max, expected.max) << target.parameter;
        });
        EXPECT_EQ(visited, (Targets{{0, 23}, {1, 40}, {2, 106}})) << "build " << builds;
    }
}
