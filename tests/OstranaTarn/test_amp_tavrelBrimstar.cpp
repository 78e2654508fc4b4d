#include "amp_tavrelBrimstar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <wx/string.h>

#include "TarnixNative_lumr.h"
#include "oruAmpFixture.h"
#include "oruCpuFeatures.h"
#include "oruBlockBytes.h"
#include "oruDirectories.h"
#include "oruFakeEditorServices.h"
#include "oruGoldenOutput.h"
#include "oruModuleRun.h"
#include "oruPBlog.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

// The module with its inner state in view.
template <typename T, int n>
class BrimstarProbe : public amp_tavrelBrimstar<T, n> {
public:
    using Base = amp_tavrelBrimstar<T, n>;
    using Base::Base;
    using Base::m_channelVoicing1;
    using Base::m_channelVoicing2;
    using Base::m_channelVoicing3;
    using Base::m_cleanGainSplit;
    using Base::m_cleanSelected;
    using Base::m_crunchLeadGain;
    using Base::m_crunchLeadVolume;
    using Base::m_crunchSelected;
    using Base::m_crunchTonestack;
    using Base::m_feedbackApplied;
    using Base::m_feedbackCoefficient;
    using Base::m_feedbackState;
    using Base::m_inputEq;
    using Base::m_leadSelected;
    using Base::m_leadTonestack;
    using Base::m_outputGain;
    using Base::m_powerAmpDrive;
    using Base::m_powerSupply;
    using Base::m_signalIO;
    using Base::m_transformer;
    using Base::m_tubeOutput;
    using Base::m_tubeLtpNegative;
    using Base::m_tubeLtpPositive;
    using Base::m_tubeV1B;
    using Base::m_tubeV2A;

    // Every tube stage, in block order.
    std::vector<II_orucTube*> tubes()
    {
        return {&this->m_tubeV1A, &this->m_tubeV1B, &this->m_tubeV2A, &this->m_tubeV2B, &this->m_tubeV3A,
                &this->m_tubeV3B, &this->m_tubeLtpPositive, &this->m_tubeLtpNegative, &this->m_tubeOutput};
    }
    // Every tube stage draws its output low-pass corner from `source`.
    void drawCornersFrom(int (*source)())
    {
        for (auto* tube : {&this->m_tubeV1A, &this->m_tubeV2A, &this->m_tubeV2B, &this->m_tubeV3A, &this->m_tubeV3B,
                           &this->m_tubeLtpPositive, &this->m_tubeLtpNegative, &this->m_tubeOutput})
            tube->randomSource = source;
        this->m_tubeV1B.randomSource = source;
    }

    // Everything only Types A and B advance, channel `c`: V2B, V2A, V3B, the diode network, the
    // filters from the 1.7 kHz low-pass to the one after the tone stack, both tone stacks.
    std::vector<T> highGainState(int c = 0)
    {
        std::vector<T> v;
        for (const orucGenfilter<T, n>* f :
             {&this->m_crunchLeadEq1, &this->m_channelVoicing1, &this->m_channelVoicing2, &this->m_channelVoicing3,
              &this->m_crunchLeadEq2, &this->m_crunchLeadEq3, &this->m_crunchLeadEq4, &this->m_crunchLeadEq5,
              &this->m_gateEq, &this->m_crunchLeadEq6, &this->m_crunchLeadEq7, &this->m_crunchLeadEq8,
              &this->m_tonestackEq})
            v.insert(v.end(), {f->m_history[c].x1, f->m_history[c].y1});
        v.insert(v.end(), {this->m_diodeGate.m_envelope[c], this->m_diodeGate.m_outputPrev[c]});
        for (const auto* tube : {&this->m_tubeV2B, &this->m_tubeV2A, &this->m_tubeV3B})
            v.insert(v.end(), {tube->biasOffset[c], tube->couplingFilter.m_history[c].y1, tube->oversampleState[c]});
        for (const auto* stack : {&this->m_crunchTonestack, &this->m_leadTonestack})
            for (const auto& s : stack->sections)
                v.insert(v.end(), {s.lowPass.m_history[c].y1, s.highPass.m_history[c].y1});
        return v;
    }
    // State every channel type advances, channel `c`.
    std::vector<T> commonState(int c)
    {
        std::vector<T> v = {this->m_feedbackState[c], this->m_inputEq.m_history[c].y1,
                            this->m_tubeV1A.biasOffset[c], this->m_tubeV1A.outputLowPass.m_history[c].y2,
                            this->m_tubeV3A.biasOffset[c], this->m_tubeV3A.couplingFilter.m_history[c].x1,
                            this->m_tubeOutput.decimationLowPass.m_history[c].y2,
                            this->m_tubeOutput.couplingFilter.m_history[c].y1,
                            this->m_tubeOutput.outputLowPass.m_history[c].x2};
        v.insert(v.end(), {T(this->m_tubeV1B.biasOffset[c]), T(this->m_tubeV1B.couplingFilter.m_history[c].y1)});
        return v;
    }
};

static_assert(std::is_same_v<decltype(BrimstarProbe<float, 0>::m_tubeV1B), orucTube3<double, 1>>,
              "the first triode runs in double precision in the float instance too");

float readFloat(const orucBrimstarPreset& p, size_t offset) { return oruReadBlockFloat(p, offset); }
int32_t readInt(const orucBrimstarPreset& p, size_t offset) { return oruReadBlockInt(p, offset); }

// Channel switches by parameter id, and the block field each sets.
enum class Channel { A = 180, B = 181, C = 182 };

template <typename P>
using BrimstarTest = oruAmpFixture<P, BrimstarProbe>;
TYPED_TEST_SUITE(BrimstarTest, Precisions);

TYPED_TEST(BrimstarTest, FreshModuleIdentityAndDefaults)
{
    auto m = this->made();
    EXPECT_STREQ(m->getTypeName(), "amp_tavrelBrimstar");
    EXPECT_EQ(m->getCategory(), 4);
    EXPECT_EQ(m->getPresetDataSize(), 2696);
    EXPECT_EQ(m->getDefaultChannelMode(), 1);
    const orucBrimstarPreset& p = m->preset();
    for (size_t i = 2568; i < 2696; ++i)
        ASSERT_EQ(reinterpret_cast<const unsigned char*>(&p)[i], 0) << "byte " << i;
    EXPECT_FALSE(m->m_cleanSelected || m->m_crunchSelected || m->m_leadSelected) << "no flag before a preparation";

    // Block offsets and values as the stored format gives them (tube k's record starts at 4 + 180 k).
    auto tube = [](int k, size_t field) { return size_t(4 + 180 * k) + field; };
    const struct {
        size_t offset;
        float value;
    } floats[] = {
        {1624, 5}, {1628, 5}, {1632, 5}, {1772, 5}, {1776, 5}, {1780, 5}, {1920, 5.5f}, {1924, 4}, {1928, 7},
        {2068, 10}, {2072, 5}, {2076, 10}, {2080, 7}, {2084, 9}, {2088, 5}, {2092, 5}, {2096, 5},
        {2100 + 8, 0.02f}, {2100 + 12, 0.0008f}, {2100 + 16, 5}, {2100 + 24, 0.1f}, {2180, 1}, {2184, 0},
        {2276 + 8, 3}, {2324, 0.3f},
        // Co, VPP, Rk, Ck, Rp / Z, Rg of every stage, and the stages' own extras.
        {tube(0, 24), 17}, {tube(0, 40), 340}, {tube(0, 88), 1.5f}, {tube(0, 92), 1.25f}, {tube(0, 96), 100},
        {tube(0, 112), 1}, {tube(0, 76), 1.4f},
        {tube(1, 24), 15}, {tube(1, 40), 340}, {tube(1, 92), 22}, {tube(1, 96), 150}, {tube(1, 112), 1},
        {tube(2, 24), 78}, {tube(2, 96), 100}, {tube(2, 112), 500},
        {tube(3, 24), 10}, {tube(3, 96), 150},
        {tube(4, 24), 30}, {tube(4, 92), 0.022f},
        {tube(5, 24), 5}, {tube(5, 88), 1.5f},
        {tube(6, 24), 19.5f}, {tube(6, 40), 380}, {tube(6, 88), 1}, {tube(6, 96), 82}, {tube(6, 112), 27},
        {tube(6, 116), -6}, {tube(6, 72), 0},
        {tube(7, 24), 10.5f}, {tube(7, 40), 380}, {tube(7, 96), 100}, {tube(7, 116), -6}, {tube(7, 72), 1},
        {tube(8, 40), 480}, {tube(8, 88), 0}, {tube(8, 92), 0.01f}, {tube(8, 96), 1}, {tube(8, 56), 0.99f},
    };
    for (const auto& f : floats)
        EXPECT_FLOAT_EQ(readFloat(p, f.offset), f.value) << "offset " << f.offset;
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{0, 2006},      {2264, 0},        {2268, 2006},     {2272, 0},        {1624 + 16, 22},
                {1772 + 16, 20}, {1920 + 16, 20},  {2100, 4},        {2100 + 20, 2006}, {2188, 5},
                {tube(6, 124), 2006}, {tube(7, 124), 2006}, {tube(8, 0), 15}, {tube(8, 60), 2}};
    for (const auto& i : ints)
        EXPECT_EQ(readInt(p, i.offset), i.value) << "offset " << i.offset;
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(readInt(p, tube(k, 144)), 0) << "tube " << k << " keeps the loader's unity-gain switch";
        if (k < 8) { EXPECT_EQ(readInt(p, tube(k, 0)), 1) << "tube " << k; }
    }
    bool on = false;
    ASSERT_TRUE(m->getParameterBool(oruCode(oruStockId::TypeB), &on));
    EXPECT_TRUE(on);
    for (int id : {180, 182}) {
        ASSERT_TRUE(m->getParameterBool(id, &on));
        EXPECT_FALSE(on) << id;
    }
}

TYPED_TEST(BrimstarTest, PresetBlockCopiesRoundTripAndStopAtItsSize)
{
    auto m = this->made();
    m->preset().crunchGain = 7.5f;
    m->preset().tube[4].cathodeKOhm = 2.7f;
    std::unique_ptr<unsigned char[]> copy(m->copyPresetData());
    ASSERT_EQ(std::memcmp(copy.get(), &m->preset(), 2696), 0);

    // Into a fresh module of either precision: identical blocks.
    oruTestEngine<double, 1> doubleEngine;
    oruTestEngine<float, 0> floatEngine;
    amp_tavrelBrimstar<double, 1> wide(&doubleEngine);
    amp_tavrelBrimstar<float, 0> narrow(&floatEngine);
    EXPECT_EQ(wide.setPresetData(copy.get(), 2696), 1);
    EXPECT_EQ(narrow.setPresetData(copy.get(), 2696), 1);
    EXPECT_EQ(std::memcmp(&wide.preset(), copy.get(), 2696), 0);
    EXPECT_EQ(std::memcmp(&narrow.preset(), copy.get(), 2696), 0);

    // A longer buffer: only the block's 2696 bytes are taken (the sanitizer run sees any byte more).
    std::vector<unsigned char> longer(3000, 0x5A);
    std::memcpy(longer.data(), copy.get(), 2696);
    auto target = this->made();
    EXPECT_EQ(target->setPresetData(longer.data(), 3000), 1);
    EXPECT_EQ(std::memcmp(&target->preset(), copy.get(), 2696), 0);
}

TYPED_TEST(BrimstarTest, PreparationWritesTheSupplyFactorAndRepairsRecords)
{
    auto m = this->made();
    std::memset(static_cast<void*>(&m->preset().tube[4]), 0xFF, sizeof(orucTubeSettings));  // no stage from this
    m->prepare();
    for (int k = 0; k < 9; ++k)
        EXPECT_FLOAT_EQ(m->preset().tube[k].sagSupplyRatio.get(), 0.95f) << "tube " << k;
    orucTubeSettings expected;
    std::memset(static_cast<void*>(&expected), 0, sizeof expected);
    TestFixture::Module::loadTubeDefault(expected, 4);
    expected.sagSupplyRatio = 0.95f;
    EXPECT_EQ(std::memcmp(&m->preset().tube[4], &expected, sizeof expected), 0) << "a corrupt record takes its default";
    EXPECT_TRUE(m->m_crunchSelected);
    EXPECT_FALSE(m->m_cleanSelected || m->m_leadSelected);

    // The input low-pass sits at 70 kHz where the rate allows it, else just below half the rate.
    const double rate = m->getSampleRate();
    EXPECT_EQ(rate, TestFixture::n == 1 ? 4 * 44100.0 : 44100.0);
    EXPECT_NEAR(double(m->m_inputEq.m_frequencyHz), TestFixture::n == 1 ? 70000.0 : 0.49 * 44100.0, 1e-2);
    EXPECT_NEAR(double(m->m_inputEq.m_level), std::exp(-0.4 / 8.656), 1e-6);
}

TYPED_TEST(BrimstarTest, PreparationSelectsTheFirstStoredSwitchInTheOrderCBA)
{
    const struct {
        bool a, b, c;
        bool leadAfter, crunchAfter, cleanAfter;
    } cases[] = {
        {true, false, true, false, false, true},   // A and C: C
        {true, true, false, false, true, false},   // A and B: B
        {true, true, true, false, false, true},    // all three: C
        {true, false, false, true, false, false},  // A alone
        {false, true, false, false, true, false},  // B alone
    };
    for (const auto& c : cases) {
        auto m = this->made();
        m->preset().typeA = c.a;
        m->preset().typeB = c.b;
        m->preset().typeC = c.c;
        m->prepare();
        EXPECT_EQ(m->m_leadSelected, c.leadAfter) << c.a << c.b << c.c;
        EXPECT_EQ(m->m_crunchSelected, c.crunchAfter) << c.a << c.b << c.c;
        EXPECT_EQ(m->m_cleanSelected, c.cleanAfter) << c.a << c.b << c.c;
        EXPECT_EQ(m->preset().typeA.raw(), c.leadAfter ? 2006 : 0);
        EXPECT_EQ(m->preset().typeB.raw(), c.crunchAfter ? 2006 : 0);
        EXPECT_EQ(m->preset().typeC.raw(), c.cleanAfter ? 2006 : 0);
    }

    // None on: the flags stay as the last preparation or switch left them.
    auto m = this->prepared();
    m->setParameterBool(oruCode(oruStockId::TypeA), true);
    m->preset().typeA = false;
    TestFixture::reprepare(*m);
    EXPECT_TRUE(m->m_leadSelected);
    EXPECT_FALSE(m->m_crunchSelected || m->m_cleanSelected);
}

TYPED_TEST(BrimstarTest, FeedbackScaleAndPhaseInverterPairing)
{
    using T = typename TestFixture::T;
    // Unity gain in the three power stages: 1 / (1 x (1 + 1)) x 0.9 x 4.5 = 2.025 per unit of feedback.
    for (float feedback : {1.0f, 0.5f, 0.0f, -1.0f}) {
        auto m = this->made();
        for (int k : {6, 7, 8}) m->preset().tube[k].normalizeGain = true;
        m->preset().feedbackCoefficient = feedback;
        m->prepare();
        EXPECT_NEAR(double(m->m_feedbackCoefficient), 0.5 * double(0.9f) * 4.5 * feedback, 1e-6) << feedback;
    }
    auto m = this->made();
    m->preset().tube[6].noCathodeCap = false;  // the pairing replaces what the record asks for
    m->preset().tube[7].cathodeCapUF = 10.0f;
    m->preset().tube[7].noCathodeCap = false;
    m->prepare();
    EXPECT_GT(std::abs(double(m->m_feedbackCoefficient)), 0.0);
    EXPECT_EQ(m->m_feedbackState[0], T(0));
    EXPECT_EQ(m->m_tubeLtpPositive.partner, &m->m_tubeLtpNegative);
    EXPECT_EQ(m->m_tubeLtpNegative.partner, nullptr);
    for (const auto* tube : {&m->m_tubeLtpPositive, &m->m_tubeLtpNegative}) {
        EXPECT_EQ(tube->cathodeShelf.m_type, 2);
        EXPECT_NEAR(double(tube->cathodeShelf.m_frequencyHz), 320.0, 1e-3);
        EXPECT_NEAR(double(tube->cathodeShelf.m_bandGainDb), -2.0, 1e-6);
        EXPECT_NEAR(double(tube->cathodeShelf.m_sampleRateHz), m->getSampleRate(), 1e-3);
    }
    EXPECT_NE(m->m_tubeV2A.cathodeShelf.m_frequencyHz, T(320)) << "the other stages keep their own shelf";
}

TYPED_TEST(BrimstarTest, OutputLevelAndDriveLaws)
{
    auto m = this->prepared();
    const struct {
        int id;
        float value;
        double gain;
    } levels[] = {{248, 32.0f, 1.0},      {248, 0.0f, 0.0248},  {248, -32.0f, 0.000615},
                  {28, 32.0f, 1.0},       {28, 16.0f, std::exp(-16.0 / 8.656)}};
    for (const auto& l : levels) {
        m->setParameterFloat(l.id, l.value);
        if (l.value == 32.0f) { EXPECT_EQ(m->m_outputGain, typename TestFixture::T(1)) << "32 dB is exactly unity"; }
        EXPECT_NEAR(double(m->m_outputGain), l.gain, 0.002 * l.gain) << l.id << " " << l.value;
        float back = -1;
        ASSERT_TRUE(m->getParameterFloat(l.id == 28 ? 248 : 28, &back));
        EXPECT_EQ(back, l.value) << "28 and 248 are one field";
    }
    // Hundreds of dB (or an infinite level, read as 0.5) keep the gain and the output finite.
    for (float huge : {900.0f, 3.0e38f, std::numeric_limits<float>::infinity()}) {
        m->setParameterFloat(oruCode(oruStockId::OutputLevel), huge);
        EXPECT_TRUE(std::isfinite(m->m_outputGain)) << huge;
        for (auto s : TestFixture::runNoise(*m, 256)) ASSERT_FALSE(std::isnan(s)) << huge;
    }
    for (const auto& d : {std::pair{10.0f, 1.0}, std::pair{0.0f, 0.0}, std::pair{5.0f, 0.5}}) {
        m->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), d.first);
        EXPECT_NEAR(double(m->m_powerAmpDrive), d.second, 1e-7) << d.first;
    }

    // A stored NaN level is re-applied as 0.5 and stored back so.
    auto nan = this->made();
    nan->preset().outputLevel = std::numeric_limits<float>::quiet_NaN();
    nan->prepare();
    EXPECT_EQ(nan->preset().outputLevel.stored, 0.5f);
    EXPECT_NEAR(double(nan->m_outputGain), std::exp((0.5 - 32.0) / 8.656), 1e-7);
}

TYPED_TEST(BrimstarTest, ChannelKnobsAndSwitches)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    // Gain laws: k^(2 (1 - knob / 10)), Type A's k 0.3, Type B's 0.15.
    const struct {
        int channel;
        int id;
        float value;
        double gain, volume;
    } knobs[] = {{180, 106, 10.0f, 1.0, -1}, {180, 106, 0.0f, 0.09, -1},  {181, 106, 10.0f, 1.0, -1},
                 {181, 106, 0.0f, 0.0225, -1}, {181, 107, 5.0f, -1, 0.15}, {180, 107, 0.0f, -1, 0.09},
                 {181, 106, 20.0f, 1.0, -1}};
    for (const auto& k : knobs) {
        m->setParameterBool(k.channel, true);
        m->setParameterFloat(k.id, k.value);
        if (k.gain >= 0) { EXPECT_NEAR(double(m->m_crunchLeadGain), k.gain, 1e-6) << k.channel << " " << k.value; }
        if (k.volume >= 0) { EXPECT_NEAR(double(m->m_crunchLeadVolume), k.volume, 1e-6) << k.channel << " " << k.value; }
    }

    // Type A after Type B: its switch alone, its voicing and its tone stack.
    m->setParameterBool(oruCode(oruStockId::TypeB), true);
    EXPECT_EQ(m->m_channelVoicing1.m_type, 5);
    EXPECT_NEAR(double(m->m_channelVoicing1.m_frequencyHz), 380.0, 1e-3);
    EXPECT_NEAR(double(m->m_channelVoicing1.m_level), std::exp(-0.75 / 8.656), 1e-6);
    EXPECT_EQ(m->m_channelVoicing2.m_type, 3);
    EXPECT_EQ(m->m_channelVoicing3.m_type, 3);
    m->setParameterFloat(oruCode(oruStockId::BassToneControl), 2.5f);
    m->setParameterBool(oruCode(oruStockId::TypeA), true);
    EXPECT_EQ(m->preset().typeB.raw(), 0);
    EXPECT_EQ(m->preset().typeA.raw(), 2006);
    EXPECT_TRUE(m->m_leadSelected);
    EXPECT_FALSE(m->m_crunchSelected || m->m_cleanSelected);
    const struct {
        const orucGenfilter<T, TestFixture::n>& f;
        int type;
        double hz, gainDb, level;
    } voicing[] = {{m->m_channelVoicing1, 2, 500, -3, std::exp(-2.7 / 8.656)},
                   {m->m_channelVoicing2, 2, 150, -2, 1},
                   {m->m_channelVoicing3, 5, 25, 0, 1}};
    for (const auto& v : voicing) {
        EXPECT_EQ(v.f.m_type, v.type);
        EXPECT_NEAR(double(v.f.m_frequencyHz), v.hz, 1e-3);
        EXPECT_NEAR(double(v.f.m_bandGainDb), v.gainDb, 1e-6);
        EXPECT_NEAR(double(v.f.m_level), v.level, 1e-6);
    }
    EXPECT_FLOAT_EQ(m->m_leadTonestack.settings.bass.get(), 5.5f);
    EXPECT_FLOAT_EQ(m->m_leadTonestack.settings.treble.get(), 7.0f);
    EXPECT_FLOAT_EQ(m->preset().crunchTonestack.bass.get(), 2.5f) << "Type B's tone knob went to its own stack";
    EXPECT_FLOAT_EQ(m->m_crunchTonestack.settings.bass.get(), 2.5f);
    float v = -1;
    ASSERT_TRUE(m->getParameterFloat(oruCode(oruStockId::AmpBassToneControl), &v));
    EXPECT_FLOAT_EQ(v, 5.5f);

    // Type C: the clean gain pot; 107 stores nothing and reads nothing.
    m->setParameterBool(oruCode(oruStockId::TypeC), true);
    for (const auto& g : {std::pair{10.0f, 1.0}, std::pair{0.0f, 0.04}, std::pair{5.0f, 0.2}}) {
        m->setParameterFloat(oruCode(oruStockId::GainType1), g.first);
        orucSignalSplit<T, TestFixture::n> reference;
        reference.setup(T(m->getSampleRate()), T(1470000), T(1.8e-10), T(g.second), T(-1), false, 0);
        EXPECT_NEAR(double(m->m_cleanGainSplit.m_dividerRatio), double(reference.m_dividerRatio), 1e-6) << g.first;
        EXPECT_NEAR(double(m->m_cleanGainSplit.m_filter.m_frequencyHz), double(reference.m_filter.m_frequencyHz),
                    1e-3 * double(reference.m_filter.m_frequencyHz)) << g.first;
    }
    const std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(&m->preset()),
                                            reinterpret_cast<unsigned char*>(&m->preset()) + 2696);
    EXPECT_TRUE(m->setParameterFloat(oruCode(oruStockId::GainType2), 3.0f));
    EXPECT_EQ(std::memcmp(before.data(), &m->preset(), 2696), 0);
    v = -7;
    EXPECT_TRUE(m->getParameterFloat(oruCode(oruStockId::GainType2), &v));
    EXPECT_EQ(v, -7.0f);

    // A switch off leaves all three off; the channel knobs then store and read nothing.
    m->setParameterBool(oruCode(oruStockId::TypeC), false);
    EXPECT_EQ(m->preset().typeA.raw() | m->preset().typeB.raw() | m->preset().typeC.raw(), 0);
    const std::vector<unsigned char> none(reinterpret_cast<unsigned char*>(&m->preset()),
                                          reinterpret_cast<unsigned char*>(&m->preset()) + 2696);
    for (int id : {1, 2, 3, 106, 107, 244, 245, 246}) {
        EXPECT_TRUE(m->setParameterFloat(id, 1.0f)) << id;
        v = -7;
        EXPECT_TRUE(m->getParameterFloat(id, &v)) << id;
        EXPECT_EQ(v, -7.0f) << id;
    }
    EXPECT_EQ(std::memcmp(none.data(), &m->preset(), 2696), 0);

    // A switch set through the float path is set off.
    m->setParameterBool(oruCode(oruStockId::TypeB), true);
    m->setParameterFloat(oruCode(oruStockId::TypeB), 1.0f);
    EXPECT_EQ(m->preset().typeB.raw(), 0);
    EXPECT_FALSE(m->m_crunchSelected);

    // Ids other amplifiers take answer no here and leave the results alone.
    for (int id : {4, 162, 247, 261}) {
        float f = 42.0f;
        int i = 7;
        bool b = true;
        EXPECT_FALSE(m->OnGetParameter(id, &f, &i, &b)) << id;
        EXPECT_FALSE(m->OnSetParameter(id, 1.0f, 1, true)) << id;
        EXPECT_EQ(f, 42.0f);
        EXPECT_EQ(i, 7);
        EXPECT_TRUE(b);
    }
}

TYPED_TEST(BrimstarTest, TypeCLeavesTheHighGainStagesUntouched)
{
    auto m = this->prepared();
    TestFixture::runNoise(*m, 300);
    m->setParameterBool(oruCode(oruStockId::TypeC), true);
    const auto frozen = m->highGainState();
    const auto common = m->commonState(0);
    TestFixture::runNoise(*m, 700);
    EXPECT_EQ(m->highGainState(), frozen);
    EXPECT_NE(m->commonState(0), common) << "while the common stages run";
    m->setParameterBool(oruCode(oruStockId::TypeB), true);
    TestFixture::runNoise(*m, 10);
    EXPECT_NE(m->highGainState(), frozen) << "and they move on when Type B is back";
}

TYPED_TEST(BrimstarTest, FeedbackLoopOpensWithoutAmountOrTransformer)
{
    using T = typename TestFixture::T;
    const struct {
        float feedback;
        int32_t transformerSize;
        bool tapExpected;
    } cases[] = {{1.0f, 5, true}, {0.0f, 5, false}, {1.0f, 0, false}};
    for (const auto& c : cases) {
        auto m = this->made();
        m->preset().feedbackCoefficient = c.feedback;
        m->preset().transformer.sizeClass.stored = c.transformerSize;
        m->prepare();
        bool tap = false;
        for (int block = 0; block < 8; ++block) {
            TestFixture::runNoise(*m, 256, 1, T(0.4), unsigned(block + 1));
            tap = tap || m->m_feedbackState[0] != T(0);
            for (T s : TestFixture::runNoise(*m, 1)) ASSERT_TRUE(std::isfinite(double(s)));
        }
        EXPECT_EQ(tap, c.tapExpected) << c.feedback << " " << c.transformerSize;
    }
}

TYPED_TEST(BrimstarTest, MonoTouchesChannelZeroOnlyAndStereoKeepsChannelsApart)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    const auto idle = m->commonState(1);
    TestFixture::runNoise(*m, 512, 1);
    EXPECT_EQ(m->commonState(1), idle);
    EXPECT_EQ(m->highGainState(1), this->prepared()->highGainState(1));

    // Channel 0 of a stereo run is what a mono run of the same input gives, with the transformer
    // modelled and bypassed (where the two channels take the power section one after the other).
    for (const int32_t transformerSize : {5, 0}) {
        std::unique_ptr<typename TestFixture::Module> runs[2];
        for (auto& run : runs) {
            run = this->made();
            run->preset().transformer.sizeClass.stored = transformerSize;
            run->prepare();
            ASSERT_EQ(run->m_transformer.m_bypass, transformerSize == 0);
        }
        // Blocks after the first, where every stage has its idle level (the lane roads).
        for (unsigned block = 1; block <= 8; ++block)
            ASSERT_EQ(TestFixture::runNoise(*runs[0], 97, 2, T(0.4), block), TestFixture::runNoise(*runs[1], 97, 1, T(0.4), block))
                << "transformer size " << transformerSize << ", block " << block;
    }
}

TYPED_TEST(BrimstarTest, NoSwitchOnRunsTypeBAsTheChannelUpdateSetIt)
{
    // Two twins on Type B; one then has its switch turned off (no channel at all).
    auto none = this->prepared();
    auto typeB = this->prepared();
    none->setParameterBool(oruCode(oruStockId::TypeB), false);
    EXPECT_FALSE(none->m_leadSelected || none->m_crunchSelected || none->m_cleanSelected);
    none->setParameterFloat(oruCode(oruStockId::AmpBassToneControl), 9.0f);  // stores nothing: no channel is selected
    EXPECT_EQ(TestFixture::runNoise(*none, 2000), TestFixture::runNoise(*typeB, 2000));
}

TYPED_TEST(BrimstarTest, TenSecondsOfNoiseStayFiniteOnEveryChannel)
{
    using T = typename TestFixture::T;
    for (int channel : {180, 181, 182}) {
        auto m = this->prepared();
        m->setParameterBool(channel, true);
        m->setParameterFloat(oruCode(oruStockId::GainType1), 10.0f);
        m->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), 10.0f);
        const int total = int(10 * m->getSampleRate());
        T peak = 0;
        for (int done = 0; done < total; done += 4096) {
            for (T s : TestFixture::runNoise(*m, 4096, 2, T(0.9), unsigned(done + channel))) {
                ASSERT_TRUE(std::isfinite(double(s))) << channel << " at " << done;
                peak = std::max(peak, std::abs(s));
            }
        }
        EXPECT_GT(peak, T(1e-4)) << channel << " plays";
    }
}

// With the drive at 0 nothing of the preamplifier reaches the phase inverter: what comes out is
// the power section's own settling (the supply charging from empty moves every operating point)
// through the feedback loop. The same primitives, built from the prepared block and wired by
// hand as the circuit goes, give the same samples.
TYPED_TEST(BrimstarTest, PowerSectionMatchesTheCircuitWiredByHand)
{
    const oruGenericKernelsScope generic;  // the parts below are built for every x86-64
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    auto m = this->made();
    m->preset().powerAmpDrive = 0.0f;
    m->prepare();
    const orucBrimstarPreset& p = m->preset();
    const float r = m->getSampleRate();
    orucBrimstarPreset block = p;
    orucSignalIO<T, n> io;
    io.setup(r, block.signalIO);
    orucPowerSupply<T, n> supply;
    supply.setup(T(r), block.powerSupply);
    orucTube3<T, n> positive, negative, output;
    positive.recompute(r, block.tube[6]);
    negative.recompute(r, block.tube[7]);
    for (auto* tube : {&positive, &negative}) {
        tube->cathodeShelf.setupLowShelf(T(r), T(320), T(-2), T(0.5));
        tube->notePassingFilters();
    }
    output.recompute(r, block.tube[8]);
    orucTransformer<T, n> transformer;
    transformer.setup(T(r), block.transformer, false, supply.getSagInfluence());
    auto gain = [](const orucTube3<T, n>& t) { return double(t.attenuationGain) * double(t.referenceGain); };
    const float loop = float(gain(output) * (gain(positive) + gain(negative)));
    const double coefficient = double(1.0f / loop) * double(0.9f) * 4.5 * 1.0;
    EXPECT_NEAR(double(m->m_feedbackCoefficient), coefficient, 1e-6 * std::abs(coefficient));
    // The coefficient the road applies is held below the stored one (the measured loop gain
    // test shows where); the circuit below feeds its tap back with the same.
    const double applied = double(m->m_feedbackApplied);
    EXPECT_GT(applied, 0.0);
    EXPECT_LT(applied, coefficient);
    const T level = T(std::exp((0.0f - 32.0f) / 8.656f));

    const auto out = TestFixture::runNoise(*m, 6000);
    T fb = T(0), peak = T(0), worst = T(0);
    for (size_t i = 0; i < out.size(); ++i) {
        const T v = supply.processNode(0, 0);
        const T driveA = positive.processStage(oruFlushDenormal((T(0) - fb - fb) * T(0.157f)), T(1), 0) * T(6.35f);
        const T driveB = negative.processStage(oruFlushDenormal(fb), T(1), 0);
        const T y = output.processPushPull(driveA, driveB, v, 0) * T(0.25);
        supply.drawCurrent(oruFlushDenormal(y), 0);
        T z = transformer.processSample(y, 0, v, fb);
        fb *= T(applied);
        z = io.processOutput(oruFlushDenormal(z), 0) * level;
        peak = std::max(peak, std::abs(z));
        worst = std::max(worst, std::abs(z - out[i]));
    }
    EXPECT_GT(peak, T(1e-9)) << "the section settles audibly";
    EXPECT_LE(double(worst), 1e-4 * double(peak));
}

// The feedback loop opened where the road closes it: before each sample the tap the previous
// sample left is replaced by a small sine at `hz`, and the tap the road leaves for the next sample
// (scaled by the applied coefficient) is read back. A twin run alike with nothing injected takes
// off what the idling road puts there by itself. The loop gain is minus the returned sine over the
// injected one (the loop feeds back negatively), as a complex ratio at `hz`.
template <typename Module, typename T>
std::complex<double> openLoopGain(Module& m, Module& idle, double hz)
{
    constexpr double kPi = 3.14159265358979323846;
    const double rate = m.getSampleRate();
    const int settle = int(rate / 20), window = int(rate / 10);  // whole periods of every tone used
    const double w = 2 * kPi * hz / rate;
    const std::vector<T> silence(1, T(0));
    std::complex<double> injected = 0, returned = 0;
    for (int i = 0; i < settle + window; ++i) {
        const T u = T(1e-4 * std::cos(w * i));
        m.m_feedbackState[0] = u;
        idle.m_feedbackState[0] = T(0);
        oruRunModule(m, silence, 1, 1);
        oruRunModule(idle, silence, 1, 1);
        if (i < settle) continue;
        const std::complex<double> e = std::polar(1.0, -w * i);
        injected += double(u) * e;
        returned += (double(m.m_feedbackState[0]) - double(idle.m_feedbackState[0])) * e;
    }
    return -returned / injected;
}

// The loop gain measured on the built road, not taken from the formula that sets the applied
// coefficient: over the band its largest magnitude is just under 0.9, where the coefficient is
// held (with the default feedback the loop would otherwise go round at about 1.56). Every channel
// type shares the power section, so Type B's default settings stand for all.
TYPED_TEST(BrimstarTest, MeasuredFeedbackLoopGainIsHeldJustBelowPointNine)
{
    using T = typename TestFixture::T;
    auto make = [this] {
        auto m = this->made();
        m->drawCornersFrom(&oruFixedCornerDraw);
        m->prepare();
        TestFixture::runNoise(*m, int(m->getSampleRate() / 2), 1, T(0));  // the supply charges
        return m;
    };
    auto m = make(), idle = make();
    const double half = m->getSampleRate() / 2;
    double largest = 0;
    for (double hz : {100.0, 300.0, 1000.0, 3000.0, 10000.0, 20000.0, half}) {
        const double gain = std::abs(openLoopGain<typename TestFixture::Module, T>(*m, *idle, hz));
        largest = std::max(largest, gain);
    }
    EXPECT_GT(largest, 0.8) << "the feedback the note promises";
    EXPECT_LT(largest, 0.9 + 1e-3);
}

// With the default feedback of either phase (and more of it) the loop rings down: silence in
// gives silence out once the supply has charged, instead of a tone at half the rate.
TYPED_TEST(BrimstarTest, SilenceSettlesWithTheFeedbackLoopClosed)
{
    using T = typename TestFixture::T;
    for (float feedback : {1.0f, -1.0f, 4.0f}) {
        auto m = this->made();
        m->preset().feedbackCoefficient = feedback;
        m->prepare();
        EXPECT_LT(std::abs(double(m->m_feedbackApplied)), std::abs(double(m->m_feedbackCoefficient)) + 1e-12);
        const int second = int(m->getSampleRate());
        TestFixture::runNoise(*m, 5 * second, 1, T(0));
        T peak = 0;
        for (T s : TestFixture::runNoise(*m, second / 2, 1, T(0))) peak = std::max(peak, std::abs(s));
        EXPECT_LT(double(peak), 1e-5) << feedback << " " << peak;
    }
}

// Every channel type, gain and extreme tone setting, with the power amplifier driven fully: a
// 2 s, 0.5-amplitude 110 Hz burst, then silence, with the feedback loop closed and, for a
// reference, open (feedback 0). After such a burst the road's own stages take their time: the
// preamplifier's coupling and bias recover over seconds at high gain and treble (a few 1e-3 in
// the float engine), and the power section's supply and bias recover too (a few 1e-6 at 0.5 s),
// with the loop open alike. So the loop is judged against the open road, from 0.5 s to 1 s after
// the burst: the whole road, and the power section alone (the drive turned to 0 as the burst
// ends, so that nothing of the preamplifier reaches it). Closed, neither peaks above twice its
// open figure or 2e-6: a loop gain of 1 or more would ring there at a level of 1e-2 and more.
// Silence after a burst settles as fast with the feedback loop closed as with it open, for every
// gain, tone and drive of one channel. Each channel is a test of its own: instrumented, the three
// together take a quarter of an hour.
template <typename P>
class BrimstarBurstTest : public oruAmpFixture<P, BrimstarProbe> {
protected:
    void expectSilenceAfterABurstSettles(oruStockId channelType);
};
TYPED_TEST_SUITE(BrimstarBurstTest, Precisions);

template <typename P>
void BrimstarBurstTest<P>::expectSilenceAfterABurstSettles(oruStockId channelType)
{
    using Fixture = oruAmpFixture<P, BrimstarProbe>;
    using T = typename Fixture::T;
    constexpr double kPi = 3.14159265358979323846;
    const struct {
        float bass, mid, treble;
    } tones[] = {{0, 0, 0}, {10, 10, 10}, {10, 0, 10}};
    // Peak of the output from 0.5 s to 1 s of silence after the burst.
    auto tail = [this](oruStockId channel, float gain, const auto& tone, float feedback, bool cutDrive) {
        auto m = this->made();
        m->preset().feedbackCoefficient = feedback;
        m->prepare();
        m->setParameterBool(oruCode(channel), true);
        m->setParameterFloat(oruCode(oruStockId::GainType1), gain);
        m->setParameterFloat(oruCode(oruStockId::BassToneControl), tone.bass);
        m->setParameterFloat(oruCode(oruStockId::MidToneControl), tone.mid);
        m->setParameterFloat(oruCode(oruStockId::TrebleToneControl), tone.treble);
        m->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), 10.0f);
        const double rate = m->getSampleRate();
        Fixture::runNoise(*m, int(rate / 2), 1, T(0));  // the supply charges
        std::vector<T> burst(size_t(2 * rate));
        for (size_t i = 0; i < burst.size(); ++i) burst[i] = T(0.5 * std::sin(2 * kPi * 110 * double(i) / rate));
        oruRunModule<T, Fixture::n>(*m, burst, 1, 512);
        if (cutDrive) m->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), 0.0f);
        Fixture::runNoise(*m, int(rate / 2), 1, T(0));
        double peak = 0;
        for (T s : Fixture::runNoise(*m, int(rate / 2), 1, T(0))) peak = std::max(peak, std::abs(double(s)));
        return peak;
    };
    for (float gain : {0.0f, 5.0f, 10.0f})
        for (const auto& tone : tones)
            for (bool powerSectionAlone : {false, true}) {
                const double closed = tail(channelType, gain, tone, 1.0f, powerSectionAlone);
                const double open = tail(channelType, gain, tone, 0.0f, powerSectionAlone);
                EXPECT_LT(closed, std::max(2e-6, 2 * open))
                    << "channel " << oruCode(channelType) << " gain " << gain << " tone " << tone.bass << "/"
                    << tone.mid << "/" << tone.treble << (powerSectionAlone ? " power section alone" : " whole road")
                    << ": open " << open;
            }
}

TYPED_TEST(BrimstarBurstTest, SilenceAfterABurstSettlesOnChannelAForEveryGainAndTone)
{
    this->expectSilenceAfterABurstSettles(oruStockId::TypeA);
}

TYPED_TEST(BrimstarBurstTest, SilenceAfterABurstSettlesOnChannelBForEveryGainAndTone)
{
    this->expectSilenceAfterABurstSettles(oruStockId::TypeB);
}

TYPED_TEST(BrimstarBurstTest, SilenceAfterABurstSettlesOnChannelCForEveryGainAndTone)
{
    this->expectSilenceAfterABurstSettles(oruStockId::TypeC);
}

// From silence, with nothing of the preamplifier reaching it (drive 0), the power section only
// settles while the supply charges: no 0.1 s stretch peaks above the one before it, whatever the
// feedback's phase or amount.
TYPED_TEST(BrimstarTest, FromSilenceNothingGrowsRoundTheLoop)
{
    using T = typename TestFixture::T;
    for (float feedback : {1.0f, -1.0f, 4.0f}) {
        auto m = this->made();
        m->preset().feedbackCoefficient = feedback;
        m->preset().powerAmpDrive = 0.0f;
        m->prepare();
        const int stretch = int(m->getSampleRate() / 10);
        double before = std::numeric_limits<double>::infinity();
        for (int k = 0; k < 20; ++k) {
            double peak = 0;
            for (T s : TestFixture::runNoise(*m, stretch, 1, T(0))) peak = std::max(peak, std::abs(double(s)));
            EXPECT_LE(peak, std::max(before, 1e-9)) << feedback << " stretch " << k;
            before = peak;
        }
        EXPECT_LT(before, 1e-6) << feedback;
    }
}

TYPED_TEST(BrimstarTest, ComponentListOnTheBoard)
{
    auto m = this->prepared();
    oruTweakRecorder board;
    board.m_stage = 1;  // column 0 holds the dialog's input picture
    m->describeComponents(&board);
    const auto first = board.items;
    ASSERT_EQ(board.items.size(), 31u);
    EXPECT_EQ(board.m_stage, 17);

    struct Expected {
        oruTweakKind kind;
        int column;  // -1: top row
        const char* caption;
        const void* record;
    };
    orucBrimstarPreset& p = m->preset();
    const auto* arrow = "";
    const Expected expected[] = {
        {oruTweakKind::Tube, 1, "Triode (V1B)", &p.tube[1]},
        {oruTweakKind::Tonestack, 2, "Tonestack Clean", &p.cleanTonestack},
        {oruTweakKind::Image, 2, arrow, nullptr},
        {oruTweakKind::Image, 3, "Clean Gain", nullptr},
        {oruTweakKind::Image, 3, "Crunch & Lead Gain", nullptr},
        {oruTweakKind::Tube, 4, "Triode (V1A)", &p.tube[0]},
        {oruTweakKind::Image, 5, arrow, nullptr},
        {oruTweakKind::Tube, 5, "Triode (V2B)", &p.tube[3]},
        {oruTweakKind::Image, 6, arrow, nullptr},
        {oruTweakKind::Image, 6, arrow, nullptr},
        {oruTweakKind::Image, 7, arrow, nullptr},
        {oruTweakKind::Tube, 7, "Triode (V2A)", &p.tube[2]},
        {oruTweakKind::Image, 8, arrow, nullptr},
        {oruTweakKind::Tonestack, 8, "Tonestack Lead", &p.leadTonestack},
        {oruTweakKind::Image, 9, arrow, nullptr},
        {oruTweakKind::Tonestack, 9, "Tonestack Crunch", &p.crunchTonestack},
        {oruTweakKind::Image, 10, arrow, nullptr},
        {oruTweakKind::Image, 10, "Lead & Crunch Volume", nullptr},
        {oruTweakKind::Image, 11, arrow, nullptr},
        {oruTweakKind::Tube, 11, "Triode (V3B)", &p.tube[5]},
        {oruTweakKind::Image, 12, "Channel merge", nullptr},
        {oruTweakKind::Image, 13, arrow, nullptr},
        {oruTweakKind::Tube, 13, "Triode (V3A)", &p.tube[4]},
        {oruTweakKind::Image, 14, "Master Volume", nullptr},
        {oruTweakKind::Tube, 15, "LTP (Positive input)", &p.tube[6]},
        {oruTweakKind::Tube, 15, "LTP (Negative input)", &p.tube[7]},
        {oruTweakKind::Tube, 16, "Output stage", &p.tube[8]},
        {oruTweakKind::PowerSupply, -1, "Power supply", &p.powerSupply},
        {oruTweakKind::Transformer, -1, "Output transformer", &p.transformer},
        {oruTweakKind::NFB, -1, "Feedback loop (NFB)", &p.feedbackCoefficient},
        {oruTweakKind::SignalIO, 17, "Signal input / output", &p.signalIO},
    };
    const std::vector<II_orucTube*> tubes = m->tubes();
    std::vector<std::string> pictures;
    for (size_t k = 0; k < 31; ++k) {
        const oruTweakItem& item = board.items[k];
        const Expected& e = expected[k];
        EXPECT_EQ(item.kind, e.kind) << k;
        EXPECT_EQ(item.stage, e.column) << k;
        EXPECT_EQ(item.caption, e.caption) << k;
        if (e.record) { EXPECT_EQ(item.settings, e.record) << k; }
        if (item.kind == oruTweakKind::Tube) {
            const auto* record = static_cast<const orucTubeSettings*>(item.settings);
            const int place = int(record - p.tube);
            EXPECT_EQ(item.component, tubes[size_t(place)]) << item.caption;
            // The adder draws a pentode for every stage that is not a plate follower.
            pictures.push_back(record->schematic.get() != 0 ? "tweak_pentode.png" : "tweak_tube_v2.png");
            EXPECT_EQ(pictures.back() == "tweak_pentode.png", item.caption == "Output stage") << item.caption;
        }
    }
    EXPECT_EQ(pictures.size(), 9u);
    int arrows = 0, gains = 0;
    for (const std::string& name : board.imageNames()) {
        arrows += name == "tweak_arrow_right.png";
        gains += name == "tweak_gain.png";
    }
    EXPECT_EQ(arrows, 10);
    EXPECT_EQ(gains, 4);
    EXPECT_EQ(board.imageNames().size(), 15u);

    // Asked again: the same list.
    oruTweakRecorder again;
    again.m_stage = 1;
    m->describeComponents(&again);
    EXPECT_EQ(again.items, first);
}

// The product engine with the editor marked open, in a data folder of its own.
template <typename T, int n>
class BrimstarHost : public TarnixNative_lumr<T, n> {
public:
    BrimstarHost() : TarnixNative_lumr<T, n>(nullptr) {}
    void setEditor(oruGenericGUI* editor) { this->m_pGUI = editor; }
};

TYPED_TEST(BrimstarTest, RegisteredWithItsDefaultCabinet)
{
    oruTempDir root{"brimstar"};
    oruSetDataRoot(wxString(root.path()));
    if (!oruPBlogCreated()) {
        oruPBlog decided("dxWidgets", wxString(root.path()) + "/Session.htm");
    }
    auto module = this->made();
    EXPECT_EQ(module->getDefaultCabinetPath(), "Tavrel Collection/Brimstar 4x12/md441 (a).ewav");
    module->prepare();
    EXPECT_EQ(module->getDefaultCabinetPath(), "Tavrel Collection/Brimstar 4x12/md441 (a).ewav");
    std::vector<MODULE_CORE_INFO> cores;
    amp_tavrelBrimstar_register(cores);
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(cores[0].sName, "amp_tavrelBrimstar");
    EXPECT_EQ(cores[0].iCategory, 4);
    EXPECT_TRUE(cores[0].bAvailable);

    oruFakeEditorServices editor;
    auto* gui = reinterpret_cast<oruGenericGUI*>(static_cast<uintptr_t>(0x4000));
    {
        BrimstarHost<typename TestFixture::T, TestFixture::n> host;
        host.postCtor(-1, -1);
        host.setEditor(gui);
        const int index = host.getModuleCoreIndex("amp_tavrelBrimstar");
        ASSERT_GE(index, 0);
        EXPECT_EQ(index, host.getModuleCoreIndex("amp_tavrelCorvane") + 1) << "next after the two-channel amplifier";
        host.insertModuleLast(index);
        ASSERT_EQ(editor.cabinets.size(), 1u);
        EXPECT_EQ(editor.cabinets[0].path, "Tavrel Collection/Brimstar 4x12/md441 (a).ewav");
        EXPECT_EQ(editor.cabinets[0].editor, gui);
        host.setEditor(nullptr);
    }
    oruSetDataRoot("");
}

// Last: what each channel gives for a fixed noise, with every stage's output low-pass corner
// fixed (16.5 kHz), after half a second in which the supply charges. The figures were taken from
// this road once it met every test above; they pin it against unintended change (RMS and three
// samples of channel 0, per channel type and precision). Taken again when the applied
// feedback came to its full held loop gain of 0.9 (from about 0.22).
// Where the host cuts its blocks does not change the output: random blocks of 1 to 513 frames
// give what blocks of 513 give, bit for bit, in mono and stereo, on every channel type and in
// both kernel entries (the stages that run a few samples apart in one loop start and end them at
// every block's edges).
TYPED_TEST(BrimstarTest, RandomBlockSplitsGiveWhatLongBlocksGive)
{
    using T = typename TestFixture::T;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    static constexpr int kFrames = 6000, kLongest = 513;
    std::vector<T> input[2];
    unsigned seed = 31u;
    for (auto& channel : input)
        for (int i = 0; i < kFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            channel.push_back(T(0.8 * (double(seed >> 8) / double(1u << 24) - 0.5)));
        }
    // Both channels' outputs of blocks of `next()` frames.
    const auto run = [&](int channelId, int channels, auto next) {
        auto m = this->prepared();
        m->setParameterBool(channelId, true);
        orucSampleBuffer<T> buffers[2];
        for (auto& b : buffers) b.allocate(kLongest);
        std::vector<T> out[2];
        for (int start = 0; start < kFrames;) {
            const int count = std::min(next(), kFrames - start);
            for (int c = 0; c < 2; ++c) std::copy_n(input[c].begin() + start, count, buffers[c].samples());
            m->process(buffers, count, channels);
            for (int c = 0; c < channels; ++c) out[c].insert(out[c].end(), buffers[c].samples(), buffers[c].samples() + count);
            start += count;
        }
        return std::vector<std::vector<T>>{out[0], out[1]};
    };
    for (const bool generic : {false, true}) {
        oruForceGenericKernels(generic);
        for (const Channel channel : {Channel::A, Channel::B, Channel::C})
            for (const int channels : {1, 2}) {
                const auto whole = run(int(channel), channels, [] { return kLongest; });
                unsigned cut = 7u + unsigned(channels);
                const auto split = run(int(channel), channels, [&] {
                    cut = cut * 1664525u + 1013904223u;
                    return 1 + int((cut >> 8) % unsigned(kLongest));
                });
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < kFrames; ++i)
                        ASSERT_EQ(std::bit_cast<Bits>(whole[c][i]), std::bit_cast<Bits>(split[c][i]))
                            << (generic ? "generic, " : "") << "channel " << int(channel) << ", " << channels
                            << " channels, output " << c << " at " << i << ": " << whole[c][i] << " against "
                            << split[c][i];
            }
    }
    oruForceGenericKernels(false);
}

TYPED_TEST(BrimstarTest, GoldenOutputPerChannelType)
{
    struct Golden {
        int channel;
        oruGoldenOutput figures;
    };
    const Golden golden[2][3] = {
        {{180, {0.320680820, 0.370546162, 0.464550704, -0.285211474}},
         {181, {0.371492063, 0.411345690, 0.473752111, -0.310425013}},
         {182, {0.369631792, -0.187081277, -0.236253828, -0.184192732}}},
        {{180, {0.358091195, -0.272122251, -0.104458839, -0.330593098}},
         {181, {0.405415986, -0.388618892, -0.394737845, -0.333990633}},
         {182, {0.422913230, 0.013780709, 0.267320811, -0.681250023}}},
    };
    for (const Golden& g : golden[TestFixture::n]) {
        auto m = this->made();
        m->drawCornersFrom(&oruFixedCornerDraw);
        m->prepare();
        m->setParameterBool(g.channel, true);
        TestFixture::runNoise(*m, int(m->getSampleRate() / 2), 1, typename TestFixture::T(0));  // the supply charges
        oruExpectGolden(TestFixture::runNoise(*m, 4096, 1, typename TestFixture::T(0.4), 12345u), g.figures,
                        "channel " + std::to_string(g.channel));
    }
}

}  // namespace
