// What the module panel's drag and menu decide, against the real engine with the test module
// types: grab margins and the delete distance, the drop table (the engine's moveModule gives
// the chain order), the chooser's list once the chain holds a splitter, and its first category.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "oruChainTestEngine.h"
#include "oruModulePanelEdits.h"

namespace {

using Engine = oruChainTestEngine<float, 0>;
using Kind = oruDropTarget::Kind;

TEST(ModulePanelEdits, GrabMarginsAndDeleteDistance)
{
    for (int x : {0, 31, 719, 749}) EXPECT_TRUE(oruIsGrabMargin(x)) << x;
    for (int x : {32, 400, 718}) EXPECT_FALSE(oruIsGrabMargin(x)) << x;
    EXPECT_TRUE(oruIsDeleteDistance(-11, 750));
    EXPECT_FALSE(oruIsDeleteDistance(-10, 750));
    EXPECT_FALSE(oruIsDeleteDistance(760, 750));
    EXPECT_TRUE(oruIsDeleteDistance(761, 750));
}

class PanelEditsEngine : public oruChainHostFixture {
protected:
    void SetUp() override
    {
        oruChainHostFixture::SetUp();
        engine.postCtor(-1, -1);
    }
    // Builds the chain from letters: A, B, C plain modules (test_gain, test_pass, test_gain),
    // S a splitter set (utl_splitter_a, utl_splitter_b, merge; only its first module is named S).
    void build(const std::string& letters)
    {
        for (char letter : letters) {
            const int before = engine.getModuleCount();
            engine.insertModuleLast(engine.core(letter == 'S' ? "utl_splitter_merge" : letter == 'B' ? "test_pass" : "test_gain"));
            auto& chain = engine.getModuleChain();
            names[chain[static_cast<size_t>(before)]] = letter;
        }
    }
    // The chain as letters, unnamed modules (the rest of a splitter set) left out.
    std::string order()
    {
        std::string out;
        for (auto* module : engine.getModuleChain())
            if (names.count(module)) out += names[module];
        return out;
    }
    int indexOf(char letter)
    {
        auto& chain = engine.getModuleChain();
        for (size_t i = 0; i < chain.size(); ++i)
            if (names.count(chain[i]) && names[chain[i]] == letter) return static_cast<int>(i);
        return -1;
    }

    Engine engine;
    std::map<void*, char> names;
};

TEST_F(PanelEditsEngine, DropTable)
{
    const struct {
        const char* chain;
        char dragged;
        char dropOn;  // a letter, 'H' the header, 'F' a filler
        const char* result;
    } cases[] = {
        {"ABC", 'C', 'A', "CAB"}, {"ABC", 'A', 'C', "BCA"}, {"SAB", 'B', 'S', "SBA"}, {"ASB", 'A', 'S', "SAB"},
        {"ABC", 'B', 'H', "BAC"}, {"ABC", 'A', 'F', "BCA"},
    };
    for (const auto& c : cases) {
        engine.deleteCurrentModules();
        names.clear();
        build(c.chain);
        const int from = indexOf(c.dragged);
        oruDropTarget target{Kind::Header};
        if (c.dropOn == 'F') target.kind = Kind::Filler;
        if (c.dropOn != 'F' && c.dropOn != 'H') {
            target = {Kind::Module, indexOf(c.dropOn), engine.getChainRoleAt(indexOf(c.dropOn))};
        }
        engine.moveModule(from, oruDropIndex(from, target, engine.getModuleCount()));
        EXPECT_EQ(order(), c.result) << c.chain << " " << c.dragged << " onto " << c.dropOn;
    }
}

TEST_F(PanelEditsEngine, TheChooserOffersNoMergeTypeOnceTheChainHoldsASplitter)
{
    std::vector<MODULE_CORE_INFO> offered = oruChooserModules(engine);
    ASSERT_EQ(offered.size(), 3u);
    for (const MODULE_CORE_INFO& info : offered) EXPECT_TRUE(info.bAvailable);
    build("AS");
    oruLogCapture capture;
    offered = oruChooserModules(engine);
    EXPECT_TRUE(offered[0].bAvailable);
    EXPECT_TRUE(offered[1].bAvailable);
    EXPECT_EQ(offered[2].sName, "utl_splitter_merge");
    EXPECT_FALSE(offered[2].bAvailable);
    EXPECT_TRUE(oruChainLogged(capture, "Found splitter in vCores. Removing it."));
    // The engine's own registry is untouched.
    EXPECT_TRUE((*engine.getModuleCoreList())[2].bAvailable);
}

TEST_F(PanelEditsEngine, TheChoosersFirstCategory)
{
    EXPECT_EQ(oruChooserInitialCategory(engine, "test_pass", true), 6);   // replace: the module's own
    EXPECT_EQ(oruChooserInitialCategory(engine, "test_pass", false), 4);  // insert: Amps
    EXPECT_EQ(oruChooserInitialCategory(engine, nullptr, true), 4);       // no module (the filler's button)
    EXPECT_EQ(oruChooserInitialCategory(engine, "no_such_type", true), -1);
}

}  // namespace
