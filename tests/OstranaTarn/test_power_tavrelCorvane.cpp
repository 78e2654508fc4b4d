#include "power_tavrelCorvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "oruAmpFixture.h"
#include "oruBlockBytes.h"
#include "oruGoldenOutput.h"
#include "oruModuleRun.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

// The module with its inner state in view.
template <typename T, int n>
class PowerProbe : public power_tavrelCorvane<T, n> {
public:
    using Base = power_tavrelCorvane<T, n>;
    using Base::Base;
    using Base::m_feedbackCoefficient;
    using Base::m_feedbackState;
    using Base::m_outputGain;
    using Base::m_tubeOutput;
    using Base::m_tubeV3A;
    // Every tube stage draws its output low-pass corner from `source`.
    void drawCornersFrom(int (*source)())
    {
        for (auto* tube : {&this->m_tubeV3A, &this->m_tubeV3B, &this->m_tubeOutput}) tube->randomSource = source;
    }
};

float readFloat(const orucAmpPreset& p, size_t offset) { return oruReadBlockFloat(p, offset); }
int32_t readInt(const orucAmpPreset& p, size_t offset) { return oruReadBlockInt(p, offset); }

template <typename P>
using PowerCorvaneTest = oruAmpFixture<P, PowerProbe>;
TYPED_TEST_SUITE(PowerCorvaneTest, Precisions);

TYPED_TEST(PowerCorvaneTest, IdentityAndDefaults)
{
    auto m = this->made();
    EXPECT_STREQ(m->getTypeName(), "power_tavrelCorvane");
    EXPECT_EQ(m->getCategory(), 2);
    EXPECT_EQ(m->getPresetDataSize(), 2696);
    EXPECT_EQ(m->getDefaultChannelMode(), 1);
    const orucAmpPreset& p = m->preset();

    const struct {
        size_t offset;
        float value;
    } floats[] = {{1988, 10}, {1444, 6}, {1448, 4}, {1452, 10}, {1596, 10}, {1600, 6}, {1604, 4},
                  {1608, 7}, {1748, 5}, {1752, 5}, {1764, 5}, {1768, 5},
                  {1772 + 8, 0.02f}, {1772 + 12, 0.0008f}, {1772 + 16, 5}, {1772 + 24, 0.1f},
                  {1852, 1}, {1856, 1}, {1860, 0}, {1864 + 4, 10}, {1864 + 8, 10000}, {1864 + 12, 0.05f},
                  {1864 + 16, 0.31f}, {1864 + 20, 0.0003f}, {1940 + 8, 5}, {1940 + 16, 0}, {1940 + 28, -3.5f},
                  {2232 + 264, 0},
                  {900 + 24, 2}, {900 + 40, 380}, {900 + 88, 1.5f}, {900 + 92, 22}, {900 + 96, 400}, {900 + 112, 1},
                  {1080 + 24, 2}, {1080 + 40, 380}, {1080 + 88, 1.5f}, {1080 + 96, 100}, {1080 + 112, 1},
                  {1260 + 40, 480}, {1260 + 56, 0.25f}, {1260 + 88, 0}, {1260 + 92, 0.01f}, {1260 + 96, 4}};
    for (const auto& f : floats)
        EXPECT_FLOAT_EQ(readFloat(p, f.offset), f.value) << "offset " << f.offset;
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{1440, 2006}, {1444 + 16, 18}, {1592, 2006}, {1600 + 16, 19}, {1756, 0}, {1760, 0},
                {1772, 4}, {1772 + 4, 0}, {1772 + 20, 2006}, {1864, 5}, {2232 + 256, 2006}, {2232 + 260, 2006},
                {2232 + 268, 0}, {900, 1}, {1080, 1}, {1080 + 124, 2006}, {1080 + 144, 2006}, {1260, 10},
                {1260 + 60, 2}};
    for (const auto& i : ints)
        EXPECT_EQ(readInt(p, i.offset), i.value) << "offset " << i.offset;
    EXPECT_STREQ(p.reverbImpulse.name, "Amps/Corvane.ewav");
}

TYPED_TEST(PowerCorvaneTest, DefaultsLeaveUnnamedBytesAlone)
{
    auto m = this->made();
    // A block of the module's own defaults with tubes 0..4 and the reserved bytes marked.
    orucAmpPreset marked = m->preset();
    auto* bytes = reinterpret_cast<unsigned char*>(&marked);
    std::memset(bytes, 0x5a, 900);
    std::memset(bytes + 2648, 0xa5, 48);
    std::memset(bytes + 1888, 0x33, 52);
    ASSERT_EQ(m->setPresetData(&marked, sizeof marked), 1);
    ASSERT_EQ(m->setPresetData(nullptr, 0), 1);
    const auto* now = reinterpret_cast<const unsigned char*>(&m->preset());
    EXPECT_EQ(std::memcmp(now, bytes, 900), 0) << "tube records 0..4";
    EXPECT_EQ(std::memcmp(now + 2648, bytes + 2648, 48), 0);
    EXPECT_EQ(std::memcmp(now + 1888, bytes + 1888, 52), 0);
    EXPECT_EQ(std::memcmp(now, bytes, sizeof marked), 0) << "defaults over defaults change nothing else";

    // A preparation writes the supply factor into records 5..7 only: 1 - 0.5 x influence 0.1.
    m->prepare();
    for (int k : {5, 6, 7})
        EXPECT_FLOAT_EQ(readFloat(m->preset(), 180 * k + 36), 0.95f) << "tube " << k;
    EXPECT_EQ(std::memcmp(now, bytes, 900), 0) << "tube records 0..4 after preparation";
}

TYPED_TEST(PowerCorvaneTest, OutputLevelLawAndAliases)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    EXPECT_NEAR(double(m->m_outputGain), 0.157484, 1e-6) << "default level 0 dB";
    const struct {
        int id;
        float db;
        double gain;
    } cases[] = {{248, 16.0f, 1.0}, {28, 0.0f, 0.157484}, {28, -32.0f, std::exp(-48.0 / 8.656)},
                 {248, 32.0f, std::exp(16.0 / 8.656)}};
    for (const auto& c : cases) {
        m->setParameterFloat(c.id, c.db);
        EXPECT_NEAR(double(m->m_outputGain), c.gain, 1e-6 * std::max(1.0, c.gain)) << c.db;
        for (int other : {28, 248}) {
            float v = 99.0f;
            ASSERT_TRUE(m->getParameterFloat(other, &v));
            EXPECT_FLOAT_EQ(v, c.db) << "id " << other << " reads what " << c.id << " wrote";
        }
    }

    // +Inf is kept as given, used as 0.5, and replaced by the next preparation.
    m->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isinf(m->preset().outputLevel.raw()));
    EXPECT_NEAR(double(m->m_outputGain), 0.166849, 1e-6);
    float v = 0;
    ASSERT_TRUE(m->getParameterFloat(oruCode(oruStockId::PowerampOutputLevel), &v));
    EXPECT_FLOAT_EQ(v, 0.5f);
    TestFixture::reprepare(*m);
    EXPECT_FLOAT_EQ(m->preset().outputLevel.raw(), 0.5f);

    // Hundreds of dB keep the gain finite, and a loud input no NaN.
    for (float huge : {900.0f, 3.0e38f}) {
        m->setParameterFloat(oruCode(oruStockId::OutputLevel), huge);
        EXPECT_TRUE(std::isfinite(m->m_outputGain)) << huge;
        for (T s : TestFixture::run(*m, 256)) ASSERT_FALSE(std::isnan(s)) << huge;
    }
}

TYPED_TEST(PowerCorvaneTest, OtherIdsAreNotAnswered)
{
    auto m = this->prepared();
    const orucAmpPreset before = m->preset();
    for (int id : {162, 1, 4, 106, 107, 23}) {
        float f = 42.0f;
        int i = 7;
        bool b = true;
        EXPECT_FALSE(m->OnSetParameter(id, 3.0f, 1, true)) << id;
        EXPECT_FALSE(m->OnGetParameter(id, &f, &i, &b)) << id;
        EXPECT_EQ(f, 42.0f);
    }
    EXPECT_EQ(std::memcmp(&before, &m->preset(), sizeof before), 0);

    // Presence and resonance are stored as given and read back cleaned.
    for (int id : {247, 261}) {
        ASSERT_TRUE(m->OnSetParameter(id, 7.5f, 0, false));
        float f = 0;
        ASSERT_TRUE(m->OnGetParameter(id, &f, nullptr, nullptr));
        EXPECT_FLOAT_EQ(f, 7.5f);
    }
    EXPECT_FLOAT_EQ(m->preset().presence.raw(), 7.5f);
    EXPECT_FLOAT_EQ(m->preset().resonance.raw(), 7.5f);
}

TYPED_TEST(PowerCorvaneTest, FeedbackScaleFromTheLoopEstimate)
{
    using T = typename TestFixture::T;
    // With all three stages' loop-gain switch on (gain 1): 8 / (e^(6.5 / 8.656) (1 + reference)).
    const double plus65 = std::exp(6.5 / 8.656);
    const struct {
        float reference, coefficient;
        double expected;
    } cases[] = {{1.0f, 1.0f, 1.887721}, {1.0f, 0.5f, 0.5 * 8.0 / (2.0 * plus65)}, {-1.0f, 0.5f, 4.0},
                 {1.0f, -2.0f, -2.0 * 8.0 / (2.0 * plus65)}, {1.0f, 0.0f, 0.0}};
    for (const auto& c : cases) {
        auto m = this->made();
        for (int k : {5, 6, 7}) m->preset().tube[k].normalizeGain = true;
        m->preset().feedbackReference = c.reference;
        m->preset().feedbackCoefficient = c.coefficient;
        m->prepare();
        EXPECT_NEAR(double(m->m_feedbackCoefficient), c.expected, 2e-6) << c.reference << " " << c.coefficient;
        if (c.coefficient == 0.0f) {
            TestFixture::run(*m, 512);
            EXPECT_EQ(m->m_feedbackState[0], T(0)) << "nothing is fed back";
        }
    }
}

// The loop-gain estimate is formed in the engine's precision from the stages' own gains and
// rounded to single precision once: in the double engine, gains rounded one by one would move the
// scale by an ulp for the first three plate loads of the input triode (the last is the default).
TYPED_TEST(PowerCorvaneTest, LoopGainIsFormedInTheEnginesPrecisionAndRoundedOnce)
{
    using T = typename TestFixture::T;
    for (float loadKOhm : {48.0f, 97.0f, 167.0f, 400.0f}) {
        auto m = this->made();
        m->preset().tube[5].plateLoadKOhm = loadKOhm;
        m->prepare();
        ASSERT_TRUE(m->preset().tube[6].normalizeGain.isOn()) << "the driver counts with gain 1";
        ASSERT_FALSE(m->preset().tube[5].normalizeGain.isOn());
        ASSERT_FALSE(m->preset().tube[7].normalizeGain.isOn());
        const auto gain = [](const auto& tube) { return tube.attenuationGain * tube.referenceGain; };
        // Default reference 1 and feedback amount 1.
        const T loop = gain(m->m_tubeOutput) * gain(m->m_tubeV3A) * T(1) * T(std::exp(6.5f / 8.656f)) * T(2);
        EXPECT_EQ(float(m->m_feedbackCoefficient), (1.0f / float(loop)) * 8.0f) << loadKOhm << " kOhm";
    }
}

TYPED_TEST(PowerCorvaneTest, FeedbackShapesTheOutput)
{
    using T = typename TestFixture::T;
    auto with = this->prepared();
    auto without = this->made();
    without->preset().feedbackCoefficient = 0.0f;
    without->prepare();
    const auto a = TestFixture::run(*with, 4096, 2);
    const auto b = TestFixture::run(*without, 4096, 2);
    double diff = 0, peak = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(std::isfinite(double(a[i])) && std::isfinite(double(b[i])));
        diff += std::abs(double(a[i] - b[i]));
        peak = std::max(peak, std::abs(double(a[i])));
    }
    EXPECT_GT(peak, 1e-3) << "the power amplifier plays";
    EXPECT_GT(diff, 1e-3) << "the feedback reaches the output";
    EXPECT_NE(with->m_feedbackState[1], T(0)) << "the second channel runs its own loop";
}

TYPED_TEST(PowerCorvaneTest, WithoutTransformerNoFeedbackFromTheOutput)
{
    using T = typename TestFixture::T;
    // Size class 0: the transformer is a 20 Hz high-pass and leaves the feedback state to the
    // presence network's own history, which decays from the cleared state: it stays 0.
    auto m = this->made();
    m->preset().transformer.sizeClass.stored = 0;
    m->prepare();
    const auto out = TestFixture::run(*m, 2048);
    double peak = 0;
    for (T s : out) {
        ASSERT_TRUE(std::isfinite(double(s)));
        peak = std::max(peak, std::abs(double(s)));
    }
    EXPECT_GT(peak, 1e-4);
    EXPECT_EQ(m->m_feedbackState[0], T(0));
}

TYPED_TEST(PowerCorvaneTest, PreparationClearsNonFiniteState)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(64);
    buffers[1].allocate(64);
    for (int i = 0; i < 64; ++i) buffers[0].samples()[i] = buffers[1].samples()[i] = std::numeric_limits<T>::quiet_NaN();
    m->process(buffers, 64, 2);
    TestFixture::reprepare(*m);
    for (T s : TestFixture::run(*m, 1024, 2)) ASSERT_TRUE(std::isfinite(double(s)));
}

TYPED_TEST(PowerCorvaneTest, ComponentListOnTheBoard)
{
    auto m = this->prepared();
    oruTweakRecorder board;
    m->describeComponents(&board);
    const orucAmpPreset& p = m->preset();
    const struct {
        oruTweakKind kind;
        const void* settings;
        const char* caption;
        int stage;
    } expected[] = {{oruTweakKind::Tube, &p.tube[5], "Triode (V3A)", 0},
                    {oruTweakKind::Tube, &p.tube[6], "Triode (V3B)", 1},
                    {oruTweakKind::Image, nullptr, "Master Volume", 2},
                    {oruTweakKind::Tube, &p.tube[7], "Output stage", 3},
                    {oruTweakKind::PowerSupply, &p.powerSupply, "Power supply", -1},
                    {oruTweakKind::Transformer, &p.transformer, "Output transformer", -1},
                    {oruTweakKind::NFB, &p.feedbackCoefficient, "Feedback loop (NFB)", -1},
                    {oruTweakKind::SignalIO, &p.signalIO, "Signal input / output", 4}};
    ASSERT_EQ(board.items.size(), std::size(expected));
    for (size_t k = 0; k < board.items.size(); ++k) {
        const oruTweakItem& item = board.items[k];
        EXPECT_EQ(item.kind, expected[k].kind) << k;
        EXPECT_EQ(item.settings, expected[k].settings) << k;
        EXPECT_EQ(item.caption, expected[k].caption) << k;
        if (expected[k].stage >= 0) { EXPECT_EQ(item.stage, expected[k].stage) << k; }
    }
    EXPECT_EQ(board.imageNames(), std::vector<std::string>{"tweak_gain.png"});
    oruTweakRecorder again;
    m->describeComponents(&again);
    EXPECT_EQ(board.items, again.items) << "the list is the same every time";
}

// Last: what the power amplifier gives for a fixed noise, with every stage's output low-pass
// corner fixed, after half a second in which the supply charges. The figures were taken from
// this path once it met every test above; they pin it against unintended change.
TYPED_TEST(PowerCorvaneTest, GoldenOutput)
{
    constexpr int n = TestFixture::n;
    const oruGoldenOutput golden[2] = {{0.25536847, 0.118250102, -0.261419058, 0.0374801457},
                                       {0.259294794, -0.0364310182, 0.330614019, -0.215504135}};
    auto m = this->made();
    m->drawCornersFrom(&oruFixedCornerDraw);
    m->prepare();
    oruExpectGolden(oruGoldenRun(*m), golden[n], "power");
}

// The bits of a value: -0 and +0 apart.
template <typename T>
auto bitsOf(T v)
{
    return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v);
}

// The Corvane power roads' supply in lanes gives each channel what the supply's own steps give
// it alone, sample by sample: the walk to every node, the drawn current (through the clamp at
// 0, with bursts that drain node 0 to nothing, and signals of -0 and denormal size) and the
// state it leaves behind.
TYPED_TEST(PowerCorvaneTest, SupplyLanesStepEachChannelAsItsOwnSupply)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    using Supply = orucPowerSupply<T, n>;
    orucPowerSupplySettings settings = {};
    loadPowerSupplyDefaults(1, settings);  // "Tube sagging": the drain moves node 0 the most
    settings.drain = 0.5f;
    Supply alone, lanes;
    alone.setup(T(48000), settings);
    lanes.setup(T(48000), settings);
    uint32_t seed = 0x2545F491u;
    const auto signal = [&seed](int i) {
        seed = seed * 1664525u + 1013904223u;
        const T v = T(int32_t(seed) >> 8) / T(1 << 23);
        if (i % 97 == 5) return T(-0.0);
        if (i % 89 == 7) return std::numeric_limits<T>::denorm_min() * T(3);
        return i % 300 < 150 ? T(1.0e6) * v : v;  // bursts that drain the supply to its floor
    };
    for (const int count : {1, 7, 600}) {
        orucPowerSupplyLanes<T, n, orucCorvaneLanes<T>> pair(lanes);
        for (int i = 0; i < count; ++i) {
            const auto& nodes = pair.walk();
            T drawn[2];
            for (int c = 0; c < 2; ++c) {
                for (int k = 0; k < Supply::kNodes; ++k)
                    ASSERT_EQ(bitsOf(nodes.level[k][c]), bitsOf(alone.template processNode<false>(k, c)))
                        << "node " << k << ", channel " << c << ", sample " << i << " of " << count;
                drawn[c] = signal(i + 1000 * c);
            }
            pair.drawCurrent(orucCorvaneLanes<T>::make(drawn[0], drawn[1]));
            for (int c = 0; c < 2; ++c) alone.template drawCurrent<false>(drawn[c], c);
        }
        pair.store();
        EXPECT_EQ(lanes.getSupplyLevel(), alone.getSupplyLevel());
        // What the lanes left carries on as the channels' own state would.
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < Supply::kNodes; ++k)
                EXPECT_EQ(lanes.template processNode<false>(k, c), alone.template processNode<false>(k, c))
                    << "node " << k << ", channel " << c << " after " << count;
            lanes.template drawCurrent<false>(T(0.3), c);
            alone.template drawCurrent<false>(T(0.3), c);
            EXPECT_EQ(lanes.template processNode<false>(0, c), alone.template processNode<false>(0, c));
        }
    }
}

}  // namespace
