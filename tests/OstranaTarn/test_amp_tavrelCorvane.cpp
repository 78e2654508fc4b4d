/*
 * Typed tests that run the Corvane amplifier module in the sample types listed in Precisions. A
 * probe subclass opens its inner state: tone stacks, gain factors, feedback, supply flag and
 * reverb. The usual course is to make a module, write into its preset block, prepare it, turn
 * parameters by id, run samples, then compare with a twin module or a worked figure. Order
 * matters, because preset edits reach the running stages through prepare, while parameter calls
 * act on a prepared module directly. The reverb cases use a counting convolver, whose created,
 * loaded, reset and destroyed counts show what the module did with it.
 */
#include "amp_tavrelCorvane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "oruDirectories.h"
#include "oruGoldenOutput.h"
#include "oruMessageScript.h"
#include "oruModuleRun.h"
#include "oruAmpFixture.h"
#include "oruBlockBytes.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

// The module with its inner state in view.
template <typename T, int n>
class CorvaneProbe : public amp_tavrelCorvane<T, n> {
public:
    using Base = amp_tavrelCorvane<T, n>;
    using Base::Base;
    using Base::m_channelOffSupply;
    using Base::m_feedbackCoefficient;
    using Base::m_feedbackState;
    using Base::m_outputGain;
    using Base::m_reverb;
    using Base::m_reverbFactory;
    using Base::m_tubeV1A;
    // Every tube stage draws its output low-pass corner from `source`.
    void drawCornersFrom(int (*source)())
    {
        // Set outside the loop because this stage is orucTube3<double, 1> even in the float
        // instance. The braced list below needs pointers of a single type, so adding it there
        // would not compile for float.
        this->m_tubeV1A.randomSource = source;
        for (auto* tube : {&this->m_tubeV1BNoCap, &this->m_tubeV1BCap, &this->m_tubeV2A, &this->m_tubeV2B,
                           &this->m_tubeV3A, &this->m_tubeV3B, &this->m_tubeOutput})
            tube->randomSource = source;
    }
    // These references are bound when the probe is constructed, after its base, and read the live
    // values inside m_channels. Don't copy a probe: an implicit copy would leave them pointing
    // into the source object.
    T& m_cleanVolumeFactor = this->m_channels.m_cleanVolumeFactor;
    T& m_leadGainFactor = this->m_channels.m_leadGainFactor;
    T& m_leadOutputFactor = this->m_channels.m_leadOutputFactor;
    orucTonestack<T, n>& m_leadTonestack = this->m_channels.m_leadTonestack;
    orucTonestack<T, n>& m_cleanTonestack = this->m_channels.m_cleanTonestack;
    // The lead voicing's coefficients and level, in path order.
    std::vector<T> leadVoicing() const
    {
        // Six numbers per filter over three filters, 18 in all. Two modules can then be compared
        // with a plain vector ==, which allows no tolerance.
        std::vector<T> v;
        for (const orucGenfilter<T, n>* f : {&this->m_channels.m_leadVoicing1, &this->m_channels.m_leadVoicing2,
                                             &this->m_channels.m_leadVoicing3})
            v.insert(v.end(), {f->m_B0, f->m_B1, f->m_B2, f->m_A1, f->m_A2, f->m_level});
        return v;
    }

    // Everything only the lead channel advances, channel 0.
    std::vector<T> leadOnlyState()
    {
        // A snapshot for comparing before and after a run. Only index 0 of the histories is read,
        // so the runs compared must feed channel 0. A filter added to the lead path alone has to
        // be added here too, or its movement goes unnoticed.
        std::vector<T> v;
        auto& ch = this->m_channels;
        for (const orucGenfilter<T, n>* f :
             {&ch.m_leadEq1, &ch.m_leadEq2, &ch.m_leadEq3, &ch.m_leadEq4, &ch.m_leadEq5, &ch.m_leadEq6, &ch.m_leadEq7,
              &ch.m_leadEq8, &ch.m_leadEq9, &ch.m_leadEq10, &ch.m_leadEq11, &ch.m_leadEq12, &ch.m_gateEq, &ch.m_boostEq,
              &ch.m_leadVoicing1, &ch.m_leadVoicing3})
            v.insert(v.end(), {f->m_history[0].x1, f->m_history[0].y1});
        v.insert(v.end(), {ch.m_diodeGate.m_envelope[0], ch.m_diodeGate.m_outputPrev[0]});
        for (const auto* tube : {&this->m_tubeV2A, &this->m_tubeV2B})
            v.insert(v.end(), {tube->biasOffset[0], tube->couplingFilter.m_history[0].y1});
        for (const auto& s : ch.m_leadTonestack.sections)
            v.insert(v.end(), {s.lowPass.m_history[0].y1, s.highPass.m_history[0].y1});
        return v;
    }
};

static_assert(std::is_same_v<decltype(CorvaneProbe<float, 0>::m_tubeV1A), orucTube3<double, 1>>,
              "the first triode runs in double precision in the float instance too");

// Reads go by byte offset rather than by field name, so a reordered or resized field in the preset
// block shows up as a wrong value.
float readFloat(const orucAmpPreset& p, size_t offset) { return oruReadBlockFloat(p, offset); }
int32_t readInt(const orucAmpPreset& p, size_t offset) { return oruReadBlockInt(p, offset); }

// The fixture gets the probe instead of the plain module, so modules from made() and prepared()
// expose the members opened above.
template <typename P>
using CorvaneTest = oruAmpFixture<P, CorvaneProbe>;
TYPED_TEST_SUITE(CorvaneTest, Precisions);

TYPED_TEST(CorvaneTest, FreshModuleIdentityAndDefaults)
{
    auto m = this->made(false);
    EXPECT_STREQ(m->getTypeName(), "amp_tavrelCorvane");
    EXPECT_EQ(m->getCategory(), 4);
    EXPECT_EQ(m->getPresetDataSize(), 2696);
    EXPECT_EQ(m->getDefaultChannelMode(), 1);
    EXPECT_EQ(m->getDefaultCabinetPath(), "Tavrel Collection/Corvane 4x12/sm57 (b).ewav");
    EXPECT_EQ(m->m_reverb.convolver(), nullptr) << "no convolver before the first preparation";
    const orucAmpPreset& p = m->preset();
    // The last 128 bytes of the 2696-byte block must be zero in a fresh module. ASSERT stops at
    // the first wrong byte instead of reporting up to 128 failures.
    for (size_t i = 2568; i < 2696; ++i)
        ASSERT_EQ(reinterpret_cast<const unsigned char*>(&p)[i], 0) << "byte " << i;

    // Block offsets and values as the stored format gives them.
    const struct {
        // Offsets are written as record start plus field offset. A tube record takes 180 bytes, so
        // 540 + 24 is byte 24 of tube[3] and 1260 is the start of tube[7]. The eight records end
        // at 1440, where the first integer below is read.
        size_t offset;
        float value;
    } floats[] = {{1444, 8}, {1448, 4}, {1452, 6}, {1596, 2}, {1600, 6}, {1604, 4}, {1608, 7},
                  {1748, 5}, {1752, 5}, {1764, 10}, {1768, 10}, {1772 + 8, 0.005f}, {1772 + 12, 0.0008f},
                  {1772 + 16, 15}, {1772 + 24, 0}, {1852, 1}, {1856, 1}, {1860, 0}, {1864 + 8, 10000},
                  {1864 + 16, 0.31f}, {1940 + 8, 5}, {1940 + 16, 0}, {1940 + 28, -3.5f}, {1988, 0.08f},
                  {2232 + 264, 5}, {0 + 24, 17}, {0 + 40, 380}, {0 + 88, 1.5f}, {0 + 92, 22}, {0 + 96, 150},
                  {0 + 112, 50}, {180 + 88, 2.2f}, {180 + 112, 1}, {540 + 24, 5}, {720 + 40, 420},
                  {720 + 112, 260}, {900 + 96, 220}, {1260 + 40, 480}, {1260 + 56, 0.25f}, {1260 + 96, 4},
                  {1260 + 88, 0}, {1260 + 92, 0.01f}};
    for (const auto& f : floats)
        EXPECT_FLOAT_EQ(readFloat(p, f.offset), f.value) << "offset " << f.offset;
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{1440, 2006}, {1444 + 16, 18}, {1592, 2006}, {1600 + 16, 19}, {1756, 0}, {1760, 0},
                {1772, 4}, {1772 + 20, 2006}, {1864, 5}, {2232 + 256, 2006}, {2232 + 260, 2006}, {2232 + 268, 0},
                {0, 1}, {180 + 124, 2006}, {540 + 124, 2006}, {1080 + 124, 2006}, {1080 + 144, 2006},
                {1260, 10}, {1260 + 60, 2}};
    for (const auto& i : ints)
        EXPECT_EQ(readInt(p, i.offset), i.value) << "offset " << i.offset;
    EXPECT_STREQ(p.reverbImpulse.name, "Amps/Corvane.ewav");
    // The parameter runs from 0 to 100 while the stored mix is a tenth of it, so the amount of 50
    // read here is a mix of 5 in the block.
    float amount = 0.0f;
    ASSERT_TRUE(m->getParameterFloat(oruCode(oruStockId::ReverbAmount), &amount));
    EXPECT_FLOAT_EQ(amount, 50.0f);

    // V1B with cathode capacitor is V1B without it but for Ck (+92) and the switch (+124).
    const auto* a = reinterpret_cast<const unsigned char*>(&p.tube[1]);
    const auto* b = reinterpret_cast<const unsigned char*>(&p.tube[2]);
    // Dividing by 4 compares whole 32-bit words: bytes 92 to 95 all give 23 and bytes 124 to 127
    // all give 31, so just those two fields are left out. The checks after the loop cover them
    // separately.
    for (size_t i = 0; i < sizeof(orucTubeSettings); ++i)
        if (i / 4 != 92 / 4 && i / 4 != 124 / 4) { EXPECT_EQ(a[i], b[i]) << "tube record byte " << i; }
    EXPECT_FLOAT_EQ(readFloat(p, 360 + 92), 0.47f);
    EXPECT_EQ(readInt(p, 360 + 124), 0);
    EXPECT_NE(readInt(p, 180 + 124), readInt(p, 360 + 124));
}

TYPED_TEST(CorvaneTest, PresetRoundTripAcrossPrecisionsAndSizes)
{
    auto m = this->made(false);
    // Two values are moved off their defaults, one in the amplifier's own fields and one in a tube
    // record. A load that silently fell back to the defaults would otherwise look like a good
    // round trip.
    m->preset().cleanGain = 7.5f;
    m->preset().tube[4].cathodeKOhm = 2.7f;
    // copyPresetData hands over an array the caller must free, hence the unique_ptr<unsigned
    // char[]>.
    std::unique_ptr<unsigned char[]> copy(m->copyPresetData());
    ASSERT_EQ(std::memcmp(copy.get(), &m->preset(), 2696), 0);

    // Into a fresh module of the same and of the other precision: identical blocks and readings.
    auto same = this->made(false);
    EXPECT_EQ(same->setPresetData(copy.get(), 2696), 1);
    EXPECT_EQ(std::memcmp(&same->preset(), copy.get(), 2696), 0);
    // The engines are declared before the modules that hold their addresses. Locals are destroyed
    // in reverse order, so the engines outlive the modules.
    oruTestEngine<double, 1> doubleEngine;
    oruTestEngine<float, 0> floatEngine;
    amp_tavrelCorvane<double, 1> wide(&doubleEngine);
    amp_tavrelCorvane<float, 0> narrow(&floatEngine);
    wide.setPresetData(copy.get(), 2696);
    narrow.setPresetData(copy.get(), 2696);
    EXPECT_EQ(std::memcmp(&wide.preset(), &narrow.preset(), 2696), 0);
    for (int id : {1, 2, 3, 28, 106, 107, 162, 247, 261}) {
        // The two start values differ on purpose. If neither module answered an id, x would stay
        // -1 and y -2, and the comparison would fail instead of passing on untouched variables.
        float x = -1, y = -2;
        wide.getParameterFloat(id, &x);
        narrow.getParameterFloat(id, &y);
        EXPECT_EQ(x, y) << "id " << id;
    }

    // Through the core's stored-block rule: 2695 data bytes load the defaults, 2696 load as
    // given; a longer block is refused by the core (the data would run past the block) and the
    // module keeps its defaults.
    const int header = ORUC_PRESET_HEADER_11;
    std::unique_ptr<unsigned char[]> block(m->getPreset(ORUC_PRESET_FORMAT_11));
    std::vector<unsigned char> bytes(block.get(), block.get() + header + 2696);
    // The extra byte gives the 2697-byte case real memory to point at: the vector holds the header
    // plus 2697 bytes, so the lengths passed below stay inside it.
    bytes.push_back(0xAB);
    auto defaults = this->made(false);
    const struct {
        int dataBytes;
        bool kept;
    } cases[] = {{2695, false}, {2696, true}, {2697, false}};
    for (const auto& c : cases) {
        auto target = this->made(false);
        target->setPreset(bytes.data(), header + c.dataBytes, ORUC_PRESET_FORMAT_11);
        // The cast gives both arms of the conditional a common pointer type. Because the source
        // preset was changed above, its bytes differ from the defaults and the result shows which
        // of the two was loaded.
        const void* expected = c.kept ? static_cast<const void*>(copy.get()) : &defaults->preset();
        EXPECT_EQ(std::memcmp(&target->preset(), expected, 2696), 0) << c.dataBytes << " bytes";
    }
}

TYPED_TEST(CorvaneTest, PreparationWritesSupplyFactorKeepsAndReloadsTheConvolver)
{
    using Counting = typename TestFixture::Counting;
    oruMessageScript script;
    this->writeImpulse();
    auto m = this->made();
    m->preset().powerSupply.influence = 0.3f;  // the supply factor is then 1 - 0.3 / 2
    // Bytes of 0xFF make the floats in the record NaN and the integers -1. The cast to void* tells
    // the compiler that overwriting a class object bytewise is intended.
    std::memset(static_cast<void*>(&m->preset().tube[4]), 0xFF, sizeof(orucTubeSettings));  // no stage from this
    m->prepare();
    // The loop includes tube 4, whose record was just destroyed, so the factor must be written
    // after the record has been replaced by its default. With an influence of 0.3 it is 1 - 0.15 =
    // 0.85.
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(m->preset().tube[k].sagSupplyRatio.get(), 0.85f) << "tube " << k;
    // The expected record is the default from an untouched module with just the supply factor
    // changed. Comparing all its bytes shows that nothing of the 0xFF fill remains.
    auto reference = this->made(false);
    orucTubeSettings expected = reference->preset().tube[4];
    expected.sagSupplyRatio = 0.85f;
    EXPECT_EQ(std::memcmp(&m->preset().tube[4], &expected, sizeof expected), 0) << "a corrupt record takes its default";

    // This edit has no effect until the reprepare below, which must bring the factors back from
    // 0.85 to 1. They are computed afresh from the influence and not multiplied onto the old
    // value.
    m->preset().powerSupply.influence = 0.0f;
    auto* first = TestFixture::counting(*m);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->log2Size, 9);
    EXPECT_EQ(first->lastBase, wxString(this->dir.path()) + "/reverbs/");
    TestFixture::reprepare(*m);
    EXPECT_EQ(TestFixture::counting(*m), first) << "the size-9 convolver is kept";
    EXPECT_EQ(Counting::created, 1);
    EXPECT_EQ(Counting::loads, 2) << "the impulse is loaded at every preparation";
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(m->preset().tube[k].sagSupplyRatio.get(), 1.0f) << "tube " << k;
    EXPECT_TRUE(m->m_reverb.isActive()) << "the default amount 50 runs the reverb";
    // Posted notices are run before the check, so that one from either preparation would be in the
    // list by now.
    script.runPosted();
    EXPECT_TRUE(script.shown.empty()) << "the impulse loads";

    // With the impulse in place the reverb adds a tail: the output differs from a dry twin.
    auto dry = this->prepared();
    dry->setParameterFloat(oruCode(oruStockId::ReverbAmount), 0.0f);
    const auto wet = TestFixture::run(*m, 4096);
    const auto plain = TestFixture::run(*dry, 4096);
    // Absolute differences are summed so that positive and negative deviations can't cancel out.
    double diff = 0;
    for (size_t i = 0; i < wet.size(); ++i) {
        ASSERT_TRUE(std::isfinite(double(wet[i])));
        diff += std::abs(double(wet[i] - plain[i]));
    }
    EXPECT_GT(diff, 1e-6);
}

// Without supply influence the channel's stages have alike rows and the road up to the phase
// inverter runs part by part over the block; with it, sample by sample. Either way a block gives
// what its samples give one call at a time, on both channels and on one.
TYPED_TEST(CorvaneTest, ABlockEqualsItsSamplesOneByOne)
{
    this->writeImpulse();
    constexpr int kCount = 300;
    for (const int channels : {2, 1}) {
        for (const float influence : {0.0f, 0.3f}) {
            for (const bool clean : {true, false}) {
                // Fresh modules for each of the eight combinations, so no filter, supply or reverb
                // state carries over from the previous one.
                auto whole = this->made(false);
                auto single = this->made(false);
                for (auto* m : {whole.get(), single.get()}) {
                    // The influence has to be in the preset before prepare, which settles
                    // m_channelOffSupply and with it the road the block takes. The channel switch
                    // can follow afterwards.
                    m->preset().powerSupply.influence = influence;
                    m->prepare();
                    m->setParameterBool(oruCode(oruStockId::Clean), clean);
                }
                EXPECT_EQ(whole->m_channelOffSupply, influence == 0.0f) << influence;
                // One module gets the 300 samples as a block, the other gets them frame by frame.
                // The comparison is exact, so both roads must do the same arithmetic in the same
                // order, down to the rounding.
                const auto out = oruRunBlockAndFrames(*whole, *single, kCount, channels);
                for (int c = 0; c < channels; ++c)
                    EXPECT_EQ(out.block[c], out.frames[c])
                        << "influence " << influence << " clean " << clean << " channel " << c << " of " << channels;
            }
        }
    }
}

TYPED_TEST(CorvaneTest, FeedbackScaleFromTheLoopEstimate)
{
    using T = typename TestFixture::T;
    // Loop gains of 1: 8 / (e^(6.5 / 8.656) (1 + reference)).
    const struct {
        // With reference 1 the divisor is e^0.7509 * 2 = 4.238 and the scale 1.8877, so a
        // coefficient of 0.5 gives 0.9439 and -2 gives -3.7754: the sign passes through. Reference
        // -1 makes 1 + reference zero, and the expected scale is then a plain 8 instead of a
        // division by zero. A zero coefficient stays zero.
        float reference, coefficient;
        double scale;
    } cases[] = {{1.0f, 0.5f, 8.0 / (std::exp(6.5 / 8.656) * 2.0)}, {-1.0f, 0.5f, 8.0},
                 {1.0f, -2.0f, 8.0 / (std::exp(6.5 / 8.656) * 2.0)}, {1.0f, 0.0f, 0.0}};
    for (const auto& c : cases) {
        auto m = this->made();
        // Normalising these three stages makes the loop gains 1, which leaves the formula above
        // with nothing but the reference. It must be set before prepare, where the estimate is
        // made.
        for (int k : {5, 6, 7}) m->preset().tube[k].normalizeGain = true;
        m->preset().feedbackReference = c.reference;
        m->preset().feedbackCoefficient = c.coefficient;
        m->prepare();
        EXPECT_NEAR(double(m->m_feedbackCoefficient), c.scale * c.coefficient, 1e-5) << c.reference;
        EXPECT_EQ(m->m_feedbackState[0], T(0));
    }
    // Checks the written formula itself against a number worked out separately; no module is
    // involved.
    EXPECT_NEAR(8.0 / (std::exp(6.5 / 8.656) * 2.0), 1.887721, 1e-6);
}

// The lead voicing follows the volume boost through any turns of the knobs between its
// switches: at every step it is the voicing of a module prepared with the same switches.
TYPED_TEST(CorvaneTest, LeadVoicingFollowsTheVolumeBoostBetweenKnobTurns)
{
    auto turned = this->prepared();
    turned->setParameterBool(oruCode(oruStockId::Clean), false);
    // Each round adds 4 * 1.3 and takes off 3 * 0.7, a net 3.1, so the knob ends the rounds at
    // 4.1, 7.2, 10.3 and 13.4. It peaks at 15.5, so values beyond 10 are passed in as well.
    float knob = 1.0f;
    for (const bool boost : {true, false, true, false}) {
        for (int id : {107, 245, 4, 107}) turned->setParameterFloat(id, knob += 1.3f);
        // The switch falls between two sets of knob turns, so a voicing that is updated too late,
        // or overwritten by a later knob, shows in the comparison.
        turned->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature2), boost);
        for (int id : {107, 244, 106}) turned->setParameterFloat(id, knob -= 0.7f);
        // The reference gets its switches before prepare, so its voicing comes from the
        // preparation alone. The turned module must reach exactly the same numbers through its
        // parameter calls.
        auto fresh = this->made();
        fresh->setParameterBool(oruCode(oruStockId::Clean), false);
        fresh->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature2), boost);
        fresh->prepare();
        EXPECT_EQ(turned->leadVoicing(), fresh->leadVoicing()) << "boost " << boost;
    }
}

TYPED_TEST(CorvaneTest, ChannelParametersAndTheirFactors)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    const struct {
        bool clean;
        int id;
        float value;
        bool volumeBoost;
        // A value of -1 means the factor isn't checked in that row. The clean volumes lie on
        // 0.15^(2 (1 - v / 10)): 1 at 10, 0.15 at 5 and 0.0225 at 0. The lead gains fit the same
        // curve with base 0.3, which gives 0.09 at 0.
        double cleanVolume, leadOutput, leadGain;
    } cases[] = {
        {true, 106, 10.0f, false, 1.0, -1, -1},
        {true, 106, 0.0f, false, 0.0225, -1, -1},
        {true, 106, 5.0f, false, 0.15, -1, -1},
        {false, 107, 5.0f, false, -1, 0.0970378, -1},   // Rp 75 k, Rs 75 k + 850 k || 3.9 M
        {false, 107, 10.0f, false, -1, 0.9999923, -1},  // Rp 130.4 k, Rs 1 + Rp
        {false, 106, 0.0f, false, -1, -1, 0.09},
        {false, 106, 10.0f, false, -1, -1, 1.0},
    };
    for (const auto& c : cases) {
        // The channel must be chosen first, because id 106 addresses the selected channel: it
        // moves the clean volume on one and the lead gain on the other.
        m->setParameterBool(oruCode(oruStockId::Clean), c.clean);
        m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature2), c.volumeBoost);
        m->setParameterFloat(c.id, c.value);
        if (c.cleanVolume >= 0) { EXPECT_NEAR(double(m->m_cleanVolumeFactor), c.cleanVolume, 1e-6) << c.value; }
        // The factor is Rp / Rs. At 5, 850 k parallel to 3.9 M is 697.9 k, so Rs is 772.9 k and 75
        // / 772.9 = 0.09704. At 10 it is 130400 / 130401, just short of 1.
        if (c.leadOutput >= 0) { EXPECT_NEAR(double(m->m_leadOutputFactor), c.leadOutput, 2e-7) << c.value; }
        if (c.leadGain >= 0) { EXPECT_NEAR(double(m->m_leadGainFactor), c.leadGain, 1e-6) << c.value; }
    }

    // Tone knobs address the selected channel only.
    m->setParameterBool(oruCode(oruStockId::Clean), false);
    // The value is written through one bass id and read back through another, so both must reach
    // the same knob. Preset and running tone stack are checked apart, since a change has to arrive
    // in both. The clean bass stays at its default of 8.
    m->setParameterFloat(oruCode(oruStockId::AmpBassToneControl), 3.0f);
    EXPECT_FLOAT_EQ(m->preset().leadTonestack.bass.get(), 3.0f);
    EXPECT_FLOAT_EQ(m->preset().cleanTonestack.bass.get(), 8.0f);
    EXPECT_FLOAT_EQ(m->m_leadTonestack.settings.bass.get(), 3.0f);
    float v = 0;
    m->getParameterFloat(oruCode(oruStockId::BassToneControl), &v);
    EXPECT_FLOAT_EQ(v, 3.0f);
    m->setParameterBool(oruCode(oruStockId::Clean), true);
    m->getParameterFloat(oruCode(oruStockId::AmpBassToneControl), &v);
    EXPECT_FLOAT_EQ(v, 8.0f);
    EXPECT_FLOAT_EQ(m->m_cleanTonestack.settings.bass.get(), 8.0f);

    // A switch id through the float path stores off: 4 = 1.0 selects the lead channel.
    m->setParameterFloat(oruCode(oruStockId::Clean), 1.0f);
    EXPECT_EQ(m->preset().cleanChannel.raw(), 0);
    bool on = true;
    ASSERT_TRUE(m->getParameterBool(oruCode(oruStockId::Clean), &on));
    EXPECT_FALSE(on);

    // Output level: 16 dB is unity; a level of hundreds of dB keeps the gain finite.
    const struct {
        float db;
        // The gain is e^((dB - 16) / 8.656), so 0 dB gives about 0.157. An infinite level doesn't
        // give an infinite gain: the expected value of about 0.167 is the one for 0.5 dB.
        double gain;
    } levels[] = {{16.0f, 1.0}, {0.0f, std::exp(-16.0 / 8.656)}, {std::numeric_limits<float>::infinity(), std::exp(-15.5 / 8.656)}};
    for (const auto& l : levels) {
        m->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), l.db);
        EXPECT_NEAR(double(m->m_outputGain), l.gain, 1e-6 * l.gain) << l.db;
    }
    // Unlimited, 900 dB would mean e^102, far beyond the largest float, and 3.0e38 would overflow
    // a double too. Silence is then run through, because an infinite gain times a zero sample is
    // NaN.
    for (float huge : {900.0f, 3.0e38f}) {
        m->setParameterFloat(oruCode(oruStockId::OutputLevel), huge);
        EXPECT_TRUE(std::isfinite(m->m_outputGain)) << huge;
        const auto out = TestFixture::run(*m, 64, 1, T(0));
        for (T s : out) EXPECT_FALSE(std::isnan(s)) << huge;
    }

    // Ids outside the table answer no and leave the results alone.
    float f = 42.0f;
    int i = 7;
    bool b = true;
    EXPECT_FALSE(m->OnGetParameter(oruCode(oruStockId::PowerAmpDrive), &f, &i, &b));
    EXPECT_FALSE(m->OnSetParameter(oruCode(oruStockId::PowerAmpDrive), 1.0f, 1, true));
    EXPECT_EQ(f, 42.0f);
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(b);
}

TYPED_TEST(CorvaneTest, ReverbAmountSwitchesAndMixesTheConvolver)
{
    auto m = this->prepared();
    auto* conv = TestFixture::counting(*m);
    ASSERT_NE(conv, nullptr);
    const struct {
        float amount;
        bool active;
        // The wet factor is 0.3^(2 (1 - amount / 100)), so 50 gives 0.3 and 100 gives 1. At amount
        // 0 it is still 0.09; silence comes from the applied gain, which is 0 while the reverb is
        // off. The switching point lies above 0.2 and at or below 0.3.
        double wet;
    } cases[] = {{0.2f, false, std::pow(0.3, 2 * (1 - 0.002))},
                 {0.3f, true, std::pow(0.3, 2 * (1 - 0.003))},
                 {50.0f, true, 0.3},
                 {100.0f, true, 1.0},
                 {0.0f, false, 0.09}};
    for (const auto& c : cases) {
        // Taken before each change. Both rows that switch off follow an active state, the default
        // 50 and then 100, so each must add a reset of its own.
        const int resets = conv->resets;
        m->setParameterFloat(oruCode(oruStockId::ReverbAmount), c.amount);
        EXPECT_EQ(conv->active, c.active) << c.amount;
        EXPECT_NEAR(m->m_reverb.wet(), c.wet, 1e-6) << c.amount;
        EXPECT_EQ(conv->lastMix, 10.0f) << "the convolver hands back its wet signal whole";
        // Before the module has sounded the applied gain stands at once, at the convolver's former
        // wet factor for the amount (0 while off).
        using T = typename TestFixture::T;
        // The factors are multiplied in this order, in this precision, because the check below is
        // exact. Shortening it to the plain wet factor could change the last bit.
        const T applied = c.active ? T((10.0f * m->m_reverb.wet()) * 0.1f) : T(0);
        EXPECT_EQ(m->m_reverb.appliedWet(0), applied) << c.amount;
        EXPECT_EQ(m->m_reverb.appliedWet(1), applied) << c.amount;
        if (!c.active) { EXPECT_GT(conv->resets, resets) << "switching off resets the convolver"; }
        float back = 0;
        m->getParameterFloat(oruCode(oruStockId::ReverbAmount), &back);
        EXPECT_NEAR(back, c.amount, 1e-5);
    }
    EXPECT_NEAR(std::pow(0.3, 2 * (1 - 0.003)), 0.09065, 1e-5);
}

TYPED_TEST(CorvaneTest, ReverbAmountGlidesAndSwitchesOffWhenTheGlideIsOver)
{
    using T = typename TestFixture::T;
    this->writeImpulse();
    auto m = this->prepared();
    auto* conv = TestFixture::counting(*m);
    ASSERT_NE(conv, nullptr);
    const T full = T((10.0f * m->m_reverb.wetForMix(10.0f)) * 0.1f);
    // Half the amount isn't half the gain: a mix of 5 gives about 0.3, a mix of 10 gives 1.
    const T half = T((10.0f * m->m_reverb.wetForMix(5.0f)) * 0.1f);
    ASSERT_EQ(m->m_reverb.appliedWet(0), half) << "the default amount 50 stands after the preparation";
    // The module must have sounded once before the amount is changed. Until then a new amount is
    // applied at once, as the previous test checks, and there would be no glide to observe.
    TestFixture::run(*m, 64, 2);

    // Up: the gain leaves 50's value and reaches 100's exactly, within 10 ms.
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 100.0f);
    EXPECT_EQ(m->m_reverb.appliedWet(0), half) << "no jump";
    // The glide length in samples, for example 441 at 44100 Hz. Half of it must leave the gain
    // strictly between the two ends; another full length then takes it past the end, where the
    // target must be met exactly.
    const int glide = int(0.010 * m->getSampleRate());
    TestFixture::run(*m, glide / 2, 2);
    EXPECT_GT(m->m_reverb.appliedWet(0), half);
    EXPECT_LT(m->m_reverb.appliedWet(0), full);
    EXPECT_EQ(m->m_reverb.appliedWet(1), m->m_reverb.appliedWet(0)) << "the channels glide together";
    TestFixture::run(*m, glide, 1);  // a mono block: the right channel keeps pace
    EXPECT_EQ(m->m_reverb.appliedWet(0), full);
    EXPECT_EQ(m->m_reverb.appliedWet(1), full);

    // Off: the convolver runs on while the gain glides to 0, then switches off (and resets).
    const int resets = conv->resets;
    // Switching the convolver off right here would cut its tail short with a click, so it must
    // stay active until the applied gain has come down to 0.
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 0.0f);
    EXPECT_TRUE(conv->active);
    TestFixture::run(*m, glide / 2, 2);
    EXPECT_TRUE(conv->active) << "still gliding";
    EXPECT_GT(m->m_reverb.appliedWet(0), T(0));
    TestFixture::run(*m, glide, 2);
    EXPECT_EQ(m->m_reverb.appliedWet(0), T(0));
    EXPECT_FALSE(conv->active) << "off when the glide is over";
    EXPECT_GT(conv->resets, resets);
}

TYPED_TEST(CorvaneTest, EmptyCallsChangeNothingAndLeadStateWaitsOnTheCleanChannel)
{
    auto a = this->prepared();
    auto b = this->prepared();
    a->setParameterBool(oruCode(oruStockId::Clean), false);
    b->setParameterBool(oruCode(oruStockId::Clean), false);
    // The arguments are samples, then channels. The first call has no samples, the second no
    // channels, and b gets neither, so the exact match below shows that they moved no state in a.
    TestFixture::run(*a, 0, 1);
    TestFixture::run(*a, 300, 0);
    EXPECT_EQ(TestFixture::run(*a, 500, 1), TestFixture::run(*b, 500, 1)) << "0 samples or 0 channels are no-ops";

    // Taken after 500 samples on the lead channel, so the state has moved. The 700 clean samples
    // must leave it unchanged to the last bit, and ten lead samples are enough to move it again.
    const auto lead = a->leadOnlyState();
    a->setParameterBool(oruCode(oruStockId::Clean), true);
    TestFixture::run(*a, 700, 1);
    EXPECT_EQ(a->leadOnlyState(), lead) << "the lead-only stages hold while the clean channel runs";
    a->setParameterBool(oruCode(oruStockId::Clean), false);
    TestFixture::run(*a, 10, 1);
    EXPECT_NE(a->leadOnlyState(), lead) << "and move on when the lead channel is back";

    // Two channels keep apart: channel 1's lead state is untouched by mono processing.
    EXPECT_EQ(a->m_feedbackState[1], typename TestFixture::T(0));
}

TYPED_TEST(CorvaneTest, MissingImpulseIsToldOnceAndLeavesTheAmplifierRunning)
{
    oruMessageScript script;
    // No impulse file is written beforehand, so this preparation and the two after it all fail to
    // load. The three failures together must give a single notice.
    auto m = this->prepared();
    TestFixture::reprepare(*m);
    TestFixture::reprepare(*m);
    script.runPosted();
    int notices = 0;
    for (const auto& s : script.shown)
        if (s.text.Contains("Could not load file")) ++notices;
    EXPECT_EQ(notices, 1);
    for (auto s : TestFixture::run(*m, 2048, 2)) ASSERT_TRUE(std::isfinite(double(s)));

    // Once the file is there it loads; if it goes missing again the user hears of it again.
    this->writeImpulse();
    // A successful load in between makes the next failure news again. The shown list still
    // contains the first notice and the count starts over, so the total is 2 and not 1.
    TestFixture::reprepare(*m);
    wxRemoveFile(wxString(this->dir.path()) + "/reverbs/Amps/Corvane.ewav");
    TestFixture::reprepare(*m);
    script.runPosted();
    notices = 0;
    for (const auto& s : script.shown)
        if (s.text.Contains("Could not load file")) ++notices;
    EXPECT_EQ(notices, 2);
}

TYPED_TEST(CorvaneTest, NoConvolverIsAnInactiveReverb)
{
    using T = typename TestFixture::T;
    auto m = this->made();
    // The factory is swapped before prepare, since the convolver is created there. From then on
    // the module has to cope with a null convolver.
    m->m_reverbFactory = &TestFixture::Counting::fail;
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 30.0f);  // before any preparation: stored only
    EXPECT_FLOAT_EQ(m->preset().reverbImpulse.mix.get(), 3.0f);
    m->prepare();
    EXPECT_EQ(m->m_reverb.convolver(), nullptr);
    EXPECT_FALSE(m->m_reverb.isActive());
    // Changing the amount with no convolver must do no harm, and the run that follows has to stay
    // finite. The peak check is needed as well, because pure silence would pass the finiteness
    // test.
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 80.0f);
    const auto out = TestFixture::run(*m, 4096, 2);
    T peak = 0;
    for (T s : out) {
        ASSERT_TRUE(std::isfinite(double(s)));
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_GT(peak, T(0)) << "the amplifier still plays";
}

TYPED_TEST(CorvaneTest, ComponentListOnTheBoard)
{
    auto m = this->prepared();
    oruTweakRecorder board;
    m->describeComponents(&board);
    int tubes = 0, stacks = 0, gains = 0, arrows = 0;
    std::vector<std::string> captions;
    for (size_t k = 0; k < board.items.size(); ++k) {
        const oruTweakItem& item = board.items[k];
        if (item.kind == oruTweakKind::Tube) {
            // Compares addresses, not contents: the board must be given the module's own preset
            // records, so that edits there reach the module. The running count doubles as the
            // index, which also fixes the order of the tubes.
            EXPECT_EQ(item.settings, &m->preset().tube[tubes]) << "tube " << tubes;
            ++tubes;
        }
        if (item.kind == oruTweakKind::Tonestack) ++stacks;
        captions.push_back(item.caption);
    }
    for (const std::string& name : board.imageNames()) {
        // A comparison yields 0 or 1, so adding it counts the matching images.
        gains += name == "tweak_gain.png";
        arrows += name == "tweak_arrow_right.png";
    }
    EXPECT_EQ(tubes, 8);
    EXPECT_EQ(stacks, 2);
    EXPECT_EQ(gains, 3);
    EXPECT_EQ(arrows, 5);
    // The indexes below subtract from an unsigned size. With fewer than four items they would wrap
    // around and read far outside the vector, so the test must stop here.
    ASSERT_GE(board.items.size(), 4u);
    const size_t last = board.items.size();
    EXPECT_EQ(board.items[last - 4].kind, oruTweakKind::PowerSupply);
    EXPECT_EQ(board.items[last - 3].kind, oruTweakKind::Transformer);
    EXPECT_EQ(board.items[last - 2].kind, oruTweakKind::NFB);
    EXPECT_EQ(board.items[last - 2].settings, &m->preset().feedbackCoefficient);
    EXPECT_EQ(board.items[last - 1].kind, oruTweakKind::SignalIO);
    EXPECT_EQ(board.items[last - 1].stage, 11) << "eleven column steps";
}

TYPED_TEST(CorvaneTest, TeardownReleasesTheConvolverOnce)
{
    using Counting = typename TestFixture::Counting;
    { auto never = this->made(); }  // never prepared: no convolver to touch
    // A module that was never prepared has been destroyed by now, and it must not have released a
    // convolver it never had.
    EXPECT_EQ(Counting::destroyed, 0);
    auto m = this->prepared();
    TestFixture::reprepare(*m);
    // Makes sure there is a convolver to release, so the count after reset means something. The
    // second preparation kept the first one, hence one creation and one destruction.
    ASSERT_NE(m->m_reverb.convolver(), nullptr);
    m.reset();
    EXPECT_EQ(Counting::created, 1);
    EXPECT_EQ(Counting::destroyed, 1);
}

// Last: what each channel gives for a fixed noise, with every stage's output low-pass corner
// fixed and the reverb on its own impulse, after half a second in which the supply charges. The
// figures were taken from this road once it met every test above; they pin it against
// unintended change.
TYPED_TEST(CorvaneTest, GoldenOutputPerChannel)
{
    constexpr int n = TestFixture::n;
    struct Golden {
        bool clean;
        oruGoldenOutput figures;
    };
    // The outer index is the template argument n, 0 for the first row and 1 for the second, so
    // each instance has its own figures. Within a row the clean channel comes first, then the
    // lead.
    const Golden golden[2][2] = {
        {{true, {0.30052258, -0.490891486, 0.126250178, -0.19360593}},
         {false, {0.270992083, -0.262207925, -0.342501402, 0.309599251}}},
        {{true, {0.33308244, 0.274441106, 0.0319980464, -0.0866637397}},
         {false, {0.269602029, 0.0359601068, -0.000817641774, 0.374516262}}},
    };
    this->writeImpulse();
    for (const Golden& g : golden[n]) {
        auto m = this->made(false);
        // The fixed source has to be in place before prepare, so that the stages are set up with
        // known corners. With random corners the output would vary between runs and no stored
        // figures could match.
        m->drawCornersFrom(&oruFixedCornerDraw);
        m->prepare();
        m->setParameterBool(oruCode(oruStockId::Clean), g.clean);
        oruExpectGolden(oruGoldenRun(*m), g.figures, g.clean ? "clean" : "lead");
    }
}

}  // namespace
