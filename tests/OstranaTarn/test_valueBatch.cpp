// A block's values applied as one batch (orucModuleCore::beginValueBatch, as the engine's
// apply at the top of a block does): the amplifiers whose channel knobs and switches share
// one channel update run it once as the batch closes, and must then sound exactly as when
// each value was applied on its own. Both precisions, the three modules with channels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "amp_tavrelBrimstar.h"
#include "amp_tavrelCorvane.h"
#include "oruAmpFixture.h"
#include "oruModuleRun.h"
#include "oruPrecision.h"
#include "pre_tavrelCorvane.h"

namespace {

// One value as a block may bring it: a knob (float) or a switch.
struct Value {
    oruStockId id;
    float knob;
    bool isSwitch;
    bool on;
};
Value knob(oruStockId id, float v) { return {id, v, false, false}; }
Value flip(oruStockId id, bool on) { return {id, 0.0f, true, on}; }

// A block's worth of channel values for the two Corvane modules: the tone stack, the lead
// channel's switch, gains and boost, one knob moved twice, then the amplifier's own stack.
const std::vector<Value>& corvaneValues()
{
    static const std::vector<Value> values = {
        knob(oruStockId::BassToneControl, 7.5f),   knob(oruStockId::MidToneControl, 2.0f),
        knob(oruStockId::TrebleToneControl, 8.0f), flip(oruStockId::Clean, false),
        knob(oruStockId::GainType1, 9.0f),         knob(oruStockId::GainType2, 3.5f),
        flip(oruStockId::EnableOrDisableFeature2, true), knob(oruStockId::BassToneControl, 4.0f),
        knob(oruStockId::AmpBassToneControl, 6.0f), knob(oruStockId::AmpMidToneControl, 3.0f),
        knob(oruStockId::AmpTrebleToneControl, 7.0f)};
    return values;
}
// The same for the Brimstar: a channel switch, its knobs (one twice) and the drive.
const std::vector<Value>& brimstarValues()
{
    static const std::vector<Value> values = {
        flip(oruStockId::TypeB, true),            knob(oruStockId::BassToneControl, 7.5f),
        knob(oruStockId::MidToneControl, 2.0f),   knob(oruStockId::TrebleToneControl, 8.0f),
        knob(oruStockId::GainType1, 9.0f),        knob(oruStockId::GainType2, 3.5f),
        knob(oruStockId::BassToneControl, 4.0f),  knob(oruStockId::PowerAmpDrive, 6.0f)};
    return values;
}

template <typename Module>
void apply(Module& m, const std::vector<Value>& values)
{
    for (const Value& v : values) {
        if (v.isSwitch) m.setParameterBool(oruCode(v.id), v.on);
        else m.setParameterFloat(oruCode(v.id), v.knob);
    }
}

// Three modules prepared alike: one left as it is, one given the values one by one, one given
// them as a batch; the batch must sound as the values one by one, and both unlike the module
// left alone (the values reached the sound).
template <typename T, typename Module>
void batchSoundsAsOneByOne(std::unique_ptr<Module> untouched, std::unique_ptr<Module> single,
                           std::unique_ptr<Module> batched, const std::vector<Value>& values)
{
    apply(*single, values);
    batched->beginValueBatch();
    EXPECT_TRUE(batched->inValueBatch());
    apply(*batched, values);
    batched->endValueBatch();
    EXPECT_FALSE(batched->inValueBatch());
    const std::vector<T> input = oruNoiseInput(4096, T(0.4), 7u);
    std::vector<T> rightSingle, rightBatched;
    const auto outSingle = oruRunModule(*single, input, 2, 64, &rightSingle);
    const auto outBatched = oruRunModule(*batched, input, 2, 64, &rightBatched);
    EXPECT_EQ(outBatched, outSingle);
    EXPECT_EQ(rightBatched, rightSingle);
    EXPECT_NE(oruRunModule(*untouched, input, 2, 64), outSingle);
}

template <typename P>
using CorvaneBatch = oruAmpFixture<P, amp_tavrelCorvane>;
template <typename P>
using PreCorvaneBatch = oruAmpFixture<P, pre_tavrelCorvane>;
template <typename P>
using BrimstarBatch = oruAmpFixture<P, amp_tavrelBrimstar>;
TYPED_TEST_SUITE(CorvaneBatch, Precisions);
TYPED_TEST_SUITE(PreCorvaneBatch, Precisions);
TYPED_TEST_SUITE(BrimstarBatch, Precisions);

TYPED_TEST(CorvaneBatch, ABatchOfChannelValuesSoundsAsTheValuesOneByOne)
{
    batchSoundsAsOneByOne<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), corvaneValues());
}

TYPED_TEST(PreCorvaneBatch, ABatchOfChannelValuesSoundsAsTheValuesOneByOne)
{
    batchSoundsAsOneByOne<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), corvaneValues());
}

TYPED_TEST(BrimstarBatch, ABatchOfChannelValuesSoundsAsTheValuesOneByOne)
{
    batchSoundsAsOneByOne<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), brimstarValues());
}

}  // namespace
