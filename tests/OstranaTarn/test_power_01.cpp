/*
 * Checks a tube power amplifier module in float and double by comparing its blocks with the same
 * parts wired by hand, with mono runs of itself and with closed formulas for its gains. A probe
 * subclass exposes the stages and the per-channel state, and the typed fixture supplies an engine,
 * prepared modules and a test signal. The signal path under test runs compressor, input stage,
 * triode stage, output stage, filter, transformer, filter and output gain, while the output's
 * current draw feeds back into the supply that weights the stages. Settings and random sources
 * have to be in place before prepare(), because the stages are built there.
 */
#include "power_01.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "oruCpuFeatures.h"
#include "oruTestEngine.h"
#include "oruTweakMeasure.h"
#include "oruTweakRecorder.h"

namespace {

// The module with its channel-1 state in view.
template <typename T, int n>
class power_01Probe : public power_01<T, n> {
public:
    using power_01<T, n>::power_01;
    // Replaces the draw each stage makes when it is rebuilt. Call it before prepare(): a stage
    // already built keeps the values it drew. The source also has to survive the swap of stages in
    // a later preparation, which the rebuild test relies on.
    void setRandomSource(int (*source)())
    {
        // The stages already exist after construction, so they can be reached here before the
        // first prepare().
        for (auto* tube : {this->m_inputStage.get(), this->m_triodeStage.get(), this->m_outputStage.get()})
            tube->randomSource = source;
    }
    // Places 0 and 1 are the input and triode stages, and any other value gives the output stage.
    // The pointer stays owned by the module and goes stale once a preparation swaps the stages.
    orucTube3<T, n>* stage(int place)
    {
        return place == 0 ? this->m_inputStage.get() : place == 1 ? this->m_triodeStage.get() : this->m_outputStage.get();
    }
    // Flattens what channel c remembers into one vector, so that two snapshots can be compared
    // with ==. The order matters: the stereo test reads entry 2 as the supply's level.
    std::vector<T> channelState(int c)
    {
        std::vector<T> v = {this->m_compressor[c].getEnvelope(), this->m_compressor[c].m_detector.m_history[0].y1,
                            this->m_powerSupply.processNode(0, c), this->m_transformer.m_flux.m_integral[c],
                            this->m_transformer.m_flux.m_previousInput[c]};
        // The filters are taken by const pointer and only their histories are copied, so the
        // snapshot does not run a sample through them.
        for (const orucGenfilter<T, n>* f : {&this->m_characterPre, &this->m_characterPost,
                                             &this->m_transformer.m_secondaryLowPass, &this->m_transformer.m_primaryHighPass})
            v.insert(v.end(), {f->m_history[c].x1, f->m_history[c].y1, f->m_history[c].y2});
        // A stage's memory is its bias offset plus one past output from each of its four filters.
        for (auto* tube : {this->m_inputStage.get(), this->m_triodeStage.get(), this->m_outputStage.get()}) {
            v.push_back(tube->biasOffset[c]);
            v.insert(v.end(), {tube->couplingFilter.m_history[c].y1, tube->characterPost.m_history[c].y1,
                               tube->outputLowPass.m_history[c].y1, tube->decimationLowPass.m_history[c].y1});
        }
        return v;
    }
};

// Whether the chain lock was held when a stage drew its top end, one entry per stage rebuild.
oruChainLock* g_rebuildLock = nullptr;
// A namespace variable because the random source is a plain function pointer, which cannot carry
// captured state.
std::vector<bool> g_lockedAtRebuild;
// Stands in as a stage's random source, so it runs exactly while that stage is being rebuilt.
// g_rebuildLock must be set before the first rebuild, since it is dereferenced here without a
// check.
int drawWhileProbingTheLock()
{
    g_lockedAtRebuild.push_back(oruLockHeldElsewhere(*g_rebuildLock));
    return 777;
}
// Gives the same number as the probing source, so stages built with either one draw the same
// value.
int drawFixed() { return 777; }

// Runs every test in both precisions. Module is the probe rather than the plain module, so tests
// can reach the stages and the channel state.
template <typename P>
class Power01Test : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = power_01Probe<T, n>;

    Power01Test() { engine.setStreamRate(44100.0f); }
    std::unique_ptr<Module> prepared()
    {
        // The module keeps working with the engine it is given here, so it must not outlive the
        // fixture.
        auto m = std::make_unique<Module>(&engine);
        m->prepare();
        return m;
    }
    // Runs `count` samples of a 220 Hz sine (amplitude `amp`) through one or two channels.
    static std::vector<T> run(Module& m, int count, int channels, T amp = T(0.5), std::vector<T>* right = nullptr)
    {
        // Both channels are filled even for a mono run, which lets a test check that process()
        // left the second buffer alone.
        orucSampleBuffer<T> buffers[2];
        buffers[0].allocate(count);
        buffers[1].allocate(count);
        for (int i = 0; i < count; ++i) {
            // The phase advances 220/44100 of a turn per sample whatever the module's own rate is,
            // so one period is about 200.5 samples in both precisions.
            buffers[0].samples()[i] = amp * T(std::sin(2 * M_PI * 220 * i / 44100.0));
            // A different frequency, phase and level (0.3 of the left) keep the channels
            // distinguishable if they were ever mixed up.
            buffers[1].samples()[i] = T(0.3) * amp * T(std::cos(2 * M_PI * 330 * i / 44100.0));
        }
        m.process(buffers, count, channels);
        // Copied from the buffer in mono runs too, where it holds the unprocessed input.
        if (right)
            right->assign(buffers[1].samples(), buffers[1].samples() + count);
        return std::vector<T>(buffers[0].samples(), buffers[0].samples() + count);
    }

    // A fixture member, so it is destroyed after the modules that the test bodies hold in local
    // pointers.
    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(Power01Test, Precisions);

// Pins the defaults and the 992-byte block. A changed default here would alter how a fresh module
// sounds, and a changed size would shift stored blocks.
TYPED_TEST(Power01Test, IdentityDefaultsAndBlockLayout)
{
    auto m = std::make_unique<typename TestFixture::Module>(&this->engine);
    EXPECT_STREQ(m->getTypeName(), "power_01");
    EXPECT_EQ(m->getCategory(), 2);
    EXPECT_EQ(m->getDefaultChannelMode(), 1);
    EXPECT_EQ(m->getPresetDataSize(), 992);
    const power_01_preset& p = m->preset();
    EXPECT_EQ(p.drive.get(), 3.0f);
    EXPECT_EQ(p.outputLevelDb.get(), 0.0f);
    EXPECT_EQ(p.reserved12.get(), 10.0f);
    EXPECT_EQ(p.inputStage.tubeType.get(), 1);
    EXPECT_EQ(p.inputStage.character.get(), 5);
    EXPECT_EQ(p.inputStage.dynamicBiasAmount.get(), 3.0f);
    EXPECT_EQ(p.inputStage.gridKOhm.get(), 220.0f);
    EXPECT_EQ(p.inputStage.attenuationDb.get(), -15.0f);
    EXPECT_EQ(p.triodeStage.character.get(), 4);
    EXPECT_EQ(p.triodeStage.clipLimit.get(), 3.5f);
    EXPECT_EQ(p.triodeStage.clipSoftness.get(), 1.0f);
    EXPECT_EQ(p.triodeStage.attenuationDb.get(), -5.0f);
    EXPECT_EQ(p.outputStage.tubeType.get(), 8);
    EXPECT_EQ(p.outputStage.schematic.get(), 2);
    EXPECT_EQ(p.compressor.thresholdDb.get(), -48.0f);
    EXPECT_EQ(p.compressor.compression.get(), 15.0f);
    EXPECT_EQ(p.compressor.detectorTimeMs.get(), 250.0f);
    EXPECT_EQ(p.powerSupply.supplyType.get(), 1);
    EXPECT_EQ(p.powerSupply.drain.get(), 0.025f);
    EXPECT_EQ(p.powerSupply.influence.get(), 0.1f);
    EXPECT_EQ(p.transformer.sizeClass.get(), 5);
    EXPECT_EQ(p.transformer.matching.get(), -1.0f);
    EXPECT_EQ(p.characterPost.frequencyHz.get(), 330.0f);
    EXPECT_EQ(p.characterPre.frequencyHz.get(), 180.0f);
    EXPECT_EQ(p.characterPre.type.get(), 2);
    EXPECT_EQ(p.characterPre.bandGainDb.get(), 3.0f);

    // Reserved bytes and unlisted fields keep what a loaded block had when the defaults return.
    power_01_preset loaded = p;
    // Filling every byte with 0x5a makes each four-byte element read back as 0x5a5a5a5a, which is
    // what element 4 is checked for below.
    std::memset(loaded.reserved900, 0x5a, sizeof loaded.reserved900);
    loaded.characterPre.reserved[2] = 77;
    loaded.drive = 7.0f;
    m->setPresetData(&loaded, sizeof loaded);
    // A null block asks for the defaults: the drive goes from 7 back to 3, while the reserved
    // values loaded just before stay.
    m->setPresetData(nullptr, 0);
    EXPECT_EQ(m->preset().reserved900[4], 0x5a5a5a5a);
    EXPECT_EQ(m->preset().characterPre.reserved[2], 77);
    EXPECT_EQ(m->preset().drive.get(), 3.0f);

    // The caller owns the returned array and has to release it with delete[].
    unsigned char* copy = m->copyPresetData();
    EXPECT_EQ(std::memcmp(copy, &m->preset(), 992), 0);
    delete[] copy;
}

// Checks both gains against their formulas and the difference between the raw value that is stored
// and the cleaned one that is read back and used.
TYPED_TEST(Power01Test, DriveAndOutputGains)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    struct Case {
        float drive, level;
        double driveGain, outputGain;
    };
    const double ln6 = std::log(6.0);
    // Drive gain is 1 - ln((1 - drive/10) * 5 + 1) / ln 6, and output gain is exp((level - 32 -
    // drive) / 8.656). Drive 3 at level 0 gives 1 - ln 4.5 / ln 6 = 0.16056 and exp(-35 / 8.656) =
    // 0.017537, so more drive also lowers the output. NaN counts as 0.5 and the denormal 1e-40 as
    // 0.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0, std::exp(-32 / 8.656)},
        {3.0f, 0.0f, 0.16056, 0.017537},
        {5.0f, 0.0f, 0.30082, std::exp(-37 / 8.656)},
        {10.0f, 5.0f, 1.0, std::exp(-37 / 8.656)},
        {0.5f, -32.0f, 1 - std::log(0.95 * 5 + 1) / ln6, std::exp(-64.5 / 8.656)},
        // Outside 0..10 the drive is held at the nearer end instead of leaving the logarithm's domain.
        {12.0f, 0.0f, 1.0, std::exp(-42 / 8.656)},
        {100.0f, 0.0f, 1.0, std::exp(-42 / 8.656)},
        {-4.0f, 0.0f, 0.0, std::exp(-32 / 8.656)},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1 - std::log(0.95 * 5 + 1) / ln6, std::exp(-32.5 / 8.656)},
        {1e-40f, 0.0f, 0.0, std::exp(-32 / 8.656)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), c.drive));
        ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), c.level));
        EXPECT_NEAR(m->driveGain(), c.driveGain, 1e-4) << c.drive;
        // The tolerance is relative because the expected gains range from about 0.025 down to
        // below 0.001.
        EXPECT_NEAR(m->outputGain(), c.outputGain, c.outputGain * 1e-5) << c.drive;
        float stored = -1.0f;
        EXPECT_TRUE(m->getParameterFloat(oruCode(oruStockId::PowerAmpDrive), &stored));
        EXPECT_TRUE(stored == oruCleanParamFloat(c.drive)) << c.drive;
        // Compared as bytes because a stored NaN would not equal itself.
        EXPECT_EQ(std::memcmp(&m->preset().drive.stored, &c.drive, 4), 0) << "the raw value is stored";
    }
    // Ids 28 and 248 are one level; the silence value gives gain 0; hundreds of dB stay finite.
    ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), 3.0f));
    ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::OutputLevel), 3.0f));
    float level = 0.0f;
    EXPECT_TRUE(m->getParameterFloat(oruCode(oruStockId::PowerampOutputLevel), &level));
    EXPECT_EQ(level, 3.0f);
    // The lowest float means silence, so the gain has to be exactly 0 and not merely tiny.
    m->setParameterFloat(oruCode(oruStockId::OutputLevel), -FLT_MAX);
    EXPECT_EQ(m->outputGain(), T(0));
    // At drive 3 a level of 900 would give exp(865 / 8.656), about 1e43, which is beyond the float
    // range. The level therefore has to be bounded before the exponential.
    for (float huge : {900.0f, 1e20f, FLT_MAX}) {
        m->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), huge);
        EXPECT_TRUE(std::isfinite(m->outputGain())) << huge;
    }
    // An id the module does not have is refused with false, and the getter then leaves the
    // caller's variable as it was.
    EXPECT_FALSE(m->setParameterFloat(oruCode(oruStockId::ReverbLength), 1.0f));
    float untouched = 42.0f;
    EXPECT_FALSE(m->getParameterFloat(oruCode(oruStockId::AmpPresence), &untouched));
    EXPECT_EQ(untouched, 42.0f);
}

TYPED_TEST(Power01Test, PrepareWritesSupplyFactorAndReappliesTheDrive)
{
    using T = typename TestFixture::T;
    // Built without prepared(), because the infinite drive has to be in the block before the first
    // preparation sees it.
    auto m = std::make_unique<typename TestFixture::Module>(&this->engine);
    m->preset().drive = std::numeric_limits<float>::infinity();
    {
        // The capture has to be alive before prepare() to receive the scope's trace row.
        oruLogCapture log;
        m->prepare();
        const std::string scope = TestFixture::n == 0 ? "power_01<float, 0>::OnPrepare" : "power_01<double, 1>::OnPrepare";
        bool traced = false;
        for (const auto& row : log.rows())
            traced = traced || row.text.find("Entering scope \"" + scope + "\"") != std::string::npos;
        EXPECT_TRUE(traced) << scope;
    }
    for (const orucTubeSettings* r : {&m->preset().inputStage, &m->preset().triodeStage, &m->preset().outputStage})
        EXPECT_FLOAT_EQ(r->sagSupplyRatio.get(), 0.95f);
    // Infinity is cleaned to 0.5 and written back into the block, unlike setParameterFloat(),
    // which keeps the raw value.
    EXPECT_EQ(m->preset().drive.raw(), 0.5f) << "prepare stores the cleaned drive";
    // For drive 0.5 this is 1 - ln 5.75 / ln 6, about 0.0238, which shows that the gains come from
    // the cleaned drive and not from the infinity.
    EXPECT_NEAR(m->driveGain(), 1 - std::log(0.95 * 5 + 1) / std::log(6.0), 1e-5);
    EXPECT_NEAR(m->outputGain(), std::exp(-32.5 / 8.656), 1e-6);
    // The supply starts empty and recharges.
    const std::vector<T> first = TestFixture::run(*m, 64, 1);
    EXPECT_TRUE(std::isfinite(first.back()));
}

// Rebuilds the amplifier from its separate parts and compares sample by sample, so a change in the
// order of the parts, a constant or the settling shows up here.
TYPED_TEST(Power01Test, GoldenBlockMatchesThePartsWiredByHand)
{
    const oruGenericKernelsScope generic;  // the parts below are built for every x86-64
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    // Every stage draws the same top-end corner, here and in the hand-wired copy.
    auto m = std::make_unique<typename TestFixture::Module>(&this->engine);
    // Set before prepare(), since the corner is drawn while the stages are built.
    m->setRandomSource([] { return 777; });
    m->prepare();
    const int count = 2048;
    const std::vector<T> out = TestFixture::run(*m, count, 1, T(0.8));

    // The same circuit from its parts, set up from a copy of the module's block.
    power_01_preset p = m->preset();
    const T fs = T(this->engine.getSampleRate());
    orucPowerSupply<T, n> supply;
    supply.setup(fs, p.powerSupply);
    orucSimpleCompressor<T, n> compressor;
    compressor.setup(fs, p.compressor, true);
    orucGenfilter<T, n> pre, post;
    pre.configure(fs, p.characterPre);
    post.configure(fs, p.characterPost);
    orucTube3<T, n> first, second, output;
    // The source goes in before recompute(), which is where the draw happens.
    for (auto* t : {&first, &second, &output})
        t->randomSource = [] { return 777; };
    first.recompute(float(fs), p.inputStage);
    second.recompute(float(fs), p.triodeStage);
    output.recompute(float(fs), p.outputStage);
    orucTransformer<T, n> transformer;
    // Comes after the supply's setup, because the transformer takes its sag influence from the
    // supply.
    transformer.setup(fs, p.transformer, false, supply.getSagInfluence());
    // The 0.1f * 3.0f product is formed in float and only then widened, so the double run starts
    // from the same rounded drive fraction.
    const T driveGain = T(1) - std::log((T(1) - T(0.1f * 3.0f)) * T(5) + T(1)) / std::log(T(6));
    const T outputGain = T(std::exp(-35.0f / 8.656f));
    // The module brings its stages to rest on silence at an empty supply before the first sample.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < int(fs * TestFixture::Module::kSettleSeconds); ++i) {
            // Settling runs only the three tube stages, with zero signal and zero supply weight,
            // and on both channels. The supply, compressor, filters and transformer are not
            // touched, so they start the block fresh.
            const T b = first.processFirstStage(T(0), T(0), c);
            const T x = second.processFirstStage(b * driveGain * T(0.33), T(0), c);
            output.processLongTailPair(x, -x, T(0), c);
        }


    T tap = T(0);
    double maxDiff = 0, maxOut = 0;
    for (int i = 0; i < count; ++i) {
        const T x = T(0.8) * T(std::sin(2 * M_PI * 220 * i / 44100.0));
        // The supply is read before this sample's current is drawn, so sag caused by one output
        // sample reaches the stages on the next one.
        const T s = supply.processNode(0, 0);
        // The stages and the transformer take the square of the supply level: a supply at 0.9
        // weights them by 0.81.
        const T q = s * s;
        const T a = compressor.processSample(x);
        const T b = first.processFirstStage(a, q, 0);
        const T c = second.processFirstStage(b * driveGain * T(0.33), q, 0);
        // The two grids get the same signal in opposite phase, as a push-pull pair needs.
        const T y = output.processLongTailPair(c, -c, q, 0);
        // Closes the feedback loop: a quarter of the output stage's sample loads the supply. It is
        // taken before the filters, the transformer and the output gain.
        supply.drawCurrent(T(0.25) * y, 0);
        // Read from the inside out: the pre filter, then the transformer, then the post filter.
        const T w = post.processSample(transformer.processSample(pre.processSample(y, 0), 0, q, tap), 0);
        maxDiff = std::max(maxDiff, std::abs(double(w * outputGain - out[i])));
        maxOut = std::max(maxOut, std::abs(double(out[i])));
    }
    // Makes sure there is a real signal to compare, since a nearly silent block would say little
    // about the wiring.
    EXPECT_GT(maxOut, 1e-3) << "the amplifier passes the signal";
    // The limit scales with the peak: an output peaking at 0.1 may differ by less than 0.000001.
    EXPECT_LT(maxDiff, 1e-5 * maxOut);
}

// A mono run must neither advance the second channel's state nor write its buffer.
TYPED_TEST(Power01Test, MonoLeavesChannelOneAlone)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    const std::vector<T> before = m->channelState(1);
    std::vector<T> right;
    TestFixture::run(*m, 512, 1, T(0.5), &right);
    // Exact equality is meant here: even one silent sample run through channel 1 could move a
    // filter history.
    EXPECT_EQ(m->channelState(1), before);
    EXPECT_NEAR(right[100], T(0.3 * 0.5 * std::cos(2 * M_PI * 330 * 100 / 44100.0)), 1e-6) << "buffer untouched";
    TestFixture::run(*m, 512, 2, T(0.5), &right);
    // The counterpart to the mono check: a stereo run does change the snapshot, so the equality
    // above was not due to a state that never moves.
    EXPECT_NE(m->channelState(1), before);
    EXPECT_TRUE(std::isfinite(right.back()));
}

// Two channels against the same module run in mono on each channel's signal alone, bit for bit
// through either entry, on blocks of random lengths 1..513: a loud left channel sags its supply
// while the quiet right one stays near full (the tube stages' supply weights differ between the
// two), with the output stage a push-pull pair, single ended and a plate follower.
TYPED_TEST(Power01Test, StereoGivesEachChannelWhatMonoGivesIt)
{
    using T = typename TestFixture::T;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    std::vector<int> lengths(513);
    std::iota(lengths.begin(), lengths.end(), 1);
    // The fixed seed keeps the order of block lengths repeatable, so a failure can be run again.
    std::shuffle(lengths.begin(), lengths.end(), std::mt19937(1u));
    for (const int schematic : {2, 3, 0}) {
        for (const bool generic : {false, true}) {
            // This switch is global and outlasts the loop, so the test sets it back to false at
            // the end.
            oruForceGenericKernels(generic);
            // Module 0 plays both channels, module 1 the left signal alone and module 2 the right
            // signal alone, each with its own state.
            std::unique_ptr<typename TestFixture::Module> modules[3];
            for (auto& m : modules) {
                m = std::make_unique<typename TestFixture::Module>(&this->engine);
                // Written before prepare(), which builds the output stage from it. The assertion
                // below confirms that it arrived there.
                m->preset().outputStage.schematic = schematic;
                m->prepare();
                ASSERT_EQ(m->stage(2)->stageSchematic, schematic);
            }
            orucSampleBuffer<T> stereo[2], left[2], right[2];
            // The largest block is 513 samples, so the buffers are allocated once and reused for
            // each shorter length.
            for (auto* b : {stereo, left, right})
                for (int c = 0; c < 2; ++c) b[c].allocate(513);
            unsigned seed = 3u;
            double energy[2] = {};
            for (int block = 0, total = 0; total < 30000; ++block) {
                const int length = lengths[size_t(block) % lengths.size()];
                for (int i = 0; i < length; ++i) {
                    // The unsigned product wraps modulo 2^32 by definition, which gives the same
                    // noise on every platform. The upper 24 bits are then scaled to the range -0.5
                    // up to just below 0.5.
                    seed = seed * 1664525u + 1013904223u;
                    const double noise = double(seed >> 8) / double(1u << 24) - 0.5;
                    // Counting from total keeps the sine continuous across blocks of uneven
                    // length.
                    const double phase = 2 * M_PI * 110 * double(total + i) / 44100.0;
                    // Stereo and mono modules get identical samples in separate buffers, because
                    // process() overwrites its input.
                    stereo[0].samples()[i] = left[0].samples()[i] = T(2.0 * std::sin(phase) + 0.2 * noise);
                    stereo[1].samples()[i] = right[0].samples()[i] = T(0.02 * std::cos(3 * phase) + 0.01 * noise);
                }
                total += length;
                modules[0]->process(stereo, length, 2);
                modules[1]->process(left, length, 1);
                modules[2]->process(right, length, 1);
                for (int c = 0; c < 2; ++c) {
                    const T* mono = (c == 0 ? left : right)[0].samples();
                    for (int i = 0; i < length; ++i) {
                        // Comparing bit patterns is stricter than ==, which would accept +0 for
                        // -0.
                        ASSERT_EQ(std::bit_cast<Bits>(stereo[c].samples()[i]), std::bit_cast<Bits>(mono[i]))
                            << "schematic " << schematic << (generic ? " (generic)" : "") << ", block " << block
                            << " of " << length << ", channel " << c << " at " << i;
                        energy[c] += double(mono[i]) * double(mono[i]);
                    }
                }
            }
            for (int c = 0; c < 2; ++c) EXPECT_GT(energy[c], 0.0) << "schematic " << schematic << ", channel " << c;
            // The loud channel's supply sags below the quiet one's.
            EXPECT_LT(modules[0]->channelState(0)[2], modules[0]->channelState(1)[2]) << "schematic " << schematic;
        }
    }
    oruForceGenericKernels(false);
}

// Covers the list of parts offered for editing, then what happens when a loaded block holds tube
// records that no stage can be built from.
TYPED_TEST(Power01Test, TweakListAndCorruptTubeRecords)
{
    auto m = this->prepared();
    oruTweakRecorder rec;
    m->describeComponents(&rec);
    // Base address of the live block. The listed settings must point into it and not into a copy,
    // or edits made through them would not reach the module.
    const unsigned char* block = reinterpret_cast<const unsigned char*>(&m->preset());
    const oruTweakKind filterKind = TestFixture::n == 0 ? oruTweakKind::GenfilterFloat : oruTweakKind::GenfilterDouble;
    struct Expected {
        oruTweakKind kind;
        const char* caption;
        int offset;  // of the record in the block, -1 for none
        int stage;   // -1: the top row
    };
    // In list order, which differs from block order: the filter record at 864 comes before the one
    // at 828. The tube records lie 180 bytes apart, at 88, 268 and 448.
    const Expected expected[] = {{oruTweakKind::Tube, "Input stage", 88, 0},  {oruTweakKind::Image, "", -1, 1},
                                 {oruTweakKind::Tube, "Triode", 268, 2},      {oruTweakKind::Tube, "Output stage", 448, 3},
                                 {filterKind, "Character", 864, 4},           {filterKind, "Character", 828, 5},
                                 {oruTweakKind::PowerSupply, "Power supply", 672, -1},
                                 {oruTweakKind::Transformer, "Output transformer", 752, -1}};
    ASSERT_EQ(rec.items.size(), std::size(expected));
    for (size_t i = 0; i < rec.items.size(); ++i) {
        EXPECT_EQ(rec.items[i].kind, expected[i].kind) << i;
        EXPECT_EQ(rec.items[i].caption, expected[i].caption) << i;
        EXPECT_EQ(rec.items[i].stage, expected[i].stage) << i;
        if (expected[i].offset >= 0) {
            EXPECT_EQ(rec.items[i].settings, block + expected[i].offset) << i;
        }
    }
    ASSERT_EQ(rec.imageNames().size(), 1u);
    EXPECT_EQ(rec.imageNames()[0], "tweak_gain.png");
    EXPECT_NE(rec.items[6].component, nullptr);
    EXPECT_EQ(rec.items[4].count, 1);

    // A block whose tube records cannot be built: each place gets the module's own default.
    power_01_preset bad = m->preset();
    // A zero plate load and a negative supply ratio make these two records unusable. The input
    // stage's record stays valid.
    bad.triodeStage.plateLoadKOhm = 0.0f;
    bad.outputStage.sagSupplyRatio = -1.0f;
    bad.triodeStage.character = 9;
    m->setPresetData(&bad, sizeof bad);
    EXPECT_EQ(m->preset().triodeStage.plateLoadKOhm.get(), m->preset().inputStage.plateLoadKOhm.get());
    // The whole triode record was replaced, not only its zero plate load, so the 9 is gone too. 4
    // is this place's own default, whereas the input stage's is 5.
    EXPECT_EQ(m->preset().triodeStage.character.get(), 4) << "the module's default, not the type's";
    EXPECT_EQ(m->preset().triodeStage.clipLimit.get(), 3.5f);
    EXPECT_GT(m->preset().outputStage.sagSupplyRatio.get(), 0.0f);
    EXPECT_EQ(m->preset().outputStage.tubeType.get(), 8);
    // A short block is copied as far as it goes.
    m->setPresetData(&bad, 4);
    EXPECT_EQ(m->preset().drive.get(), bad.drive.get());
}

// A NaN that enters a recursive filter stays in its history, so a new preparation has to reset all
// such state.
TYPED_TEST(Power01Test, ANaNIsClearedByTheNextPrepare)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    TestFixture::run(*m, 256, 2);
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(8);
    buffers[1].allocate(8);
    for (int i = 0; i < 8; ++i)
        buffers[0].samples()[i] = buffers[1].samples()[i] = std::numeric_limits<T>::quiet_NaN();
    m->process(buffers, 8, 2);
    // The pair is needed: the module is taken out of its prepared state first, so that prepare()
    // does its full work again.
    m->unprepare();
    m->prepare();
    const std::vector<T> after = TestFixture::run(*m, 2048, 2);
    for (T v : after)
        ASSERT_TRUE(std::isfinite(v));
}

// Every preparation starts the power supply empty, and the output swings for a second or two
// while it recharges (in the double engine close to full scale). The tweak dialog measures the
// frequency response of a module just prepared: the swing must not be read as the probe's
// answer (it read as +84 dB at 0 Hz in the float engine and +101 dB in the double engine).
// The module itself has no DC path: a steady input leaves nothing at the output.
TYPED_TEST(Power01Test, FrequencyResponseRightAfterAPrepareShowsNoStartUpSwing)
{
    using T = typename TestFixture::T;
    // Measured straight after prepare(), while its supply is still empty.
    auto fresh = this->prepared();
    const oruFrequencyResponse measured = oruMeasureFrequencyResponse(*fresh);
    ASSERT_EQ(measured.db.size(), 4096u);

    auto settled = this->prepared();
    // Despite the name this is a number of samples: three seconds at the module's own rate, 132300
    // at 44100 Hz.
    const int seconds = int(settled->getSampleRate()) * 3;
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(1024);
    buffers[1].allocate(1024);
    for (int done = 0; done < seconds; done += 1024) {
        // Refilled for every block, because process() leaves its output in the same buffers.
        for (int c = 0; c < 2; ++c) std::fill(buffers[c].samples(), buffers[c].samples() + 1024, T(0));
        settled->process(buffers, 1024, 2);
    }
    const oruFrequencyResponse reference = oruMeasureFrequencyResponse(*settled);
    // Only the lowest bins are compared, as that is where the slow recharge swing would show. The
    // 10 dB margin is loose, yet far below an error of 84 dB.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(measured.db[size_t(k)], reference.db[size_t(k)], 10.0) << "bin " << k;
    EXPECT_LE(measured.db[0], measured.highestDb) << "0 Hz does not stand above the pass band";

    // A steady input, once the supply has recharged: no DC reaches the output.
    for (int block = 0; block < 400; ++block) {
        // The constant has to be written again for each block, or the module would be fed its own
        // output.
        for (int c = 0; c < 2; ++c) std::fill(buffers[c].samples(), buffers[c].samples() + 1024, T(0.01));
        settled->process(buffers, 1024, 2);
    }
    // The limit is a hundredth of the 0.01 input, and the last sample is taken so that the filters
    // have had all 400 blocks to settle.
    EXPECT_LT(std::fabs(double(buffers[0].samples()[1023])), 1e-4);
}

// Registration adds one record, whose two factories each build the module for their precision.
TEST(Power01Registration, RecordAndFactories)
{
    std::vector<MODULE_CORE_INFO> cores;
    power_01_register(cores);
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(cores[0].sName, "power_01");
    EXPECT_EQ(cores[0].iCategory, 2);
    // Declared before the modules, so the engines are destroyed after them.
    oruTestEngine<float, 0> floatEngine;
    oruTestEngine<double, 1> doubleEngine;
    // The factory returns a raw pointer that the caller owns.
    std::unique_ptr<orucModuleCore<float, 0>> f(cores[0].pCreateFloat(&floatEngine));
    std::unique_ptr<orucModuleCore<double, 1>> d(cores[0].pCreateDouble(&doubleEngine));
    ASSERT_TRUE(f && d);
    EXPECT_STREQ(f->getTypeName(), "power_01");
    EXPECT_STREQ(d->getTypeName(), "power_01");
}

}  // namespace

// A preparation (how an edit of the circuit takes effect) rebuilds the three stages aside, with
// the chain lock free, and swaps them in; they play exactly as stages rebuilt in place do.
TYPED_TEST(Power01Test, PreparationRebuildsTheStagesAsideAndSwapsThemIn)
{
    using Module = typename TestFixture::Module;
    // Set before the probing source can run, since that source dereferences it.
    g_rebuildLock = this->engine.getChainLock();
    auto m = std::make_unique<Module>(&this->engine);
    m->setRandomSource(&drawWhileProbingTheLock);
    m->prepare();
    // Drops the entries of the first preparation, so that the three expected below come from the
    // second one alone.
    g_lockedAtRebuild.clear();
    // Kept only as addresses to compare, because these stages are replaced below.
    const void* before[3] = {m->stage(0), m->stage(1), m->stage(2)};
    m->preset().triodeStage.biasShiftHz = 3.0f;
    m->unprepare();
    m->prepare();
    // Three entries mean that each stage was rebuilt once, and false in each means that the lock
    // was free at that moment.
    EXPECT_EQ(g_lockedAtRebuild, std::vector<bool>(3, false)) << "a stage was rebuilt under the chain lock";
    // New stages are built while the old ones still exist, so their addresses must differ. Stages
    // rebuilt in place would keep them.
    for (int place = 0; place < 3; ++place) EXPECT_NE(static_cast<const void*>(m->stage(place)), before[place]) << place;

    auto inPlace = std::make_unique<Module>(&this->engine);
    inPlace->setRandomSource(&drawFixed);
    m->setRandomSource(&drawFixed);
    // Copies the whole block, including the edited bias shift, so both modules build from the same
    // settings.
    inPlace->preset() = m->preset();
    inPlace->prepare();
    // Prepared again so that its stages are drawn from drawFixed, like those of the other module.
    m->unprepare();
    m->prepare();
    inPlace->OnPrepare(inPlace->getProcessSpec());  // no stage built aside: rebuilt in place
    // Exact equality: both ways of rebuilding must leave the stages with the same coefficients and
    // in the same settled state.
    EXPECT_EQ(this->run(*m, 2000, 1), this->run(*inPlace, 2000, 1));
}
