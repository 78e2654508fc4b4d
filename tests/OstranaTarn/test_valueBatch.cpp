// A block's values applied as one batch (orucModuleCore::beginValueBatch, as the engine's
// apply at the top of a block does): the amplifiers whose channel knobs and switches share
// one channel update run it once as the batch closes, and must then sound exactly as when
// each value was applied on its own. Both precisions, the three modules with channels.
// Then the modules that leave their recomputes to the batch's end (the power section's presence
// network and the compressor among them): a batch that moves each parameter several times must sound as the last
// value of each set once, outside a batch. Each also with its values in two batches, the first
// closed with its recompute left waiting for the second's end (as the engine's apply carries a
// recompute to a later block): the same sound.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "amp_tavrelBrimstar.h"
#include "amp_tavrelCorvane.h"
#include "compressor_simple.h"
#include "convolver.h"
#include "oruAmpFixture.h"
#include "oruModuleRun.h"
#include "oruPrecision.h"
#include "ped_screamer.h"
#include "power_tavrelCorvane.h"
#include "pre_tavrelCorvane.h"
#include "reverb_2.h"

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

// Sets the values one by one; inside a batch (`batch`) each switch takes the road the engine's
// apply gives it there (setSwitchInBatch), and every other knob the road the engine's index found
// ahead in the module (parameterSlot, where it answers one), the rest by id: both roads must leave
// the module as the values set one by one.
template <typename Module>
void apply(Module& m, const std::vector<Value>& values, bool batch = false)
{
    bool throughSlot = false;
    for (const Value& v : values) {
        const int id = oruCode(v.id);
        if (v.isSwitch && batch) m.setSwitchInBatch(id, v.on);
        else if (v.isSwitch) m.setParameterBool(id, v.on);
        else if (const void* slot = batch && (throughSlot = !throughSlot) ? m.parameterSlot(id) : nullptr)
            m.OnSetParameterThrough(slot, id, v.knob);
        else m.setParameterFloat(id, v.knob);
    }
}

// What the module says of its batch-end recompute (the modules answer it to the engine only).
template <typename T, int n>
orucBatchWork batchWorkOf(const orucModuleCore<T, n>& m)
{
    return m.valueBatchWork();
}

// Hands `values` to `m` as one batch, or (`carried`) as two whose first closes with its
// recompute left waiting (as the engine's apply leaves it to a later block at its control rate):
// the module says that it waits, and the second batch's end runs what both brought.
template <typename Module>
void applyAsBatch(Module& m, const std::vector<Value>& values, bool carried)
{
    const size_t first = carried ? values.size() / 2 : values.size();
    m.beginValueBatch();
    EXPECT_TRUE(m.inValueBatch());
    apply(m, std::vector<Value>(values.begin(), values.begin() + std::ptrdiff_t(first)), true);
    if (carried) {
        m.closeValueBatch();
        EXPECT_FALSE(m.inValueBatch());
        EXPECT_EQ(batchWorkOf(m), orucBatchWork::Waits);
        m.beginValueBatch();
        apply(m, std::vector<Value>(values.begin() + std::ptrdiff_t(first), values.end()), true);
    }
    m.endValueBatch();
    EXPECT_FALSE(m.inValueBatch());
    if (carried) {
        EXPECT_EQ(batchWorkOf(m), orucBatchWork::Done);
    }
}

// A table module's road for a knob is its table's row of the id (the first, as a search finds
// it), none for an id outside the table: what the engine's index keeps for its values.
template <typename Module>
void slotsAreTheTablesRows(Module& m)
{
    const std::span<const orucParameterRow> table = m.parameterTable();
    ASSERT_FALSE(table.empty());
    for (const orucParameterRow& row : table)
        EXPECT_EQ(m.parameterSlot(oruCode(row.id)), orucFindParameterRow(table, oruCode(row.id))) << oruCode(row.id);
    EXPECT_EQ(m.parameterSlot(-1), nullptr);
    EXPECT_EQ(m.parameterSlot(ORUC_STOCK_PARAMETER_COUNT), nullptr);
}

// Three modules prepared alike: one left as it is, one given the values one by one, one given
// them as a batch (or two, `carried`); the batch must sound as the values one by one, and both
// unlike the module left alone (the values reached the sound).
template <typename T, typename Module>
void batchSoundsAsOneByOne(std::unique_ptr<Module> untouched, std::unique_ptr<Module> single,
                           std::unique_ptr<Module> batched, const std::vector<Value>& values, bool carried = false)
{
    apply(*single, values);
    applyAsBatch(*batched, values, carried);
    const std::vector<T> input = oruNoiseInput(4096, T(0.4), 7u);
    std::vector<T> rightSingle, rightBatched;
    const auto outSingle = oruRunModule(*single, input, 2, 64, &rightSingle);
    const auto outBatched = oruRunModule(*batched, input, 2, 64, &rightBatched);
    EXPECT_EQ(outBatched, outSingle);
    EXPECT_EQ(rightBatched, rightSingle);
    EXPECT_NE(oruRunModule(*untouched, input, 2, 64), outSingle);
}

// Several values for each parameter of a batch against the last of each set once: the module
// given the batch must sound as the one given only the last values (one by one, outside a
// batch), and both unlike the module left alone.
template <typename T, typename Module>
void batchSoundsAsTheLastValues(std::unique_ptr<Module> untouched, std::unique_ptr<Module> last,
                                std::unique_ptr<Module> batched, const std::vector<Value>& values, bool carried = false)
{
    std::vector<Value> lastOnly;  // each id's last value, in the order of those last values
    for (size_t k = 0; k < values.size(); ++k) {
        bool later = false;
        for (size_t j = k + 1; j < values.size(); ++j) later = later || values[j].id == values[k].id;
        if (!later) lastOnly.push_back(values[k]);
    }
    ASSERT_LT(lastOnly.size(), values.size());
    (apply)(*last, lastOnly);  // no argument-dependent lookup: std::apply would take the vector
    applyAsBatch(*batched, values, carried);
    const std::vector<T> input = oruNoiseInput(4096, T(0.4), 11u);
    std::vector<T> rightLast, rightBatched;
    const auto outLast = oruRunModule(*last, input, 2, 64, &rightLast);
    const auto outBatched = oruRunModule(*batched, input, 2, 64, &rightBatched);
    EXPECT_EQ(outBatched, outLast);
    EXPECT_EQ(rightBatched, rightLast);
    EXPECT_NE(oruRunModule(*untouched, input, 2, 64), outLast);
}

// Per module, each parameter whose recompute waits for the batch's end moved more than once,
// aliases of one field among them.
const std::vector<Value>& screamerValues()
{
    static const std::vector<Value> values = {
        knob(oruStockId::DistpedalGain, 8.0f),          knob(oruStockId::DistpedalTone, 1.0f),
        knob(oruStockId::DistpedalOutputVolume, 6.0f),  knob(oruStockId::DistpedalBass, 9.0f),
        knob(oruStockId::Db2, -5.0f),                   flip(oruStockId(60), true),
        knob(oruStockId(51), 3.0f),                     knob(oruStockId(52), 8.5f),
        knob(oruStockId(109), -7.0f),                   knob(oruStockId::DistpedalMix, 40.0f),
        knob(oruStockId::DryWetMix, 70.0f),             knob(oruStockId::Db1, 5.0f),
        knob(oruStockId::DistpedalMid, 2.0f),           knob(oruStockId::DistpedalGain, 6.5f),
        knob(oruStockId::DistpedalTone, 7.0f),          flip(oruStockId(60), false),
        flip(oruStockId(60), true)};
    return values;
}
const std::vector<Value>& corvanePresenceValues()
{
    static const std::vector<Value> values = {
        knob(oruStockId::AmpPresence, 9.0f),      knob(oruStockId::AmpResonance, 1.0f),
        knob(oruStockId::BassToneControl, 2.0f),  knob(oruStockId::AmpPresence, 2.5f),
        knob(oruStockId::AmpResonance, 8.0f),     knob(oruStockId::BassToneControl, 8.0f),
        knob(oruStockId::AmpPresence, 6.0f)};
    return values;
}
// The presence alone, then the resonance alone: each waits for the batch's end on its own too.
const std::vector<Value>& corvanePresenceOnly()
{
    static const std::vector<Value> values = {knob(oruStockId::AmpPresence, 9.0f), knob(oruStockId::AmpPresence, 1.5f)};
    return values;
}
const std::vector<Value>& corvaneResonanceOnly()
{
    static const std::vector<Value> values = {knob(oruStockId::AmpResonance, 0.5f), knob(oruStockId::AmpResonance, 9.5f)};
    return values;
}

const std::vector<Value>& reverbValues()
{
    static const std::vector<Value> values = {
        knob(oruStockId::ReverbLength, 2500.0f), knob(oruStockId::Delay, 80.0f),      knob(oruStockId::Depth, 9.0f),
        knob(oruStockId::ReverbAmount, 90.0f),   knob(oruStockId::Threshold1, 1.0f),  knob(oruStockId::ReverbLength, 400.0f),
        knob(oruStockId::Delay, 12.0f),          knob(oruStockId::Depth, 3.0f),       knob(oruStockId::ReverbAmount, 55.0f),
        knob(oruStockId::Threshold1, 8.0f)};
    return values;
}

// The cabinet's tone shelves and speaker stresses (no impulse: the stages around it still run).
const std::vector<Value>& cabinetValues()
{
    static const std::vector<Value> values = {
        knob(oruStockId::BassAdjust, 10.0f), knob(oruStockId::TrebleAdjust, -8.0f), knob(oruStockId::StressTypeA, 7.0f),
        knob(oruStockId::BassAdjust, -6.0f), knob(oruStockId::TrebleAdjust, 5.0f),  knob(oruStockId::StressTypeB, 3.0f),
        knob(oruStockId::StressTypeA, 2.0f), knob(oruStockId::StressTypeB, 9.0f)};
    return values;
}

// The compressor's curve, detector and make-up: the make-up first (it sets the applied gain
// at once while no curve is built), then the curve's knobs, each moved again; and the curve
// first, which leaves every later make-up to the batch's end.
const std::vector<Value>& compressorMakeUpFirst()
{
    static const std::vector<Value> values = {
        knob(oruStockId::OutputLevel113, 6.0f), knob(oruStockId::Compression, 8.0f),    knob(oruStockId::Threshold, -30.0f),
        knob(oruStockId::AttackSpeedMs, 40.0f), knob(oruStockId::OutputLevel113, -3.0f), knob(oruStockId::Threshold, -20.0f),
        knob(oruStockId::AttackSpeedMs, 5.0f),  knob(oruStockId::Compression, 0.0f)};
    return values;
}
const std::vector<Value>& compressorCurveFirst()
{
    static const std::vector<Value> values = {
        knob(oruStockId::Threshold, -36.0f),    knob(oruStockId::OutputLevel113, 9.0f), knob(oruStockId::Compression, 6.0f),
        knob(oruStockId::OutputLevel113, 2.0f), knob(oruStockId::AttackSpeedMs, 120.0f)};
    return values;
}

template <typename P>
using CompressorBatch = oruAmpFixture<P, compressor_simple>;
TYPED_TEST_SUITE(CompressorBatch, Precisions);

TYPED_TEST(CompressorBatch, ABatchOfValuesSoundsAsTheValuesOneByOne)
{
    for (const std::vector<Value>* values : {&compressorMakeUpFirst(), &compressorCurveFirst()})
        batchSoundsAsOneByOne<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), *values);
}

template <typename P>
using CabinetBatch = oruAmpFixture<P, convolver>;
TYPED_TEST_SUITE(CabinetBatch, Precisions);

TYPED_TEST(CabinetBatch, ABatchOfValuesSoundsAsTheLastOfEachSetOnce)
{
    for (const bool carried : {false, true})
        batchSoundsAsTheLastValues<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), cabinetValues(),
                                                            carried);
}

template <typename P>
using ReverbBatch = oruAmpFixture<P, reverb_2>;
TYPED_TEST_SUITE(ReverbBatch, Precisions);

TYPED_TEST(ReverbBatch, ABatchOfValuesSoundsAsTheLastOfEachSetOnce)
{
    slotsAreTheTablesRows(*this->prepared());
    for (const bool carried : {false, true})
        batchSoundsAsTheLastValues<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), reverbValues(),
                                                            carried);
}

template <typename P>
using ScreamerBatch = oruAmpFixture<P, ped_screamer>;
TYPED_TEST_SUITE(ScreamerBatch, Precisions);

TYPED_TEST(ScreamerBatch, ABatchOfValuesSoundsAsTheLastOfEachSetOnce)
{
    slotsAreTheTablesRows(*this->prepared());
    for (const bool carried : {false, true})
        batchSoundsAsTheLastValues<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), screamerValues(),
                                                            carried);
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
    for (const bool carried : {false, true})
        batchSoundsAsOneByOne<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), corvaneValues(), carried);
}

TYPED_TEST(CorvaneBatch, ABatchOfPresenceValuesSoundsAsTheLastOfEachSetOnce)
{
    slotsAreTheTablesRows(*this->prepared());
    for (const std::vector<Value>* values : {&corvanePresenceValues(), &corvanePresenceOnly(), &corvaneResonanceOnly()})
        for (const bool carried : {false, true})
            batchSoundsAsTheLastValues<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), *values,
                                                                carried);
}

template <typename P>
using PowerCorvaneBatch = oruAmpFixture<P, power_tavrelCorvane>;
TYPED_TEST_SUITE(PowerCorvaneBatch, Precisions);

// The power section's presence network waits for the batch's end as the amplifier's does (the
// tone knob of the lists is not the module's own and changes nothing).
TYPED_TEST(PowerCorvaneBatch, ABatchOfPresenceValuesSoundsAsTheLastOfEachSetOnce)
{
    for (const std::vector<Value>* values : {&corvanePresenceValues(), &corvanePresenceOnly(), &corvaneResonanceOnly()})
        for (const bool carried : {false, true})
            batchSoundsAsTheLastValues<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), *values,
                                                                carried);
}

TYPED_TEST(PreCorvaneBatch, ABatchOfChannelValuesSoundsAsTheValuesOneByOne)
{
    for (const bool carried : {false, true})
        batchSoundsAsOneByOne<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), corvaneValues(), carried);
}

TYPED_TEST(BrimstarBatch, ABatchOfChannelValuesSoundsAsTheValuesOneByOne)
{
    for (const bool carried : {false, true})
        batchSoundsAsOneByOne<typename TestFixture::T>(this->prepared(), this->prepared(), this->prepared(), brimstarValues(), carried);
}

}  // namespace
