// The effect modules' frame table cases, compiled once for both precisions (see
// oruEffectFrame.h for what they check).
#include "oruEffectFrame.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "TarnixNative_lumr.h"
#include "oruLogCapture.h"
#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "oruRegisteredSuite.h"
#include "orucModuleCore.h"

// The product's registration order of every module type.
inline const std::vector<const char*>& oruProductModuleOrder()
{
    // Built on the first call and shared from then on. Only the relative places count: "chorus" at
    // 10 has to be registered before "wah" at 11, whatever their indexes in the registry.
    static const std::vector<const char*> order = {
        "fx_gr8", "reverb_2", "amp_tavrelCorvane", "amp_tavrelBrimstar", "pre_tavrelCorvane",
        "power_tavrelCorvane", "power_01", "convolver", "ped_screamer", "compressor_simple", "chorus",
        "wah", "fx_03", "delay2", "utl_tuner", "utl_levels"};
    return order;
}

// The product's own registrations, as its engine's module list calls them.
template <typename T, int n>
class oruProductRegistry : public TarnixNative_lumr<T, n> {
public:
    oruProductRegistry() : TarnixNative_lumr<T, n>(nullptr) {}
    std::vector<MODULE_CORE_INFO> stockTypes()
    {
        std::vector<MODULE_CORE_INFO> cores;
        // Fills a vector of this call's own, so each call gives the complete list afresh. The base
        // class depends on the template parameters, so the method is found only through this.
        this->registerStockModules(cores);
        return cores;
    }
};

// The suite in one precision: Param is oruPrecision<float, 0> or oruPrecision<double, 1>.
template <typename Param>
class oruEffectFrame : public ::testing::Test {
public:
    using Subject = oruEffectFrameSubject;
    using TestFixture = oruEffectFrame;
    // Has to be set before row() or makeIn() is first called, as the row and the type's
    // registration both come from it.
    oruEffectFrameSubject m_subject{};
    static std::vector<oruSuiteCase<oruEffectFrame>> cases();

    void IdentityBlockSizeAndChannelMode();
    void RegisteredInTheProductsOrder();
    void UnknownIdsAnswerZeroAndTouchNothing();
    void ResetWritesNamedDefaultsOnly();
    void StoredNaNIsReplacedOnTheWayIn();
    void BothPrecisionsReadBackAlike();
    void CopiesNoMoreThanEitherBlockHolds();
    void PrepareIsTracedUnderItsPrecisionsScope();

protected:
    using T = typename Param::Sample;
    static constexpr int n = Param::n;
    using Module = orucModuleCore<T, n>;

    // Undoes makeIn() in reverse: unprepare() first, then delete. Both precisions are covered
    // whatever Param is, because BothPrecisionsReadBackAlike holds one module of each.
    struct Deleter {
        void operator()(orucModuleCore<float, 0>* m) const { m->unprepare(); delete m; }
        void operator()(orucModuleCore<double, 1>* m) const { m->unprepare(); delete m; }
    };
    template <typename S, int p>
    using Ptr = std::unique_ptr<orucModuleCore<S, p>, Deleter>;

    // Asks the subject once, on first use, and keeps the answer in the fixture, so the references
    // the tests take stay valid to the end of the test.
    const oruEffectFrameRow& row()
    {
        if (!m_rowMade) {
            m_row = m_subject.row();
            m_rowMade = true;
        }
        return m_row;
    }

    // A new prepared module of the row's type in precision <S, p>.
    template <typename S, int p>
    Ptr<S, p> makeIn(oruTestEngine<S, p>& host)
    {
        std::vector<MODULE_CORE_INFO> cores;
        // Only the subject's own registration goes into this list; the host engine's registry is
        // not consulted.
        m_subject.registerType(cores);
        orucModuleCore<S, p>* module = nullptr;
        for (const MODULE_CORE_INFO& info : cores) {
            if (info.sName != row().typeName) continue;
            // The branch for the other precision is discarded at compile time. It has to be, since
            // that factory returns a pointer to another module type, which could not be assigned
            // here.
            if constexpr (p == 0) module = info.pCreateFloat(&host);
            else module = info.pCreateDouble(&host);
        }
        // An ASSERT cannot be used in a function that returns a value. The failure is recorded
        // here and an empty pointer returned, on which the caller's own ASSERT_TRUE ends the test.
        EXPECT_NE(module, nullptr) << "no module type " << row().typeName;
        if (!module) return Ptr<S, p>();
        // IdentityBlockSizeAndChannelMode relies on this: it expects a module fresh from here to
        // be in its type's default channel mode.
        module->resetChannelMode();
        module->prepare();
        // Ownership starts only after prepare(), so the unprepare() in the deleter has a prepare()
        // to match.
        return Ptr<S, p>(module);
    }
    // The module is given the fixture's engine as host. The tests keep the module in a local
    // variable, so it is gone before the engine is destroyed.
    Ptr<T, n> make() { return makeIn<T, n>(engine); }

    template <typename S, int p>
    static std::vector<unsigned char> block(orucModuleCore<S, p>& module)
    {
        // copyPresetData() hands over an array made with new[], so the array form of unique_ptr is
        // needed to free it.
        std::unique_ptr<unsigned char[]> copy(module.copyPresetData());
        return std::vector<unsigned char>(copy.get(), copy.get() + module.getPresetDataSize());
    }
    static bool contains(const std::vector<int>& ids, int id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    oruTestEngine<T, n> engine;

private:
    oruEffectFrameRow m_row{};
    bool m_rowMade = false;
};


template <typename Prec>
void oruEffectFrame<Prec>::IdentityBlockSizeAndChannelMode()
{
    const oruEffectFrameRow& r = this->row();
    auto module = this->make();
    ASSERT_TRUE(module);
    EXPECT_STREQ(module->getTypeName(), r.typeName);
    EXPECT_EQ(module->getCategory(), r.category);
    EXPECT_EQ(module->getPresetDataSize(), r.blockSize);
    EXPECT_EQ(module->getDefaultChannelMode(), r.channelMode);
    EXPECT_EQ(module->getChannelMode(), r.channelMode);
    // A format 11 preset is the fixed header and the block with nothing between or after them, so
    // a changed block size changes the stored size by the same amount.
    EXPECT_EQ(module->getPresetSize(ORUC_PRESET_FORMAT_11), ORUC_PRESET_HEADER_11 + r.blockSize);
}

template <typename Prec>
void oruEffectFrame<Prec>::RegisteredInTheProductsOrder()
{
    using T = typename TestFixture::T;
    const oruEffectFrameRow& r = this->row();
    oruProductRegistry<T, TestFixture::n> product;
    const std::vector<MODULE_CORE_INFO> cores = product.stockTypes();
    const std::vector<const char*>& order = oruProductModuleOrder();
    // Each entry is turned into a wxString, so that C strings are compared by their text and not
    // by address. -1 means not found.
    auto placeIn = [](const auto& list, const wxString& name) -> int {
        for (size_t i = 0; i < list.size(); ++i)
            if (wxString(list[i]) == name) return int(i);
        return -1;
    };
    auto registeredAt = [&](const wxString& name) -> int {
        for (size_t i = 0; i < cores.size(); ++i)
            if (cores[i].sName == name) return int(i);
        return -1;
    };
    const int mine = registeredAt(r.typeName);
    // Ends the test here, because the value is used as an index just below.
    ASSERT_GE(mine, 0) << r.typeName << " is not registered";
    EXPECT_EQ(cores[size_t(mine)].iCategory, r.category);
    EXPECT_TRUE(cores[size_t(mine)].bAvailable);
    const int myPlace = placeIn(order, r.typeName);
    ASSERT_GE(myPlace, 0);
    for (const MODULE_CORE_INFO& other : cores) {
        const int place = placeIn(order, other.sName);
        // Types the table does not name are left out, so a new one can be registered anywhere
        // without failing this test. The row's own type has nothing to be compared with.
        if (place < 0 || place == myPlace) continue;
        // Compares the order pair by pair: another type has to stand on the same side of this one
        // in the registry as in the table.
        EXPECT_EQ(place < myPlace, registeredAt(other.sName) < mine)
            << other.sName << " and " << r.typeName << " registered out of order";
    }
}

template <typename Prec>
void oruEffectFrame<Prec>::UnknownIdsAnswerZeroAndTouchNothing()
{
    const oruEffectFrameRow& r = this->row();
    auto module = this->make();
    ASSERT_TRUE(module);
    const std::vector<unsigned char> before = this->block(*module);
    for (int id = 0; id < 512; ++id) {
        // No answer is expected either way for the enabling id and the row's quiet ids, so neither
        // loop asks for them.
        if (id == oruCode(oruStockId::EnableOrDisableModule) || this->contains(r.quietIds, id)) continue;
        // Marker values that show a getter writing to its output although it answers false.
        // -1234.5 is exact in a float, so the comparison below can be exact too.
        float f = -1234.5f;
        int i = -12345;
        bool b = true;
        const bool answered = module->getParameterFloat(id, &f);
        EXPECT_EQ(answered, this->contains(r.getIds, id)) << "get id " << id;
        // An id with a float getter may answer as int or bool as well, so the rest applies to
        // unknown ids only.
        if (answered) continue;
        EXPECT_FALSE(module->getParameterInt(id, &i)) << "id " << id;
        EXPECT_FALSE(module->getParameterBool(id, &b)) << "id " << id;
        EXPECT_EQ(f, -1234.5f) << "id " << id;
        EXPECT_EQ(i, -12345) << "id " << id;
        EXPECT_TRUE(b) << "id " << id;
    }
    for (int id = 0; id < 512; ++id) {
        if (id == oruCode(oruStockId::EnableOrDisableModule) || this->contains(r.setIds, id) || this->contains(r.quietIds, id))
            continue;
        EXPECT_FALSE(module->setParameterFloat(id, 3.25f)) << "set id " << id;
        EXPECT_FALSE(module->setParameterInt(id, 3)) << "set id " << id;
        EXPECT_FALSE(module->setParameterBool(id, true)) << "set id " << id;
    }
    // Has to come before the next loop, whose setters are accepted and may well change the block.
    EXPECT_EQ(this->block(*module), before);
    for (int id : r.setIds) EXPECT_TRUE(module->setParameterFloat(id, 0.0f)) << "set id " << id;
}

template <typename Prec>
void oruEffectFrame<Prec>::ResetWritesNamedDefaultsOnly()
{
    const oruEffectFrameRow& r = this->row();
    auto module = this->make();
    ASSERT_TRUE(module);
    const std::vector<unsigned char> defaults = this->block(*module);
    // As a 32-bit integer these bytes read -1414812757, as a float about -1.2e-12: finite, but
    // outside many a range. A field may thus be corrected on loading, so the test compares with
    // the block read back and not with the filler.
    const std::vector<unsigned char> filler(size_t(r.blockSize), 0xAB);
    module->setPresetData(filler.data(), r.blockSize);
    // What the reader kept of the filler: 0xAB wherever it was a valid value.
    const std::vector<unsigned char> loaded = this->block(*module);
    // A null pointer asks for the reset; the block is not replaced as a whole.
    EXPECT_EQ(module->setPresetData(nullptr, 0), 1);
    std::vector<bool> named(size_t(r.blockSize), false);
    // Each entry is an offset and a length in bytes: 8 and 4 would mark bytes 8 to 11. The range
    // has to lie inside the block.
    for (auto [offset, length] : r.namedFields)
        for (int k = offset; k < offset + length; ++k) named[size_t(k)] = true;
    const std::vector<unsigned char> after = this->block(*module);
    for (int k = 0; k < r.blockSize; ++k) {
        const unsigned char expected = named[size_t(k)] ? defaults[size_t(k)] : loaded[size_t(k)];
        // A named byte is back at its default, any other is still as loaded. The first wrong byte
        // ends the test, so one shifted field does not fill the log.
        ASSERT_EQ(after[size_t(k)], expected) << "byte " << k << (named[size_t(k)] ? " (named)" : " (not named)");
    }
}

template <typename Prec>
void oruEffectFrame<Prec>::StoredNaNIsReplacedOnTheWayIn()
{
    const oruEffectFrameRow& r = this->row();
    // A negative id in the row says that the type has no such float.
    if (r.storedFloatId < 0) GTEST_SKIP() << "no stored float read back";
    auto module = this->make();
    ASSERT_TRUE(module);
    // Starts from the module's valid defaults, so that the NaN is the only thing for the reader to
    // replace.
    std::vector<unsigned char> bytes = this->block(*module);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&bytes[size_t(r.storedFloatOffset)], &nan, 4);
    // The reader replaces it (by the field's fallback): the block holds what the getter reads.
    module->setPresetData(bytes.data(), r.blockSize);
    float value = 0.0f;
    ASSERT_TRUE(module->getParameterFloat(r.storedFloatId, &value));
    EXPECT_TRUE(std::isfinite(value));
    const std::vector<unsigned char> stored = this->block(*module);
    float kept = 0.0f;
    std::memcpy(&kept, &stored[size_t(r.storedFloatOffset)], 4);
    // The getter's value and the stored one have to be identical. A NaN left in the block would
    // fail here as well, since it equals nothing.
    EXPECT_EQ(kept, value);
}

template <typename Prec>
void oruEffectFrame<Prec>::BothPrecisionsReadBackAlike()
{
    const oruEffectFrameRow& r = this->row();
    // Declared before the modules and so destroyed after them: each host still exists when the
    // deleter calls unprepare().
    oruTestEngine<float, 0> floatHost;
    oruTestEngine<double, 1> doubleHost;
    auto single = this->template makeIn<float, 0>(floatHost);
    auto twice = this->template makeIn<double, 1>(doubleHost);
    ASSERT_TRUE(single && twice);
    EXPECT_EQ(this->block(*single), this->block(*twice));
    // Each setter once, then the same values read back from both.
    float value = 0.375f;
    for (int id : r.setIds) {
        single->setParameterFloat(id, value);
        twice->setParameterFloat(id, value);
        // Gives 0.375, 0.625, 0.875 and so on, all exact in binary. Each id gets a value of its
        // own, so a setter that reaches the wrong field in one precision shows up.
        value += 0.25f;
    }
    EXPECT_EQ(this->block(*single), this->block(*twice));
    for (int id : r.getIds) {
        float fa = -1.0f, fb = -1.0f;
        // Both sides start alike and the int and bool answers are not checked. An id without such
        // a getter compares equal, while a value written in one precision only is noticed unless
        // it equals the start value.
        int ia = -1, ib = -1;
        bool ba = false, bb = false;
        ASSERT_TRUE(single->getParameterFloat(id, &fa));
        ASSERT_TRUE(twice->getParameterFloat(id, &fb));
        single->getParameterInt(id, &ia);
        twice->getParameterInt(id, &ib);
        single->getParameterBool(id, &ba);
        twice->getParameterBool(id, &bb);
        EXPECT_EQ(fa, fb) << "id " << id;
        EXPECT_EQ(ia, ib) << "id " << id;
        EXPECT_EQ(ba, bb) << "id " << id;
    }
}

template <typename Prec>
void oruEffectFrame<Prec>::CopiesNoMoreThanEitherBlockHolds()
{
    const oruEffectFrameRow& r = this->row();
    auto module = this->make();
    ASSERT_TRUE(module);
    const std::vector<unsigned char> defaults = this->block(*module);
    // A longer block given directly: only the module's size is taken.
    std::vector<unsigned char> longer(size_t(r.blockSize + 100));
    // Runs from 0x11 to 0x17 and starts again at every seventh byte. As 7 is no multiple of 4,
    // neighbouring 4-byte fields differ and a copy from the wrong offset is seen.
    for (size_t k = 0; k < longer.size(); ++k) longer[k] = static_cast<unsigned char>(0x11 + k % 7);
    // (Compared with what the reader keeps of the same bytes given at the module's size, since
    // it cleans what it copies.)
    module->setPresetData(longer.data(), r.blockSize);
    const std::vector<unsigned char> prefix = this->block(*module);
    // Back to the defaults, or the block left by the load above would let the next comparison pass
    // even if nothing were copied.
    module->setPresetData(defaults.data(), r.blockSize);
    EXPECT_EQ(module->setPresetData(longer.data(), int(longer.size())), 1);
    EXPECT_EQ(this->block(*module), prefix);
    // A shorter one: its own bytes, the rest as it was; none for a size of 0 or less.
    std::vector<unsigned char> expected = defaults;
    // Needs a block of at least 8 bytes. Read as a float, four of these are about 2.5e17, which a
    // reader may well limit, so the expected block is taken from the module after a full-size
    // load.
    std::fill(expected.begin(), expected.begin() + 8, 0x5C);
    module->setPresetData(expected.data(), r.blockSize);
    expected = this->block(*module);
    module->setPresetData(defaults.data(), r.blockSize);
    const std::vector<unsigned char> eight(8, 0x5C);
    module->setPresetData(eight.data(), 8);
    EXPECT_EQ(this->block(*module), expected);
    // A size of 0 with a pointer that is not null is no reset: the block has to stay as the 8-byte
    // load left it, and so for a negative size, which would turn huge if taken as unsigned.
    module->setPresetData(longer.data(), 0);
    module->setPresetData(longer.data(), -5);
    EXPECT_EQ(this->block(*module), expected);
}

template <typename Prec>
void oruEffectFrame<Prec>::PrepareIsTracedUnderItsPrecisionsScope()
{
    const std::string scope =
        std::string(this->row().typeName) + (TestFixture::n == 0 ? "<float, 0>" : "<double, 1>") + "::OnPrepare";
    // Has to exist before make(), because prepare() runs in there and its rows are the ones looked
    // for.
    oruLogCapture log;
    auto module = this->make();
    ASSERT_TRUE(module);
    bool entered = false, left = false;
    for (const oruLogCapture::Row& row : log.rows()) {
        // Searches within the row, whose text holds more than the message. The closing quote is
        // part of the search, so a longer scope name that begins the same does not match.
        entered = entered || (row.text.find("Entering scope \"" + scope + "\"") != std::string::npos);
        left = left || (row.text.find("Leaving scope \"" + scope + "\"") != std::string::npos);
    }
    EXPECT_TRUE(entered && left) << scope;
}

template <typename Prec>
std::vector<oruSuiteCase<oruEffectFrame<Prec>>> oruEffectFrame<Prec>::cases()
{
    using F = oruEffectFrame;
    // The cases are plain member functions, which gtest does not find by itself: a new one needs a
    // row here besides its declaration and body.
    return {
        {"IdentityBlockSizeAndChannelMode", &F::IdentityBlockSizeAndChannelMode, __LINE__},
        {"RegisteredInTheProductsOrder", &F::RegisteredInTheProductsOrder, __LINE__},
        {"UnknownIdsAnswerZeroAndTouchNothing", &F::UnknownIdsAnswerZeroAndTouchNothing, __LINE__},
        {"ResetWritesNamedDefaultsOnly", &F::ResetWritesNamedDefaultsOnly, __LINE__},
        {"StoredNaNIsReplacedOnTheWayIn", &F::StoredNaNIsReplacedOnTheWayIn, __LINE__},
        {"BothPrecisionsReadBackAlike", &F::BothPrecisionsReadBackAlike, __LINE__},
        {"CopiesNoMoreThanEitherBlockHolds", &F::CopiesNoMoreThanEitherBlockHolds, __LINE__},
        {"PrepareIsTracedUnderItsPrecisionsScope", &F::PrepareIsTracedUnderItsPrecisionsScope, __LINE__},
    };
}

// The result is true in every case and says nothing about success. It lets the call initialise a
// variable at namespace scope, which registers the cases before main runs.
bool oruRegisterEffectFrame(const char* prefix, const oruEffectFrameSubject& subject, const char* file)
{
    oruRegisterInBothPrecisions<oruEffectFrame>(prefix, "oruEffectFrame", subject, file);
    return true;
}
