/*
 * Drives the two-channel preamplifier module through a fixture that builds it in every precision
 * on the list, and checks its default block, parameter laws, preparation, reverb convolver
 * lifetime, channel routing and sound. A test takes the module either as made, before any
 * preparation, or already prepared; the convolver exists only after preparation, so tests that
 * look at it use the second form or call prepare() themselves. The probe opens protected state,
 * which lets tests compare internal factors and filter histories and not only output samples. The
 * convolver is replaced by a counting one that records resets, loads, creation and destruction.
 */
#include "pre_tavrelCorvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "oruAmpFixture.h"
#include "oruBlockBytes.h"
#include "oruDirectories.h"
#include "oruGoldenOutput.h"
#include "oruMessageScript.h"
#include "oruModuleRun.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

// The module with its inner state in view.
template <typename T, int n>
class PreProbe : public pre_tavrelCorvane<T, n> {
public:
    using Base = pre_tavrelCorvane<T, n>;
    using Base::Base;
    using Base::m_channels;
    using Base::m_outputGain;
    using Base::m_reverb;
    using Base::m_reverbFactory;

    // Every tube stage draws its output low-pass corner from `source`.
    void drawCornersFrom(int (*source)())
    {
        // Only the source pointer changes here, so call this before prepare(), as the golden test
        // does; a source set later would leave corners drawn earlier in place.
        for (auto& tube : this->m_tubes) tube.randomSource = source;
    }

    // Everything only the lead channel advances, channel 0.
    std::vector<T> leadOnlyState()
    {
        // The values are flattened in a fixed order, so two snapshots compare as whole vectors. A
        // stage that both channels run must not be added: it would move on either channel and
        // break the frozen-state test.
        std::vector<T> v;
        auto& ch = this->m_channels;
        for (const orucGenfilter<T, n>* f :
             {&ch.m_leadEq1, &ch.m_leadEq5, &ch.m_leadEq9, &ch.m_leadEq12, &ch.m_gateEq, &ch.m_leadVoicing1})
            v.insert(v.end(), {f->m_history[0].x1, f->m_history[0].y1});
        // The diode gate carries memory of its own besides the filters, so its envelope and
        // previous output belong to the snapshot too.
        v.insert(v.end(), {ch.m_diodeGate.m_envelope[0], ch.m_diodeGate.m_outputPrev[0]});
        for (const auto& s : ch.m_leadTonestack.sections)
            v.insert(v.end(), {s.lowPass.m_history[0].y1, s.highPass.m_history[0].y1});
        return v;
    }
    // Everything only the clean channel advances, channel 0.
    std::vector<T> cleanOnlyState()
    {
        auto& ch = this->m_channels;
        std::vector<T> v;
        // The filter of the bright split counts as clean-only state, next to the three clean
        // equalizer filters.
        for (const orucGenfilter<T, n>* f : {&ch.m_cleanEq1, &ch.m_cleanEq3, &ch.m_cleanEq5, &ch.m_brightSplit.m_filter})
            v.insert(v.end(), {f->m_history[0].x1, f->m_history[0].y1});
        for (const auto& s : ch.m_cleanTonestack.sections)
            v.insert(v.end(), {s.lowPass.m_history[0].y1, s.highPass.m_history[0].y1});
        return v;
    }
};

template <typename P>
using PreCorvaneTest = oruAmpFixture<P, PreProbe>;
TYPED_TEST_SUITE(PreCorvaneTest, Precisions);

TYPED_TEST(PreCorvaneTest, IdentityAndDefaults)
{
    auto m = this->made();
    EXPECT_STREQ(m->getTypeName(), "pre_tavrelCorvane");
    EXPECT_EQ(m->getCategory(), 0);
    EXPECT_EQ(m->getPresetDataSize(), 2696);
    EXPECT_EQ(m->getDefaultChannelMode(), 1);
    EXPECT_EQ(m->m_reverb.convolver(), nullptr) << "no convolver before the first preparation";
    const orucAmpPreset& p = m->preset();
    // Offsets into the tube records are written as record start plus field, with records 180 bytes
    // long: 1260 + 40 is field 40 of tube[7], since 7 x 180 = 1260. A change to the block layout
    // therefore fails here even if every field name still compiles.
    const struct {
        size_t offset;
        float value;
    } floats[] = {{1988, 0.02f}, {1444, 6}, {1448, 4}, {1452, 10}, {1596, 10}, {1600, 6}, {1604, 4}, {1608, 7},
                  {1748, 5}, {1752, 5}, {1764, 5}, {1768, 5}, {1772 + 16, 5}, {1852, 1}, {1856, 1}, {1860, 0},
                  {1864 + 8, 10000}, {1864 + 16, 0.31f}, {1940 + 8, 5}, {1940 + 16, 0}, {1940 + 28, -3.5f},
                  {2232 + 264, 0},
                  // VPP of every record, then the listed fields of V1A, V2B, V3A and the output stage.
                  {0 + 40, 340}, {180 + 40, 340}, {360 + 40, 340}, {540 + 40, 340}, {720 + 40, 380},
                  {900 + 40, 380}, {1080 + 40, 380}, {1260 + 40, 480},
                  {0 + 24, 17}, {0 + 88, 1.5f}, {0 + 92, 22}, {0 + 96, 150}, {0 + 112, 50},
                  {180 + 24, 12}, {180 + 88, 2.2f}, {540 + 24, 5}, {720 + 24, 25}, {720 + 96, 100}, {720 + 112, 260},
                  {900 + 96, 400}, {900 + 24, 2}, {1260 + 56, 0.25f}, {1260 + 96, 4}, {1260 + 92, 0.01f}};
    for (const auto& f : floats)
        EXPECT_FLOAT_EQ(oruReadBlockFloat(p, f.offset), f.value) << "offset " << f.offset;
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{1440, 2006}, {1444 + 16, 18}, {1592, 2006}, {1600 + 16, 19}, {1756, 0}, {1760, 0}, {1772, 4},
                {1864, 5}, {2232 + 256, 2006}, {2232 + 260, 2006}, {2232 + 268, 0}, {180 + 124, 2006},
                {540 + 124, 2006}, {1080 + 124, 2006}, {1080 + 144, 2006}, {1260, 10}, {1260 + 60, 2}};
    for (const auto& i : ints)
        EXPECT_EQ(oruReadBlockInt(p, i.offset), i.value) << "offset " << i.offset;
    EXPECT_STREQ(p.reverbImpulse.name, "Amps/Corvane.ewav");

    // V1B with cathode capacitor is V1B without it but for Ck (+92) and the switch (+124).
    const auto* a = reinterpret_cast<const unsigned char*>(&p.tube[1]);
    const auto* b = reinterpret_cast<const unsigned char*>(&p.tube[2]);
    // Bytes are compared by 4-byte word, i / 4, so the whole of each exempted field is skipped:
    // word 23 covers bytes 92 to 95 and word 31 covers bytes 124 to 127.
    for (size_t i = 0; i < sizeof(orucTubeSettings); ++i)
        if (i / 4 != 92 / 4 && i / 4 != 124 / 4) { EXPECT_EQ(a[i], b[i]) << "tube record byte " << i; }
    EXPECT_FLOAT_EQ(oruReadBlockFloat(p, 360 + 92), 0.47f);
    EXPECT_EQ(oruReadBlockInt(p, 360 + 124), 0);

    // Defaults over a block leave the bytes they don't name.
    orucAmpPreset marked = p;
    // The marks go into a copy because p refers to the module's own block, which the two
    // setPresetData calls below overwrite.
    auto* bytes = reinterpret_cast<unsigned char*>(&marked);
    std::memset(bytes + 2648, 0xa5, 48);
    std::memset(bytes + 1444 + 20, 0x33, 128);  // the clean tone stack's component values
    m->setPresetData(&marked, sizeof marked);
    m->setPresetData(nullptr, 0);
    // Comparing the full block checks both halves at once: the marked bytes survived, and the
    // fields that defaults do name came back to the values they already had.
    EXPECT_EQ(std::memcmp(&m->preset(), bytes, sizeof marked), 0);
}

TYPED_TEST(PreCorvaneTest, ParametersAndTheirFactors)
{
    auto m = this->prepared();
    auto& ch = m->m_channels;
    auto* conv = TestFixture::counting(*m);
    ASSERT_NE(conv, nullptr);
    EXPECT_FALSE(conv->active) << "mix 0 leaves the reverb off";
    EXPECT_NEAR(double(m->m_outputGain), std::exp(-5.0 / 8.656), 1e-6) << "0 dB";

    // Reverb amount: stored / 10, switched on above 0.02, wet 0.3^(2 (1 - amount / 100)).
    const struct {
        float amount;
        bool active;
        double wet;
    } reverb[] = {{0.2f, false, std::pow(0.3, 2 * (1 - 0.002))}, {0.21f, true, std::pow(0.3, 2 * (1 - 0.0021))},
                  {100.0f, true, 1.0}, {0.0f, false, 0.09}};
    // The rows run in order on one module. The first finds the reverb already off and must still
    // reset the convolver, so an amount at or below the threshold resets it every time and not
    // only on the change from on to off.
    for (const auto& c : reverb) {
        // Taken before the call, because the counter runs on from earlier preparations and rows;
        // only its growth means anything.
        const int resets = conv->resets;
        m->setParameterFloat(oruCode(oruStockId::ReverbAmount), c.amount);
        EXPECT_EQ(conv->active, c.active) << c.amount;
        EXPECT_NEAR(m->m_reverb.wet(), c.wet, 1e-6) << c.amount;
        EXPECT_EQ(conv->lastMix, 10.0f) << "the convolver hands back its wet signal whole";
        if (!c.active) { EXPECT_GT(conv->resets, resets) << "switching off resets the convolver"; }
    }
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 0.2f);
    // Pins the exact single-precision result of 0.2 / 10, which lies just below 0.02 and so keeps
    // the reverb off. Multiplying by 0.1f in single precision would round to about 0.0200000014
    // and switch it on.
    EXPECT_EQ(double(m->preset().reverbImpulse.mix.raw()), 0.019999999552965164);

    // Output level: 5 dB is unity.
    const struct {
        int id;
        float db;
        double gain;
    } levels[] = {{28, 5.0f, 1.0}, {248, 16.0f, 3.5637}, {248, -32.0f, 0.0139}, {28, std::numeric_limits<float>::lowest(), 0.0}};
    // The gain is e^((dB - 5) / 8.656), and both ids set the same level: 16 dB gives e^(11 /
    // 8.656) = 3.5637, and the lowest float falls to 0 without becoming a NaN.
    for (const auto& l : levels) {
        m->setParameterFloat(l.id, l.db);
        EXPECT_NEAR(double(m->m_outputGain), l.gain, 1e-4) << l.db;
    }
    // Unbounded, 900 dB would be about e^103, past the largest float (about e^88.7), and 3e38 dB
    // would overflow a double as well. The gain has to be limited, or silent samples times
    // infinity would turn into NaN.
    for (float huge : {900.0f, 3.0e38f}) {
        m->setParameterFloat(oruCode(oruStockId::OutputLevel), huge);
        EXPECT_TRUE(std::isfinite(m->m_outputGain)) << huge;
        for (auto s : TestFixture::run(*m, 256)) ASSERT_FALSE(std::isnan(double(s))) << huge;
    }

    // Gains follow the selected channel; 107 at 0 gives the lead volume network's ratio.
    m->setParameterBool(oruCode(oruStockId::Clean), true);
    // The same id writes the clean gain here and the lead gain further down, so the channel has to
    // be selected before the knob is set. At 0 both factors keep a small remainder, 0.0225 and
    // 0.09, and do not mute the channel.
    m->setParameterFloat(oruCode(oruStockId::GainType1), 0.0f);
    EXPECT_NEAR(double(ch.m_cleanVolumeFactor), 0.0225, 1e-6);
    m->setParameterBool(oruCode(oruStockId::Clean), false);
    m->setParameterFloat(oruCode(oruStockId::GainType1), 0.0f);
    EXPECT_NEAR(double(ch.m_leadGainFactor), 0.09, 1e-6);
    m->setParameterFloat(oruCode(oruStockId::GainType2), 0.0f);
    EXPECT_NEAR(double(ch.m_leadOutputFactor), 0.024421, 2e-6);
    EXPECT_FLOAT_EQ(m->preset().cleanGain.get(), 0.0f);
    EXPECT_FLOAT_EQ(m->preset().leadGain.get(), 0.0f);

    // Volume boost while clean: only the field; the lead network follows when lead comes back.
    m->setParameterBool(oruCode(oruStockId::Clean), true);
    // Captured while clean is already selected, so that any change seen afterwards comes from the
    // boost switch and not from the channel change.
    const auto before = ch.m_leadOutputFactor;
    const auto voicing = ch.m_leadVoicing1.m_B0;
    m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature2), true);
    EXPECT_TRUE(m->preset().volumeBoost.isOn());
    EXPECT_EQ(ch.m_leadOutputFactor, before);
    EXPECT_EQ(ch.m_leadVoicing1.m_B0, voicing);
    m->setParameterBool(oruCode(oruStockId::Clean), false);
    // Selecting lead has to recompute the network from the stored boost field. Without that, a
    // boost switched on during clean would show in the block but never be heard.
    EXPECT_NE(ch.m_leadOutputFactor, before);
    EXPECT_NE(ch.m_leadVoicing1.m_B0, voicing);

    // No presence or resonance here.
    for (int id : {247, 261, 249}) {
        // 42 is a marker: a refused read must leave the caller's variable untouched.
        float f = 42.0f;
        EXPECT_FALSE(m->OnSetParameter(id, 3.0f, 0, false)) << id;
        EXPECT_FALSE(m->OnGetParameter(id, &f, nullptr, nullptr)) << id;
        EXPECT_EQ(f, 42.0f);
    }
}

TYPED_TEST(PreCorvaneTest, PreparationKeepsTheConvolverAndCleansTheBlock)
{
    using Counting = typename TestFixture::Counting;
    auto m = this->prepared();
    auto* first = TestFixture::counting(*m);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->log2Size, 9);
    EXPECT_EQ(first->lastBase, wxString(this->dir.path()) + "/reverbs/");
    TestFixture::reprepare(*m);
    // The pointer comparison alone could be fooled by a new object at the old address; the
    // creation count that follows rules this out.
    EXPECT_EQ(TestFixture::counting(*m), first) << "the size-9 convolver is kept";
    EXPECT_EQ(Counting::created, 1);
    EXPECT_EQ(Counting::loads, 2) << "the impulse is loaded at every preparation";

    // The supply factor every record receives.
    const struct {
        int32_t type, stamp;
        float influence, factor;
    } supplies[] = {{0, 2006, 0.4f, 1.0f}, {4, 0, 0.4f, 0.75f}, {4, 2006, 0.4f, 0.8f}, {2, 2006, 0.1f, 0.95f}};
    // The factor is 1 - 0.5 x influence, or 1 for supply type 0. Influence 0.4 gives 0.8 only with
    // the stamp 2006; with stamp 0 the result is 0.75, as if the influence were 0.5.
    for (const auto& s : supplies) {
        m->preset().powerSupply.supplyType.stored = s.type;
        m->preset().powerSupply.influenceStamp.stored = s.stamp;
        m->preset().powerSupply.influence = s.influence;
        TestFixture::reprepare(*m);
        for (int k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ(m->preset().tube[k].sagSupplyRatio.get(), s.factor) << "type " << s.type << " tube " << k;
    }

    // Values that are no numbers are re-applied cleaned and stored back.
    m->preset().outputLevel = std::numeric_limits<float>::quiet_NaN();
    m->preset().reverbImpulse.mix = std::numeric_limits<float>::quiet_NaN();
    TestFixture::reprepare(*m);
    // A NaN becomes 0.5 in the block itself, and the working values follow from that: the mix
    // reads back as 0.5 x 10 = 5 and lies above 0.02, so the reverb is on, and the level gives
    // e^((0.5 - 5) / 8.656).
    EXPECT_EQ(m->preset().outputLevel.raw(), 0.5f);
    EXPECT_EQ(m->preset().reverbImpulse.mix.raw(), 0.5f);
    float amount = 0;
    ASSERT_TRUE(m->getParameterFloat(oruCode(oruStockId::ReverbAmount), &amount));
    EXPECT_FLOAT_EQ(amount, 5.0f);
    EXPECT_TRUE(TestFixture::counting(*m)->active);
    EXPECT_NEAR(double(m->m_outputGain), std::exp(-4.5 / 8.656), 1e-6);
}

TYPED_TEST(PreCorvaneTest, SwitchesActOnlyWhereTheyBelong)
{
    // Gain boost on the clean channel and bright on the lead channel change nothing.
    const struct {
        bool clean;
        int id;
    } cases[] = {{true, 21}, {false, 19}};
    // Two modules that differ only in the tested switch get the same run, and their outputs must
    // match exactly, since a switch of the other channel may not touch the signal at all.
    for (const auto& c : cases) {
        auto a = this->prepared();
        auto b = this->prepared();
        for (auto* m : {a.get(), b.get()}) m->setParameterBool(oruCode(oruStockId::Clean), c.clean);
        a->setParameterBool(c.id, true);
        b->setParameterBool(c.id, false);
        EXPECT_EQ(TestFixture::run(*a, 2048, 2), TestFixture::run(*b, 2048, 2)) << c.id;
    }
    // ... and the other way round they do.
    const struct {
        bool clean;
        int id;
    } active[] = {{false, 21}, {true, 19}};
    for (const auto& c : active) {
        auto a = this->prepared();
        auto b = this->prepared();
        for (auto* m : {a.get(), b.get()}) {
            m->setParameterBool(oruCode(oruStockId::Clean), c.clean);
            // Below full gain, where the bright capacitor matters.
            m->setParameterFloat(oruCode(oruStockId::GainType1), 3.0f);
        }
        a->setParameterBool(c.id, true);
        b->setParameterBool(c.id, false);
        EXPECT_NE(TestFixture::run(*a, 2048, 2), TestFixture::run(*b, 2048, 2)) << c.id;
    }
}

// The road runs part by part over a block; a block must give what the same samples give one
// call at a time, on both channels and every road.
TYPED_TEST(PreCorvaneTest, ABlockEqualsItsSamplesOneByOne)
{
    const struct {
        bool clean, boost, bright;
    } roads[] = {{true, false, true}, {true, false, false}, {false, false, true}, {false, true, true}};
    constexpr int kCount = 300;
    for (const auto& road : roads) {
        auto whole = this->prepared();
        auto single = this->prepared();
        for (auto* m : {whole.get(), single.get()}) {
            m->setParameterBool(oruCode(oruStockId::Clean), road.clean);
            m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature3), road.boost);
            m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), road.bright);
            m->setParameterFloat(oruCode(oruStockId::GainType1), 6.0f);
        }
        // One module gets all 300 samples in a single call, the other one sample per call. State
        // that advanced per call and not per sample, or a part reading samples another part has
        // already overwritten, would make the two differ.
        const auto out = oruRunBlockAndFrames(*whole, *single, kCount);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(out.block[c], out.frames[c])
                << "clean " << road.clean << " boost " << road.boost << " bright " << road.bright << " channel " << c;
    }
}

TYPED_TEST(PreCorvaneTest, ChannelSwitchesResumeFrozenStates)
{
    auto m = this->prepared();
    m->setParameterBool(oruCode(oruStockId::Clean), false);
    // The run fills the lead stages with signal first; comparing states that were still cleared
    // would prove little.
    TestFixture::run(*m, 500);
    const auto lead = m->leadOnlyState();
    m->setParameterBool(oruCode(oruStockId::Clean), true);
    TestFixture::run(*m, 700);
    EXPECT_EQ(m->leadOnlyState(), lead) << "lead stages hold while clean runs";
    const auto clean = m->cleanOnlyState();
    m->setParameterBool(oruCode(oruStockId::Clean), false);
    TestFixture::run(*m, 300);
    EXPECT_EQ(m->cleanOnlyState(), clean) << "clean stages hold while lead runs";
    // Guards the checks above against a snapshot that never changes: once lead runs again, its
    // state has to move on from where it stopped.
    EXPECT_NE(m->leadOnlyState(), lead);
}

TYPED_TEST(PreCorvaneTest, NoConvolverIsAnInactiveReverb)
{
    auto m = this->made();
    // The failing factory has to be in place before prepare(), which is where the convolver is
    // made. The amount set before and the one set after must both cope with a null convolver.
    m->m_reverbFactory = &TestFixture::Counting::fail;
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 30.0f);
    m->prepare();
    EXPECT_EQ(m->m_reverb.convolver(), nullptr);
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 80.0f);
    // The mix is stored as 80 / 10 = 8 even though nothing can play it, so the setting is not
    // lost.
    EXPECT_FLOAT_EQ(m->preset().reverbImpulse.mix.get(), 8.0f);
    double peak = 0;
    for (auto s : TestFixture::run(*m, 4096, 2)) {
        ASSERT_TRUE(std::isfinite(double(s)));
        peak = std::max(peak, std::abs(double(s)));
    }
    EXPECT_GT(peak, 0.0) << "the preamplifier plays dry";
    m.reset();  // teardown with no convolver
}

TYPED_TEST(PreCorvaneTest, MissingImpulseIsToldOnceAndNotModally)
{
    oruMessageScript script;
    // Set before the module is prepared, because the first of the three preparations already meets
    // the missing impulse.
    script.guiThread = false;  // preparation runs off the GUI thread
    auto m = this->prepared();
    TestFixture::reprepare(*m);
    TestFixture::reprepare(*m);
    EXPECT_TRUE(script.shown.empty()) << "nothing is shown while preparing";
    // The notice waits in the posted queue until this call, and three preparations may leave only
    // one in it.
    script.runPosted();
    int notices = 0;
    for (const auto& s : script.shown)
        if (s.text.Contains("Could not load file")) ++notices;
    EXPECT_EQ(notices, 1);
}

TYPED_TEST(PreCorvaneTest, TeardownReleasesTheConvolverOnce)
{
    using Counting = typename TestFixture::Counting;
    { auto never = this->made(); }
    // A module that was never prepared has no convolver, so destroying it may not count as a
    // release.
    EXPECT_EQ(Counting::destroyed, 0);
    auto m = this->prepared();
    TestFixture::reprepare(*m);
    m.reset();
    EXPECT_EQ(Counting::created, 1);
    EXPECT_EQ(Counting::destroyed, 1);
}

TYPED_TEST(PreCorvaneTest, ComponentListOnTheBoard)
{
    auto m = this->made();
    oruTweakRecorder board;
    m->describeComponents(&board);
    int tubes = 0, images = 0, top = 0;
    std::vector<std::string> captions;
    for (const oruTweakItem& item : board.items) {
        if (item.kind == oruTweakKind::Tube) {
            // Compares addresses, not contents: the board must point into the module's own block,
            // with the tubes listed in record order.
            EXPECT_EQ(item.settings, &m->preset().tube[tubes]) << "tube " << tubes;
            ++tubes;
        }
        images += item.kind == oruTweakKind::Image;
        // Together the three counts account for the whole list: 8 tubes + 12 images + 4 others =
        // 24.
        top += item.stage < 0 || item.kind == oruTweakKind::SignalIO;
        if (item.kind == oruTweakKind::Image && !item.caption.empty()) captions.push_back(item.caption);
    }
    EXPECT_EQ(board.items.size(), 24u);
    EXPECT_EQ(tubes, 8);
    EXPECT_EQ(images, 12);
    EXPECT_EQ(top, 4);
    EXPECT_EQ(captions, (std::vector<std::string>{"Clean Gain", "Ultra & Crunch Volume", "Channel merge", "Master Volume"}));
    EXPECT_EQ(board.items.back().stage, 12) << "twelve column steps";
    oruTweakRecorder again;
    m->describeComponents(&again);
    EXPECT_EQ(board.items, again.items);
}

// Last: what each channel gives for a fixed noise, with every stage's output low-pass corner
// fixed (the defaults leave the reverb off). The figures were taken from this road once it met
// every test above; they pin it against unintended change.
TYPED_TEST(PreCorvaneTest, GoldenOutputPerChannel)
{
    constexpr int n = TestFixture::n;
    struct Golden {
        bool clean;
        oruGoldenOutput figures;
    };
    const Golden golden[2][2] = {
        {{true, {0.572776718, -0.630533814, 0.440365076, -0.730556667}},
         {false, {0.0628421576, 0.0351758897, -0.0434880033, 0.0577800535}}},
        {{true, {0.242981476, 0.125524524, 0.0600485528, -0.347725878}},
         {false, {0.0443488957, -0.0267024409, -0.00500611992, -0.0164440307}}},
    };
    // The row is picked by the precision index n, as the two engines round differently and have
    // figures of their own. Each channel gets a fresh module, so the clean run leaves no state
    // behind for the lead run.
    for (const Golden& g : golden[n]) {
        auto m = this->made();
        m->drawCornersFrom(&oruFixedCornerDraw);
        m->prepare();
        m->setParameterBool(oruCode(oruStockId::Clean), g.clean);
        oruExpectGolden(oruGoldenRun(*m), g.figures, g.clean ? "clean" : "lead");
    }
}

}  // namespace
