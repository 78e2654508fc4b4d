// Every mappable parameter of a chain holding one module of every type, mapped to a MIDI
// controller and swept on the audio thread through the engine's own entries (OnMidiIn between
// blocks, as effProcessEvents hands the messages over, and processPlanar): the values reach
// the modules at the start of a block, and nothing there allocates or opens a file, first one
// parameter at a time (so that a finding names its id), then all of them in every block. Both
// engines. The cabinet's impulse switches are swept too: the audio thread records their reload,
// which the cabinet's loader thread reads and swaps in. Beside it, what keeps the costly setters out of the block: the wah's tables are
// rebuilt by the blocks that follow a knob, a share a block, and swapped in when complete; the
// overdrive's switch picks one of two tables built with the module; the compressor's curve and
// the phaser's sweep table and the cabinet's speaker tables are sampled by the blocks that
// follow a knob, a share a block, and swapped in when complete; the reverb's pre-delay changes length within the lines its
// preparation made. Speed is measured in the bench
// (bench_OstranaVstRealtime, BM_KnobSweep).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engineChunkHarness.h"
#include "oruAllocationCounter.h"
#include "oruPrecision.h"
#include "compressor_simple.h"
#include "convolver.h"
#include "fx_03.h"
#include "oruTestEngine.h"
#include "ped_screamer.h"
#include "reverb_2.h"
#include "wah.h"

namespace {

// The module's own ids, which the catalogue does not name.
constexpr int kGermanium = oruCode(ped_screamer<float, 0>::kGermaniumId);

constexpr int kFrames = 64;

// Controller numbers a map may use here: not bank select (0, 32), not the channel modes.
std::vector<unsigned char> sweepControllers()
{
    std::vector<unsigned char> numbers;
    for (int cc = 1; cc < 120; ++cc)
        if (cc != 32) numbers.push_back(static_cast<unsigned char>(cc));
    return numbers;
}

template <typename Fuzz>
class parameterSweep : public ::testing::Test {
protected:
    parameterSweep()
    {
        engineChunkUseOwnDataRoot();
        m_fuzz = std::make_unique<Fuzz>();
        auto& engine = m_fuzz->engine();
        const int types = static_cast<int>(engine.getModuleCoreList()->size());
        for (int i = 0; i < types; ++i) engine.insertModuleLast(i);
        EXPECT_EQ(engine.getModuleCount(), types);
        for (const orucParamMapEntry& entry : *engine.getParamMap()) m_pairs.push_back(entry);
        for (int c = 0; c < 2; ++c) m_in[c].assign(kFrames, 0.0f), m_out[c].assign(kFrames, 0.0f);
        // The stream runs, its fades are over and what a first block builds is built.
        for (int b = 0; b < 100; ++b) block(b);
    }

    std::string name(int module)
    {
        if (module < 0) return "chain";
        return m_fuzz->engine().getModuleChain()[size_t(module)]->getTypeName();
    }
    // One block of a tone; false when an output sample is not finite.
    bool block(int index)
    {
        for (int i = 0; i < kFrames; ++i)
            m_in[0][size_t(i)] = m_in[1][size_t(i)] = 0.3f * std::sin(0.07f * float(index * kFrames + i));
        float* inputs[2] = {m_in[0].data(), m_in[1].data()};
        float* outputs[2] = {m_out[0].data(), m_out[1].data()};
        m_fuzz->engine().processPlanar(inputs, outputs, kFrames);
        for (const std::vector<float>& channel : m_out)
            for (float x : channel)
                if (!std::isfinite(x)) return false;
        return true;
    }
    void map(const orucParamMapEntry& entry, int status, int data)
    {
        m_fuzz->engine().updateMappableParameter(entry.iModuleIndex, entry.iParameterId, status, data);
    }

    std::unique_ptr<Fuzz> m_fuzz;
    std::vector<orucParamMapEntry> m_pairs;  // every mappable pair of the chain
    std::vector<float> m_in[2], m_out[2];
};
using Engines = ::testing::Types<engineChunkFuzzEngine<float, 0>, engineChunkFuzzEngine<double, 1>>;
TYPED_TEST_SUITE(parameterSweep, Engines);

// One pair at a time, forty values each (a switch toggles with each), every value followed by
// a block; then every pair at once, each block taking a value for all of them.
TYPED_TEST(parameterSweep, EveryMappedParameterSweptOnTheAudioThreadAllocatesNothing)
{
    auto& engine = this->m_fuzz->engine();
    ASSERT_GT(this->m_pairs.size(), size_t(100));
    std::vector<std::string> findings;
    int blocks = 100;
    for (const orucParamMapEntry& entry : this->m_pairs) {
        this->map(entry, 0xB0, 20);
        const long allocations = oruAudioThreadScope::allocations(), opens = oruAudioThreadScope::opens();
        bool finite = true;
        {
            oruAudioThreadScope audio;
            for (int k = 0; k < 40; ++k) {
                engine.OnMidiIn(0xB0, 20, static_cast<unsigned char>((k * 37) % 128));
                finite = this->block(blocks++) && finite;
            }
        }
        this->map(entry, -1, -1);
        const long a = oruAudioThreadScope::allocations() - allocations, o = oruAudioThreadScope::opens() - opens;
        if (a != 0 || o != 0 || !finite)
            findings.push_back(this->name(entry.iModuleIndex) + " id " + std::to_string(entry.iParameterId) + ": " +
                               std::to_string(a) + " allocations, " + std::to_string(o) + " file opens" +
                               (finite ? "" : ", output not finite"));
    }
    std::string list;
    for (const std::string& f : findings) list += "\n  " + f;
    EXPECT_TRUE(findings.empty()) << "swept on the audio thread:" << list;

    // All at once: the controllers in turn (two pairs may share one), each block a burst.
    const std::vector<unsigned char> numbers = sweepControllers();
    for (size_t k = 0; k < this->m_pairs.size(); ++k) this->map(this->m_pairs[k], 0xB0, numbers[k % numbers.size()]);
    const long allocations = oruAudioThreadScope::allocations(), opens = oruAudioThreadScope::opens();
    int notFinite = 0;
    {
        oruAudioThreadScope audio;
        for (int step = 0; step < 200; ++step) {
            for (size_t k = 0; k < std::min(this->m_pairs.size(), numbers.size()); ++k)
                engine.OnMidiIn(0xB0, numbers[k], static_cast<unsigned char>((step * 29 + int(k) * 13) % 128));
            notFinite += this->block(blocks++) ? 0 : 1;
        }
    }
    EXPECT_EQ(oruAudioThreadScope::allocations() - allocations, 0);
    EXPECT_EQ(oruAudioThreadScope::opens() - opens, 0);
    EXPECT_EQ(notFinite, 0);
}

template <typename P>
class costlySetters : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    costlySetters()
    {
        for (orucSampleBuffer<T>& b : m_block) b.allocate(kFrames);
    }
    template <typename Module>
    std::unique_ptr<Module> prepared()
    {
        engine.setStreamRate(44100.0f / P::kRateFactor);
        auto m = std::make_unique<Module>(&engine);
        m->prepare();
        return m;
    }
    // One mono block of a constant through the module's process, on buffers made beforehand.
    void play(orucModuleCore<T, n>& m)
    {
        std::fill_n(m_block[0].samples(), kFrames, T(0.1));
        m.process(m_block, kFrames, 1);
    }
    // Blocks played while `pending()` holds (100 at most), each after `unchanged()` (which
    // checks that the old table still plays); answers how many, and that none allocated.
    template <typename Pending, typename Unchanged>
    int playWhile(orucModuleCore<T, n>& m, Pending pending, Unchanged unchanged)
    {
        const long allocations = oruScopedAllocationCount::total();
        int blocks = 0;
        for (; pending() && blocks < 100; ++blocks) {
            unchanged();
            play(m);
        }
        EXPECT_EQ(oruScopedAllocationCount::total() - allocations, 0);
        return blocks;
    }
    oruTestEngine<T, n> engine;
    orucSampleBuffer<T> m_block[2];
};
TYPED_TEST_SUITE(costlySetters, oruPrecisions);

// A corner, Q or type knob only starts the rebuild: the old tables play on until the blocks
// that follow have designed all 1000 entries (128 a 64-frame block: 8 blocks), and then the
// new tables are the ones a preparation builds for that setting.
TYPED_TEST(costlySetters, TheWahRebuildsItsTablesInTheBlocksAfterAKnob)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    auto m = this->template prepared<wah<T, n>>();
    auto reference = this->template prepared<wah<T, n>>();
    for (auto [id, value] : {std::pair{11, 400.0f}, {13, 7.0f}, {14, 2.0f}, {15, 3000.0f}, {17, 9.0f}}) {
        SCOPED_TRACE(id);
        const auto before = m->sweepEntry(999).b0;
        ASSERT_TRUE(id == 14 ? m->setParameterInt(id, int(value)) : m->setParameterFloat(id, value));
        ASSERT_TRUE(id == 14 ? reference->setParameterInt(id, int(value)) : reference->setParameterFloat(id, value));
        reference->buildSweepTables();
        EXPECT_TRUE(m->sweepBuildPending()) << "the setter built the tables itself";
        EXPECT_EQ(m->sweepEntry(999).b0, before);
        int blocks = 0;
        const long allocations = oruScopedAllocationCount::total();
        while (m->sweepBuildPending() && blocks < 100) {
            EXPECT_EQ(m->sweepEntry(999).b0, before) << "the tables changed before they were complete";
            this->play(*m);
            ++blocks;
        }
        EXPECT_EQ(oruScopedAllocationCount::total() - allocations, 0);
        EXPECT_EQ(blocks, 8);
        for (int k : {0, 500, 999}) {
            EXPECT_EQ(m->sweepEntry(k).b0, reference->sweepEntry(k).b0) << k;
            EXPECT_EQ(m->sweepEntry(k).a2, reference->sweepEntry(k).a2) << k;
            EXPECT_EQ(m->overtoneEntry(k).a1, reference->overtoneEntry(k).a1) << k;
        }
    }
    // A knob turned again while a rebuild runs starts it over from the newest setting.
    m->setParameterFloat(oruCode(oruStockId::Frequency1), 300.0f);
    this->play(*m);
    m->setParameterFloat(oruCode(oruStockId::Frequency1), 250.0f);
    reference->setParameterFloat(oruCode(oruStockId::Frequency1), 250.0f);
    reference->buildSweepTables();
    int blocks = 0;
    while (m->sweepBuildPending() && blocks < 100) this->play(*m), ++blocks;
    EXPECT_EQ(blocks, 8);
    EXPECT_EQ(m->sweepEntry(0).b0, reference->sweepEntry(0).b0);
}

// The germanium switch picks between two tables built with the module: a hundred clicks
// allocate nothing and only ever show those two.
TYPED_TEST(costlySetters, TheOverdriveSwitchPicksATableBuiltBefore)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    auto m = this->template prepared<ped_screamer<T, n>>();
    const auto* silicon = &m->diode();
    ASSERT_TRUE(m->setParameterBool(kGermanium, true));
    const auto* germanium = &m->diode();
    EXPECT_NE(silicon, germanium);
    EXPECT_NEAR(double(germanium->knee), 0.07, 1e-6);
    const long allocations = oruScopedAllocationCount::total();
    for (int click = 0; click < 100; ++click) {
        const bool on = click % 2 == 0;
        m->setParameterBool(kGermanium, on);
        EXPECT_EQ(&m->diode(), on ? germanium : silicon);
        this->play(*m);
    }
    EXPECT_EQ(oruScopedAllocationCount::total() - allocations, 0);
}

// The compressor's compression and threshold knobs only start sampling the new curve: the old
// curve plays on in both channels until the blocks that follow have sampled all 2048 points
// (256 a 64-frame block: 8 blocks), and then both channels hold the curve a fresh preparation
// builds for those settings, with its make-up gain; nothing allocates. A knob turned while a
// build runs starts it over from the newest values.
TYPED_TEST(costlySetters, TheCompressorSamplesItsCurveInTheBlocksAfterAKnob)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    auto m = this->template prepared<compressor_simple<T, n>>();
    const T levels[] = {T(0), T(0.01), T(0.125), T(1), T(7.5), T(19.9)};
    struct Step {
        int id;
        float value;
    };
    for (const std::vector<Step>& knobs : {std::vector<Step>{{110, 8.0f}}, std::vector<Step>{{111, -30.0f}},
                                           std::vector<Step>{{110, 2.0f}, {111, -12.0f}}}) {
        SCOPED_TRACE(knobs.front().id);
        const T before = m->gainComputer(1).getGain(T(1));
        const long allocations = oruScopedAllocationCount::total();
        for (const Step& k : knobs) ASSERT_TRUE(m->setParameterFloat(k.id, k.value));
        EXPECT_EQ(oruScopedAllocationCount::total() - allocations, 0);
        EXPECT_TRUE(m->curveBuildPending()) << "the setter built the curve itself";
        const int blocks = this->playWhile(*m, [&] { return m->curveBuildPending(); }, [&] {
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(m->gainComputer(c).getGain(T(1)), before) << "the curve changed before it was complete";
        });
        EXPECT_EQ(blocks, 8);
        auto fresh = this->template prepared<compressor_simple<T, n>>();
        fresh->unprepare();
        fresh->block().settings = m->block().settings;
        fresh->prepare();
        for (T level : levels) {
            EXPECT_EQ(m->gainComputer(1).getGain(level), m->gainComputer(0).getGain(level)) << level;
            EXPECT_EQ(m->gainComputer(0).getGain(level), fresh->gainComputer(0).getGain(level)) << level;
        }
        EXPECT_EQ(m->makeUpGain(), fresh->makeUpGain());
    }
    m->setParameterFloat(oruCode(oruStockId::Threshold), -40.0f);
    this->play(*m);
    m->setParameterFloat(oruCode(oruStockId::Threshold), -6.0f);
    EXPECT_EQ(this->playWhile(*m, [&] { return m->curveBuildPending(); }, [] {}), 8);
    auto fresh = this->template prepared<compressor_simple<T, n>>();
    fresh->unprepare();
    fresh->block().settings = m->block().settings;
    fresh->prepare();
    EXPECT_EQ(m->gainComputer(0).getGain(T(0.5)), fresh->gainComputer(0).getGain(T(0.5)));
}

// The phaser's corners and sweep switch only start the coefficient rebuild: the old table and
// the old sweep shape play on until the blocks that follow have sampled all 1024 points (128 a
// 64-frame block: 8 blocks); then the table is the one a preparation builds for the settings,
// and the shape switches with it. Nothing allocates.
TYPED_TEST(costlySetters, ThePhaserRebuildsItsSweepInTheBlocksAfterAKnob)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    auto m = this->template prepared<fx_03<T, n>>();
    for (auto [id, value] : {std::pair{29, 300.0f}, {30, 700.0f}, {185, 0.0f}, {185, 1.0f}}) {
        SCOPED_TRACE(id);
        const T probe = T(1.0);
        const T before = m->phaser().coefficientAt(probe);
        const int shapeBefore = m->phaser().playingShape();
        const long allocations = oruScopedAllocationCount::total();
        ASSERT_TRUE(id == 185 ? m->setParameterBool(id, value != 0.0f) : m->setParameterFloat(id, value));
        EXPECT_EQ(oruScopedAllocationCount::total() - allocations, 0);
        EXPECT_TRUE(m->phaser().rebuildPending()) << "the setter built the table itself";
        const int blocks = this->playWhile(*m, [&] { return m->phaser().rebuildPending(); }, [&] {
            EXPECT_EQ(m->phaser().coefficientAt(probe), before) << "the table changed before it was complete";
            EXPECT_EQ(m->phaser().playingShape(), shapeBefore);
        });
        EXPECT_EQ(blocks, 8);
        auto fresh = this->template prepared<fx_03<T, n>>();
        fresh->unprepare();
        fresh->preset() = m->preset();
        fresh->prepare();
        EXPECT_EQ(m->phaser().playingShape(), m->preset().phaser.shape.get());
        for (T phase : {T(0), T(0.5), T(3.0), T(6.0)})
            EXPECT_EQ(m->phaser().coefficientAt(phase), fresh->phaser().coefficientAt(phase)) << phase;
    }
}

// The cabinet's speaker stresses only start sampling the new speaker table: the old table plays
// on until the blocks that follow have sampled all 2048 points (256 a 64-frame block: 8
// blocks); both stresses turned in one block are sampled side by side. Then each table is the
// one a preparation builds for the stress, and nothing allocated.
TYPED_TEST(costlySetters, TheCabinetSamplesItsSpeakerTablesInTheBlocksAfterAStress)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    auto m = this->template prepared<convolver<T, n>>();
    for (const std::vector<std::pair<int, float>>& stresses :
         {std::vector<std::pair<int, float>>{{173, 6.0f}}, {{174, 9.0f}}, {{173, 0.5f}, {174, 3.0f}}}) {
        SCOPED_TRACE(stresses.front().first);
        const T beforeA = m->speaker().m_lutA.lookup(T(1), 0), beforeB = m->speaker().m_lutB.lookup(T(50), 0);
        const long allocations = oruScopedAllocationCount::total();
        for (auto [id, value] : stresses) ASSERT_TRUE(m->setParameterFloat(id, value));
        EXPECT_EQ(oruScopedAllocationCount::total() - allocations, 0);
        EXPECT_TRUE(m->speaker().stressPending()) << "the setter built the table itself";
        const int blocks = this->playWhile(*m, [&] { return m->speaker().stressPending(); }, [&] {
            EXPECT_EQ(m->speaker().m_lutA.lookup(T(1), 0), beforeA) << "a table changed before it was complete";
            EXPECT_EQ(m->speaker().m_lutB.lookup(T(50), 0), beforeB);
        });
        EXPECT_EQ(blocks, 8);
        auto fresh = this->template prepared<convolver<T, n>>();
        fresh->unprepare();
        fresh->preset().stressA = m->preset().stressA.get();
        fresh->preset().stressB = m->preset().stressB.get();
        fresh->prepare();
        for (int i : {0, 1, 700, 2047}) {
            EXPECT_EQ(m->speaker().m_lutA.rowData(0)[i], fresh->speaker().m_lutA.rowData(0)[i]) << i;
            EXPECT_EQ(m->speaker().m_lutB.rowData(0)[i], fresh->speaker().m_lutB.rowData(0)[i]) << i;
        }
        EXPECT_EQ(m->speaker().m_lutA.m_upperSlope, fresh->speaker().m_lutA.m_upperSlope);
    }
}

// A pre-delay change sets the lines' length within the storage the preparation made for the
// longest pre-delay: no allocation, the same storage, and the impulse arrives that late.
TYPED_TEST(costlySetters, TheReverbPreDelayChangesWithinItsLines)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    struct Probe : reverb_2<T, n> {
        using reverb_2<T, n>::reverb_2;
        using reverb_2<T, n>::m_preDelay;
    };
    auto m = this->template prepared<Probe>();
    const T* storage = m->m_preDelay[0].m_buffer.get();
    EXPECT_GE(m->m_preDelay[0].m_capacity, 44100);
    const long allocations = oruScopedAllocationCount::total();
    for (float ms : {10.0f, 1000.0f, 0.0f, 250.0f, 70.0f}) {
        ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::Delay), ms));
        EXPECT_EQ(m->m_preDelay[0].m_buffer.get(), storage);
        EXPECT_EQ(m->m_preDelay[1].m_length, int(44100.0f * ms * 0.001f)) << ms;
    }
    EXPECT_EQ(oruScopedAllocationCount::total() - allocations, 0);
    auto& line = m->m_preDelay[0];
    int arrival = -1;
    for (int i = 0; i < 4000 && arrival < 0; ++i)
        if (line.process(i == 0 ? T(1) : T(0)) != T(0)) arrival = i;
    EXPECT_EQ(arrival, 3087);
}

}  // namespace
