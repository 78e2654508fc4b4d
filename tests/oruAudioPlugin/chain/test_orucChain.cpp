// The chain object on its own: where its changes put a module, what its lookups find (a module
// by its address and serial, by its type), the exchange of a chain built aside, and what each
// view lets a collaborator do. Splitter modules (and a third type made of them) on a stub engine
// stand in for any module.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruPrecision.h"
#include "oruStubEngine.h"
#include "orucChain.h"
#include "utl_splitter.h"

namespace {

// A third type beside the two splitters.
template <typename T, int n>
struct ThirdModule : utl_splitter_a<T, n> {
    using utl_splitter_a<T, n>::utl_splitter_a;
    const char* getTypeName() override { return "third_module"; }
};

template <typename P>
class orucChainTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = orucModuleCore<T, n>;

    // A module the fixture owns; the chain only lists it.
    Module* make(char kind)
    {
        Module* module = kind == 'a'   ? static_cast<Module*>(new utl_splitter_a<T, n>(&host))
                         : kind == 'b' ? static_cast<Module*>(new utl_splitter_b<T, n>(&host))
                                       : static_cast<Module*>(new ThirdModule<T, n>(&host));
        owned.emplace_back(module);
        return module;
    }
    // The chain's modules as the letters of their types ('a', 'b', 'm' the third).
    std::string spelling() const
    {
        std::string out;
        for (Module* module : chain) {
            const std::string type = module->getTypeName();
            out += type == "utl_splitter_a" ? 'a' : type == "utl_splitter_b" ? 'b' : 'm';
        }
        return out;
    }

    oruStubEngine<T, n> host;
    std::vector<std::unique_ptr<Module>> owned;
    orucChain<T, n> chain;
};
TYPED_TEST_SUITE(orucChainTest, oruPrecisions);

// Where insert, removeAt and move put the modules, and what indexOf and findType find.
TYPED_TEST(orucChainTest, ChangesKeepTheOrderTheyAreAskedFor)
{
    auto& chain = this->chain;
    auto* a = this->make('a');
    auto* b = this->make('b');
    auto* m = this->make('m');
    chain.insert(0, m);
    chain.insert(0, a);
    chain.insert(1, b);
    EXPECT_EQ(this->spelling(), "abm");
    // A place past the end is the end.
    auto* late = this->make('a');
    chain.insert(99, late);
    EXPECT_EQ(this->spelling(), "abma");
    EXPECT_EQ(chain.indexOf(late), 3);
    EXPECT_EQ(chain.indexOf(nullptr), -1);
    EXPECT_EQ(chain.indexOf(this->make('b')), -1);  // not in the chain
    // The first of a type, none for a type the chain lacks or for null.
    EXPECT_EQ(chain.findType("utl_splitter_a"), a);
    EXPECT_EQ(chain.findType("utl_splitter_none"), nullptr);
    EXPECT_EQ(chain.findType(nullptr), nullptr);

    struct Move {
        size_t from, to;
        const char* after;
    };
    for (const Move& c : {Move{0, 3, "bmaa"}, Move{3, 0, "abma"}, Move{1, 2, "amba"}, Move{2, 2, "amba"}}) {
        chain.move(c.from, c.to);
        EXPECT_EQ(this->spelling(), c.after) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(chain.removeAt(0), a);
    EXPECT_EQ(this->spelling(), "mba");
    EXPECT_EQ(chain.indexOf(a), -1);
    EXPECT_EQ(chain.size(), 3u);
}

// A module is found by its address only with its own serial: a value meant for a module that
// left, whose address a newer module took, reaches nothing.
TYPED_TEST(orucChainTest, FindLiveNeedsTheAddressAndTheSerial)
{
    auto& chain = this->chain;
    auto* a = this->make('a');
    auto* b = this->make('b');
    chain.insert(0, a);
    chain.insert(1, b);
    ASSERT_NE(a->getSerial(), b->getSerial());
    EXPECT_EQ(chain.findLive(a, a->getSerial()), a);
    EXPECT_EQ(chain.findLive(b, b->getSerial()), b);
    EXPECT_EQ(chain.findLive(a, b->getSerial()), nullptr);  // the address of one, the serial of another
    EXPECT_EQ(chain.findLive(a, a->getSerial() + 1000), nullptr);
    auto* outside = this->make('m');
    EXPECT_EQ(chain.findLive(outside, outside->getSerial()), nullptr);
    EXPECT_EQ(chain.findLive(nullptr, 0), nullptr);
    chain.removeAt(0);
    EXPECT_EQ(chain.findLive(a, a->getSerial()), nullptr);  // left the chain
}

// A chain built aside comes in by exchange: the old list goes out in its place, nothing is
// copied or allocated (the audio thread exchanges under the lock at a block's top), and every
// view sees the new chain at once.
TYPED_TEST(orucChainTest, ExchangeSwapsTheBuiltChainInWithoutAllocating)
{
    using Module = typename TestFixture::Module;
    auto& chain = this->chain;
    auto* old = this->make('m');
    chain.insert(0, old);
    std::vector<Module*> built{this->make('a'), this->make('b')};
    const Module* const* builtData = built.data();
    const auto reading = chain.reading();
    {
        oruChainLocker lock(reading.lock());
        oruScopedAllocationCount count;
        chain.editing().exchange(built);
        EXPECT_EQ(count.allocations(), 0);
    }
    EXPECT_EQ(this->spelling(), "ab");
    EXPECT_EQ(chain.modules().data(), builtData);  // the built list itself, not a copy
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0], old);
    EXPECT_TRUE(reading.is(chain.modules()));
    EXPECT_EQ(reading.size(), 2u);
    EXPECT_EQ(reading.at(1)->getTypeName(), std::string("utl_splitter_b"));
}

// What each view lets its holder do: the reading view reads and locks but cannot change the
// chain's list; the editing view changes it too; both refer to the one chain and its lock.
template <typename View, typename Module>
concept ChangesTheList = requires(View view, Module* module, std::vector<Module*>& built) {
    view.insert(size_t(0), module);
    view.removeAt(size_t(0));
    view.move(size_t(0), size_t(0));
    view.exchange(built);
};
template <typename View, typename Module>
concept HandsOutTheList = requires(View view) {
    { view.modulesToChange() } -> std::same_as<std::vector<Module*>&>;
};

TYPED_TEST(orucChainTest, EachViewAllowsOnlyItsOwnPart)
{
    using Module = typename TestFixture::Module;
    using Reading = orucChainReading<typename TestFixture::T, TestFixture::n>;
    using Editing = orucChainEditing<typename TestFixture::T, TestFixture::n>;
    static_assert(!ChangesTheList<Reading, Module>);
    static_assert(ChangesTheList<Editing, Module>);
    static_assert(!HandsOutTheList<Reading, Module> && !HandsOutTheList<Editing, Module>);
    static_assert(HandsOutTheList<orucChain<typename TestFixture::T, TestFixture::n>, Module>);

    auto& chain = this->chain;
    const Reading reading = chain.reading();
    Editing editing = chain.editing();
    EXPECT_EQ(&reading.lock(), &chain.lock());
    EXPECT_EQ(&editing.lock(), &chain.lock());
    EXPECT_TRUE(reading.empty());
    auto* a = this->make('a');
    auto* m = this->make('m');
    editing.insert(0, m);
    editing.insert(0, a);
    EXPECT_EQ(reading.size(), 2u);
    EXPECT_EQ(reading.indexOf(m), 1);
    EXPECT_EQ(reading.findType("third_module"), m);
    EXPECT_EQ(reading.findLive(a, a->getSerial()), a);
    std::string seen;
    for (Module* module : reading) seen += module == a ? 'a' : 'm';
    EXPECT_EQ(seen, "am");
    editing.move(0, 1);
    EXPECT_EQ(reading.at(0), m);
    EXPECT_EQ(editing.removeAt(0), m);
    EXPECT_EQ(this->spelling(), "a");
}

}  // namespace
