// The module conformance suite's cases, compiled once for both precisions (see
// oruModuleConformance.h for what they check).
#include "oruModuleConformance.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "oruRegisteredSuite.h"
#include "orucModuleCore.h"

// The suite in one precision: Case is oruPrecision<float, 0> or oruPrecision<double, 1>.
template <typename Case>
class oruModuleConformance : public ::testing::Test {
public:
    using Subject = oruConformanceSubject;
    using TestFixture = oruModuleConformance;
    using TypeParam = Case;
    // Must be filled in before make() runs: value-initialised it holds null pointers, and make()
    // calls registerType straight away.
    oruConformanceSubject m_subject{};
    static std::vector<oruSuiteCase<oruModuleConformance>> cases();

    void RunsAtEveryRateAndBlockSize();
    void AnyBlockSplitGivesTheSameOutput();
    void ProcessAllocatesNothing();
    void SilenceInGivesSilenceOut();
    void BadInputLeavesNoNaNOncePreparedAgain();
    void NonFiniteInputNeverSticksInTheEngine();
    void NonFiniteStateIsClearedInTheEngine();
    void HostileStoredWordsNeverPoisonTheSound();
    void PresetRoundTripsAndSettersReadBack();
    void ShortLongAndGarbagePresetsFallBack();

protected:
    using T = typename Case::Sample;
    // Selects the precision at compile time: 0 makes make() use the float creator, any other value
    // the double one.
    static constexpr int n = Case::n;
    using Module = orucModuleCore<T, n>;

    static constexpr int kMaxStreamBlock = 512;  // largest block the engine announces, stream frames

    // Lets a case leave early on a failed ASSERT and still have its module unprepared before it is
    // deleted.
    struct Deleter {
        void operator()(Module* module) const
        {
            module->unprepare();
            delete module;
        }
    };
    using ModulePtr = std::unique_ptr<Module, Deleter>;

    // A new module of the type at `streamRate`, prepared for `maxStreamBlock` frames.
    ModulePtr make(float streamRate = 44100.0f, int maxStreamBlock = kMaxStreamBlock)
    {
        // The engine is configured before the module exists, because the module is created against
        // it and prepared from its settings. A case that calls make() twice shares this one
        // engine, so both modules see the latest rate and block size.
        engine.setStreamRate(streamRate);
        engine.setMaxBlockSize(maxStreamBlock);
        std::vector<MODULE_CORE_INFO> cores;
        // The registration function may append several types, so the wanted one is picked by name
        // from a list local to this call.
        m_subject.registerType(cores);
        Module* module = nullptr;
        for (const MODULE_CORE_INFO& info : cores) {
            if (info.sName != m_subject.typeName) continue;
            // The branch for the other precision is discarded at compile time, so `module` is only
            // assigned from the creator matching Module.
            if constexpr (n == 0) module = info.pCreateFloat(&engine);
            else module = info.pCreateDouble(&engine);
        }
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
        // return a pointer. Callers therefore check the result themselves before using it.
        EXPECT_NE(module, nullptr) << "no module type " << m_subject.typeName;
        if (!module) return ModulePtr();
        module->resetChannelMode();
        module->prepare();
        return ModulePtr(module);
    }
    // The limit in the module's own frames, which can exceed the stream block when the engine runs
    // modules at a multiple of the stream rate. Cases size their buffers and blocks from this
    // value, not from kMaxStreamBlock.
    int maxFrames(Module& module) { return module.getProcessSpec().maxBlockFrames; }

    // A deterministic guitar-like test signal: two partials and a little noise, peak < 0.5.
    static std::vector<T> signal(int frames, int channel)
    {
        std::vector<T> out(static_cast<size_t>(frames));
        // The seed and the phase of the second partial both depend on the channel, so a module
        // that swaps or mixes up its channels does not get identical inputs.
        unsigned seed = 12345u + 7u * static_cast<unsigned>(channel);
        for (int i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed divided by 2^24 lie in [0, 1), so the noise stays within
            // ±0.01 and the whole signal within 0.3 + 0.15 + 0.01 = 0.46.
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
            out[static_cast<size_t>(i)] =
                static_cast<T>(0.3 * std::sin(0.031 * i) + 0.15 * std::sin(0.173 * i + channel) + noise);
        }
        return out;
    }

    // Runs `input` (two channels) through the module in blocks of the given sizes (cycled).
    void run(Module& module, std::vector<T> (&channels)[2], const std::vector<int>& blocks)
    {
        // The output replaces the input in `channels`, so a caller needing the input again must
        // keep a copy. Both channels must have the same length, and sizeBuffers() must already
        // have made room for the largest block, as nothing here grows the buffers.
        const int frames = static_cast<int>(channels[0].size());
        for (int start = 0, b = 0; start < frames; ++b) {
            // The last block is cut to what remains: 100 frames with sizes {7, 64} run as 7, 64, 7
            // and 22. Sizes must be positive, or `start` would not advance.
            const int count = std::min(blocks[static_cast<size_t>(b) % blocks.size()], frames - start);
            for (int c = 0; c < 2; ++c)
                std::memcpy(m_buffers[c].samples(), channels[c].data() + start, sizeof(T) * static_cast<size_t>(count));
            module.process(m_buffers, count, channelsOf(module));
            for (int c = 0; c < 2; ++c)
                std::memcpy(channels[c].data() + start, m_buffers[c].samples(), sizeof(T) * static_cast<size_t>(count));
            start += count;
        }
    }
    // Channel mode 1 means one processed channel; every other mode counts as two.
    static int channelsOf(Module& module) { return module.getChannelMode() == 1 ? 1 : 2; }
    void sizeBuffers(int frames)
    {
        for (orucSampleBuffer<T>& buffer : m_buffers) buffer.grow(frames);
    }
    static bool allFinite(const std::vector<T>& samples)
    {
        for (T s : samples)
            if (!std::isfinite(static_cast<double>(s))) return false;
        return true;
    }
    // The module's preset data (the part after the 44-byte header).
    static std::vector<unsigned char> presetData(Module& module)
    {
        // The size includes the header, which is stripped so that comparisons cover only the
        // module's own data. getPreset hands over an array that the caller must free, hence the
        // unique_ptr.
        const int size = module.getPresetSize(ORUC_PRESET_FORMAT_11);
        std::unique_ptr<unsigned char[]> block(module.getPreset(ORUC_PRESET_FORMAT_11));
        return std::vector<unsigned char>(block.get() + ORUC_PRESET_HEADER_11, block.get() + size);
    }
    // Every stock id the module answers as a float parameter.
    static std::vector<int> floatParameters(Module& module)
    {
        // Found by probing: an id counts when getParameterFloat accepts it. The enable switch is
        // left out so that cases writing to every listed id do not turn the module off.
        std::vector<int> ids;
        for (int id = 0; id < 512; ++id) {
            float value = 0.0f;
            if (id != oruCode(oruStockId::EnableOrDisableModule) && module.getParameterFloat(id, &value)) ids.push_back(id);
        }
        return ids;
    }

    // Modules are created with a pointer to this engine. As a fixture member it outlives the
    // ModulePtr locals of the cases.
    oruTestEngine<T, n> engine;
    // Scratch space shared by run() and the cases that call process directly; its contents are
    // overwritten with each block's output.
    orucSampleBuffer<T> m_buffers[2];
};


// One module per rate goes through all block sizes without being prepared again, so its state also
// carries over from one block size to the next.
template <typename Prec>
void oruModuleConformance<Prec>::RunsAtEveryRateAndBlockSize()
{
    using T = typename TestFixture::T;
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        auto module = this->make(rate);
        ASSERT_TRUE(module);
        EXPECT_FLOAT_EQ(module->getSampleRate(), rate * TypeParam::kRateFactor);
        const int largest = this->maxFrames(*module);
        this->sizeBuffers(largest);
        for (int block : {1, 7, 64, largest}) {
            // Built anew for each block size because run() overwrites it. Three times the largest
            // block gives several full blocks even at that size.
            std::vector<T> channels[2] = {this->signal(3 * largest, 0), this->signal(3 * largest, 1)};
            this->run(*module, channels, {block});
            EXPECT_TRUE(this->allFinite(channels[0]) && this->allFinite(channels[1]))
                << "rate " << rate << ", block " << block;
        }
    }
}

// Two modules in the same starting state get the same signal, one in the largest blocks and one in
// an uneven mix. A module that updates its state once per block instead of by frame count gives
// different samples here.
template <typename Prec>
void oruModuleConformance<Prec>::AnyBlockSplitGivesTheSameOutput()
{
    using T = typename TestFixture::T;
    auto whole = this->make();
    auto split = this->make();
    ASSERT_TRUE(whole && split);
    const int largest = this->maxFrames(*whole);
    this->sizeBuffers(largest);
    // The extra 13 frames make the plain run end in a partial block as well, as long as the
    // largest block is longer than that.
    const int frames = 4 * largest + 13;
    std::vector<T> a[2] = {this->signal(frames, 0), this->signal(frames, 1)};
    std::vector<T> b[2] = {a[0], a[1]};
    this->run(*whole, a, {largest});
    // One cycle covers 2 * largest + 74 frames, so the pattern starts over at a new position. With
    // largest = 512 the 2061 frames take one cycle of 1098, then 1, 7, 64, 512 and 3, and a final
    // block cut from 511 to 376.
    this->run(*split, b, {1, 7, 64, largest, 3, largest - 1});
    // The comparison is exact, with no tolerance, and stops at the first differing sample so that
    // one early divergence does not print thousands of failures.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(a[c][static_cast<size_t>(i)], b[c][static_cast<size_t>(i)]) << "channel " << c << ", sample " << i;
}

// Proves first that the counter works, then counts over many process calls of varying length.
// Without the first part, a counter that was not linked in properly would let the case pass with
// zero.
template <typename Prec>
void oruModuleConformance<Prec>::ProcessAllocatesNothing()
{
    using T = typename TestFixture::T;
    {
        oruScopedAllocationCount probe;  // the counter sees allocations at all
        // The volatile pointer keeps the compiler from removing the new and delete pair, which it
        // may otherwise do. Only the allocation counts, not the release, hence the expected 1.
        void* volatile block = ::operator new(8);
        ::operator delete(block);
        ASSERT_EQ(probe.allocations(), 1);
        // Plain malloc is tested only where the counter can see it; the count adds up within the
        // scope, so it goes from 1 to 2.
        if (oruScopedAllocationCount::countsMalloc()) {
            void* volatile raw = std::malloc(8);
            std::free(raw);
            ASSERT_EQ(probe.allocations(), 2);
        }
    }
    auto module = this->make();
    ASSERT_TRUE(module);
    // Everything the test itself allocates has to come before `count` is constructed. That is also
    // why the loop copies by hand: a call to run() with a braced block list would build a vector
    // inside the counted scope.
    const int largest = this->maxFrames(*module);
    this->sizeBuffers(largest);
    std::vector<T> channels[2] = {this->signal(largest, 0), this->signal(largest, 1)};
    oruScopedAllocationCount count;
    for (int block = 0; block < 400; ++block) {
        // Walks through lengths from 1 to `largest` in a scattered order: with largest = 512,
        // blocks 0, 1, 13 and 14 have 1, 38, 482 and 7 frames.
        const int frames = 1 + (block * 37) % largest;
        // The input is copied in again for each block because process has overwritten the buffers.
        std::memcpy(this->m_buffers[0].samples(), channels[0].data(), sizeof(T) * static_cast<size_t>(frames));
        std::memcpy(this->m_buffers[1].samples(), channels[1].data(), sizeof(T) * static_cast<size_t>(frames));
        module->process(this->m_buffers, frames, this->channelsOf(*module));
    }
    EXPECT_EQ(count.allocations(), 0);
}

template <typename Prec>
void oruModuleConformance<Prec>::SilenceInGivesSilenceOut()
{
    using T = typename TestFixture::T;
    auto module = this->make();
    ASSERT_TRUE(module);
    const int largest = this->maxFrames(*module);
    this->sizeBuffers(largest);
    std::vector<T> channels[2] = {std::vector<T>(8 * largest, T(0)), std::vector<T>(8 * largest, T(0))};
    this->run(*module, channels, {64, largest});
    // A floor of 0 demands exact zeros. A NaN fails as well, since it compares false with every
    // bound.
    const double floor = this->m_subject.noiseFloor;
    // Only the channels the module was asked to process are checked.
    for (int c = 0; c < this->channelsOf(*module); ++c)
        for (T s : channels[c]) ASSERT_LE(std::fabs(static_cast<double>(s)), floor);
}

// The output during the bad input is not judged; only what follows the unprepare and prepare must
// be finite. The bad values come one after another without a reset between them, so their effects
// may pile up.
template <typename Prec>
void oruModuleConformance<Prec>::BadInputLeavesNoNaNOncePreparedAgain()
{
    using T = typename TestFixture::T;
    auto module = this->make();
    ASSERT_TRUE(module);
    const int largest = this->maxFrames(*module);
    this->sizeBuffers(largest);
    // 1e30 is finite in both precisions, but its square overflows a float to infinity, so it
    // reaches arithmetic that a plain check for NaN or infinity on the input would miss.
    for (T bad : {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                  -std::numeric_limits<T>::infinity(), T(1e30)}) {
        std::vector<T> channels[2] = {std::vector<T>(largest, bad), std::vector<T>(largest, bad)};
        this->run(*module, channels, {largest});
    }
    // This pair is the point at which the module has to drop whatever signal state the bad blocks
    // left.
    module->unprepare();
    module->prepare();
    std::vector<T> channels[2] = {this->signal(4 * largest, 0), this->signal(4 * largest, 1)};
    this->run(*module, channels, {largest});
    EXPECT_TRUE(this->allFinite(channels[0]));
    EXPECT_TRUE(this->allFinite(channels[1]));
}

// Through the engine's block entry: one NaN, one infinity or a block of NaN among a signal
// leaves every block after it finite and sounding, and is counted for the log.
template <typename Prec>
void oruModuleConformance<Prec>::NonFiniteInputNeverSticksInTheEngine()
{
    // The values are floats in both precisions, because the engine's block entry takes float
    // streams whatever the module's sample type.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float snan = std::numeric_limits<float>::signaling_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The listed samples are written to both channels, which is why the expected count below is
    // twice the list's size.
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> bad;  // {frame in the bad block, value}
    };
    constexpr int kBlock = 64;
    std::vector<Case> cases = {{"one NaN", {{17, nan}}},
                               {"one signalling NaN", {{0, snan}}},
                               {"one +inf", {{40, inf}}},
                               {"one -inf", {{63, -inf}}},
                               {"a block of NaN", {}}};
    // Fills the last row, so the block of NaN has to stay at the end of the table.
    for (int i = 0; i < kBlock; ++i) cases.back().bad.push_back({i, nan});
    for (const Case& c : cases) {
        auto module = this->make(44100.0f, kBlock);
        ASSERT_TRUE(module);
        // The chain holds a plain pointer and the ModulePtr keeps ownership, so the chain must be
        // emptied before the module goes out of scope.
        this->engine.getModuleChain().assign(1, module.get());
        ASSERT_TRUE(this->engine.prepareProcessing());
        constexpr int kBlocks = 40, kBadBlock = 20;
        std::vector<float> in[2], out[2];
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<typename TestFixture::T> s = this->signal(kBlocks * kBlock, ch);
            in[ch].assign(s.begin(), s.end());
            out[ch].assign(s.size(), 0.0f);
            // Bad block 20 starts at frame 20 * 64 = 1280, so the NaN at frame 17 of the block
            // lands at stream frame 1297.
            for (const auto& [frame, value] : c.bad) in[ch][size_t(kBadBlock * kBlock + frame)] = value;
        }
        ASSERT_EQ(this->engine.getNonFiniteInputSamples(), 0);
        double energyBefore = 0.0, energyAfter = 0.0;
        for (int b = 0; b < kBlocks; ++b) {
            float* ins[2] = {in[0].data() + b * kBlock, in[1].data() + b * kBlock};
            float* outs[2] = {out[0].data() + b * kBlock, out[1].data() + b * kBlock};
            this->engine.processPlanar(ins, outs, kBlock);
            // Output up to and including the bad block is only summed, not checked; the finite
            // requirement starts with the block after it.
            if (b <= kBadBlock) {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i) energyBefore += std::fabs(double(outs[ch][i]));
                continue;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i) {
                    ASSERT_TRUE(std::isfinite(outs[ch][i])) << c.name << ": block " << b << ", channel " << ch;
                    energyAfter += std::fabs(double(outs[ch][i]));
                }
        }
        // One bad frame gives 2 and the block of NaN gives 2 * 64 = 128. This must be read before
        // OnStopStream, which resets the count along with logging it.
        EXPECT_EQ(this->engine.getNonFiniteInputSamples(), int64_t(2 * c.bad.size())) << c.name;
        {
            // Logged off the audio thread, here when the stream stops.
            oruLogCapture log;
            this->engine.OnStopStream();
            const std::string row = std::to_string(2 * c.bad.size()) +
                                    " non-finite input samples (NaN or infinite) were played as silence";
            bool logged = false;
            for (const oruLogCapture::Row& r : log.rows())
                logged = logged || (r.level == ORU_LOG_ERROR && r.text.find(row) != std::string::npos);
            EXPECT_TRUE(logged) << c.name;
            EXPECT_EQ(this->engine.getNonFiniteInputSamples(), 0) << c.name;
        }
        // A module that was silent before the bad block owes no sound after it, and a sum spoiled
        // by the bad block says nothing. The test asks only for more than zero because all 2560
        // frames fall within the engine's 20 000-frame start ramp, so levels before and after are
        // not comparable.
        if (std::isfinite(energyBefore) && energyBefore > 0.0) {
            EXPECT_GT(energyAfter, 0.0) << c.name << ": silent for good";
        }
        // Processing is shut down and the chain emptied before the end of this pass deletes the
        // module.
        this->engine.unprepareProcessing();
        this->engine.getModuleChain().clear();
    }
}

// A module whose state went non-finite (poisoned here by a block of NaN given to it directly,
// past the entry's scrub, as a numerical runaway would) is caught by the engine at the end of
// its block: that block plays as silence, the module forgets its state and fades in again, and
// the sound comes back. One clearing is enough; it allocates nothing; it is logged off the
// audio thread.
template <typename Prec>
void oruModuleConformance<Prec>::NonFiniteStateIsClearedInTheEngine()
{
    // The engine's output ramp after a start takes 20 000 frames: the blocks measured lie past it.
    constexpr int kBlock = 256, kBlocks = 200, kPoisonBlock = 120, kMeasured = 20;
    auto module = this->make(44100.0f, kBlock);
    ASSERT_TRUE(module);
    this->engine.getModuleChain().assign(1, module.get());
    ASSERT_TRUE(this->engine.prepareProcessing());
    const int largest = this->maxFrames(*module);
    this->sizeBuffers(largest);
    std::vector<float> in[2], out[2];
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<typename TestFixture::T> s = this->signal(kBlocks * kBlock, ch);
        in[ch].assign(s.begin(), s.end());
        out[ch].assign(s.size(), 0.0f);
    }
    double before = 0.0, after = 0.0;
    int64_t allocations = 0;
    for (int b = 0; b < kBlocks; ++b) {
        if (b == kPoisonBlock) {
            // Uses the fixture's buffers, not the engine's, so the NaN reaches the engine only
            // through the module's state. The output of this call is thrown away.
            for (orucSampleBuffer<typename TestFixture::T>& buffer : this->m_buffers)
                for (int i = 0; i < largest; ++i)
                    buffer.samples()[i] = std::numeric_limits<typename TestFixture::T>::quiet_NaN();
            module->process(this->m_buffers, largest, this->channelsOf(*module));
        }
        float* ins[2] = {in[0].data() + b * kBlock, in[1].data() + b * kBlock};
        float* outs[2] = {out[0].data() + b * kBlock, out[1].data() + b * kBlock};
        {
            // Only the engine's call is counted, including the block in which it clears the
            // module; the poisoning above stays outside.
            oruScopedAllocationCount count;
            this->engine.processPlanar(ins, outs, kBlock);
            allocations += count.allocations();
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i) {
                ASSERT_TRUE(std::isfinite(outs[ch][i])) << "block " << b << ", channel " << ch;
                // The window before is blocks 100 to 119, starting at frame 25 600 and so past the
                // ramp. The window after is blocks 180 to 199, leaving 60 blocks, or 15 360
                // frames, from the poisoning for the fade-in.
                if (b >= kPoisonBlock - kMeasured && b < kPoisonBlock) before += std::fabs(double(outs[ch][i]));
                if (b >= kBlocks - kMeasured) after += std::fabs(double(outs[ch][i]));
            }
    }
    EXPECT_EQ(allocations, 0);
    // Zero is a valid result: a module that keeps no signal state has nothing for the NaN to stay
    // in. The log is then not checked either.
    const int64_t cleared = this->engine.getNonFiniteModuleBlocks();
    EXPECT_LE(cleared, 1) << "clearing the module's signal state left it non-finite";
    // Both windows hold 20 blocks of the same steady signal, so their sums can be compared; a
    // quarter of the earlier level is enough.
    if (before > 0.0) {
        EXPECT_GT(after, 0.25 * before) << "the sound did not come back";
    }
    if (cleared > 0) {
        oruLogCapture log;
        this->engine.OnStopStream();
        bool logged = false;
        for (const oruLogCapture::Row& r : log.rows())
            logged = logged || (r.level == ORU_LOG_ERROR && r.text.find("went non-finite") != std::string::npos &&
                                r.text.find(std::string("(last: ") + this->m_subject.typeName + ")") !=
                                    std::string::npos);
        EXPECT_TRUE(logged);
        EXPECT_EQ(this->engine.getNonFiniteModuleBlocks(), 0);
    }
    this->engine.unprepareProcessing();
    this->engine.getModuleChain().clear();
}

// Moves each float parameter away from its present value, then carries the result to a new module
// through a preset and compares both the bytes and the parameters.
template <typename Prec>
void oruModuleConformance<Prec>::PresetRoundTripsAndSettersReadBack()
{
    auto source = this->make();
    ASSERT_TRUE(source);
    double longestLockUs = 0.0;
    for (int id : this->floatParameters(*source)) {
        float value = 0.0f;
        ASSERT_TRUE(source->getParameterFloat(id, &value));
        // Keeps a value from 0 to 1 in that range: 0 becomes 0.25 and 1 becomes 0.75, while 0.5
        // stays as it is.
        const float changed = value * 0.5f + 0.25f;
        const auto start = std::chrono::steady_clock::now();
        source->setParameterFloat(id, changed);  // holds the chain lock throughout
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        longestLockUs = std::max(longestLockUs, us);
        // The module may clamp or round what it is given, so `readBack` is not compared with
        // `changed`. What must hold is that a value read back survives being set: if 0.75 reads
        // back as 1, setting 1 must give 1 again.
        float readBack = 0.0f;
        ASSERT_TRUE(source->getParameterFloat(id, &readBack));
        source->setParameterFloat(id, readBack);
        float again = 0.0f;
        source->getParameterFloat(id, &again);
        EXPECT_EQ(again, readBack) << "stock id " << id << " does not keep what it reads back";
    }
    ::testing::Test::RecordProperty("max_setter_lock_us", std::to_string(longestLockUs));

    // Taken after the loop, so the preset carries the changed values and a load that did nothing
    // would show up against the new module's defaults.
    const int size = source->getPresetSize(ORUC_PRESET_FORMAT_11);
    std::unique_ptr<unsigned char[]> block(source->getPreset(ORUC_PRESET_FORMAT_11));
    auto copy = this->make();
    ASSERT_TRUE(copy);
    copy->setPreset(block.get(), size, ORUC_PRESET_FORMAT_11);
    EXPECT_EQ(this->presetData(*copy), this->presetData(*source));
    for (int id : this->floatParameters(*source)) {
        float a = 0.0f, b = 0.0f;
        source->getParameterFloat(id, &a);
        copy->getParameterFloat(id, &b);
        EXPECT_EQ(a, b) << "stock id " << id;
    }
}

template <typename Prec>
void oruModuleConformance<Prec>::ShortLongAndGarbagePresetsFallBack()
{
    using T = typename TestFixture::T;
    auto fresh = this->make();
    ASSERT_TRUE(fresh);
    // Read from an untouched module, as the reference for every fallback below. `bytes` is the
    // same default preset with its header.
    const std::vector<unsigned char> defaults = this->presetData(*fresh);
    const int size = fresh->getPresetSize(ORUC_PRESET_FORMAT_11);
    std::unique_ptr<unsigned char[]> block(fresh->getPreset(ORUC_PRESET_FORMAT_11));
    std::vector<unsigned char> bytes(block.get(), block.get() + size);

    auto module = this->make();
    ASSERT_TRUE(module);
    // The sizes are nothing at all, one byte short of a full header, a header without data, and
    // data missing its last byte.
    for (int shorter : {0, ORUC_PRESET_HEADER_11 - 1, ORUC_PRESET_HEADER_11, size - 1}) {
        // Moves the module off its defaults first, so that a load that is merely ignored does not
        // pass as a fallback.
        for (int id : this->floatParameters(*module)) module->setParameterFloat(id, 0.75f);
        module->setPreset(bytes.data(), std::max(0, shorter), ORUC_PRESET_FORMAT_11);
        EXPECT_EQ(this->presetData(*module), defaults) << "a block of " << shorter << " bytes";
    }
    std::vector<unsigned char> longer = bytes;
    // The real data comes first and is still the default preset, so the module must read that part
    // and disregard the 64 bytes appended.
    longer.resize(bytes.size() + 64, 0xAB);
    for (int id : this->floatParameters(*module)) module->setParameterFloat(id, 0.75f);
    module->setPreset(longer.data(), static_cast<int>(longer.size()), ORUC_PRESET_FORMAT_11);
    EXPECT_EQ(this->presetData(*module), defaults) << "a longer block";

    // Garbage of the right size: whatever the module keeps, it plays finite samples.
    unsigned seed = 99u;
    // The header stays intact, so the load is not turned down for a bad header before it gets to
    // the data. The fixed seed gives the same garbage in each run.
    for (size_t i = ORUC_PRESET_HEADER_11; i < bytes.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>(seed >> 16);
    }
    // Puts a NaN in every third 4-byte word, since random bytes seldom form one; the bound keeps
    // the copy inside the block.
    for (size_t i = ORUC_PRESET_HEADER_11; i + 4 <= bytes.size(); i += 12) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(&bytes[i], &nan, 4);
    }
    module->unprepare();
    module->setPreset(bytes.data(), size, ORUC_PRESET_FORMAT_11);
    module->prepare();
    const int largest = this->maxFrames(*module);
    this->sizeBuffers(largest);
    std::vector<T> channels[2] = {this->signal(2 * largest, 0), this->signal(2 * largest, 1)};
    this->run(*module, channels, {largest});
    EXPECT_TRUE(this->allFinite(channels[0]) && this->allFinite(channels[1]));
}

// Every 4-byte word of the stored block, one at a time, set to values a damaged or hostile
// file holds: once loaded and prepared the module plays finite samples, and loading what it
// kept again keeps it (cleaning is stable).
template <typename Prec>
void oruModuleConformance<Prec>::HostileStoredWordsNeverPoisonTheSound()
{
    using T = typename TestFixture::T;
    auto module = this->make(44100.0f, 64);
    ASSERT_TRUE(module);
    const int size = module->getPresetSize(ORUC_PRESET_FORMAT_11);
    std::unique_ptr<unsigned char[]> block(module->getPreset(ORUC_PRESET_FORMAT_11));
    const std::vector<unsigned char> original(block.get(), block.get() + size);
    // Copies the bits without converting the value, so one word can stand for a float or an
    // integer field.
    auto asWord = [](float f) {
        int32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    // As floats: huge, hugely negative, negative, tiny; as integers the same bits are large
    // positive and negative numbers, outside any set of kinds or counts.
    const int32_t hostile[] = {asWord(1e30f), asWord(-1e30f), asWord(-6200.0f), asWord(2e-5f)};
    const int frames = 64;
    this->sizeBuffers(this->maxFrames(*module));
    int poisoned = 0;
    // Steps through whole words only: with 10 data bytes it tests the words at 0 and 4 and leaves
    // the last two bytes alone.
    for (int offset = ORUC_PRESET_HEADER_11; offset + 4 <= size; offset += 4) {
        for (int32_t word : hostile) {
            // Starts from the unmodified preset each time, so a failure points to a single word.
            std::vector<unsigned char> bytes = original;
            std::memcpy(&bytes[size_t(offset)], &word, 4);
            module->unprepare();
            module->setPreset(bytes.data(), size, ORUC_PRESET_FORMAT_11);
            module->prepare();
            std::vector<T> channels[2] = {this->signal(4 * frames, 0), this->signal(4 * frames, 1)};
            this->run(*module, channels, {frames});
            const bool finite = this->allFinite(channels[0]) && this->allFinite(channels[1]);
            // The counter goes up only on a bad result, thanks to the short circuit. Messages stop
            // after 20, but counting goes on, so the final check reports the full number.
            if (!finite && ++poisoned <= 20)
                ADD_FAILURE() << "word at block offset " << offset - ORUC_PRESET_HEADER_11 << " = " << word
                              << " (as float " << [&] { float f; std::memcpy(&f, &word, 4); return f; }()
                              << ") gives non-finite output";
            const std::vector<unsigned char> kept = this->presetData(*module);
            // The kept data gets the original header back, as setPreset expects a whole block.
            // Passing `size` relies on the module's preset size not changing with its contents.
            std::vector<unsigned char> head(block.get(), block.get() + ORUC_PRESET_HEADER_11);
            head.insert(head.end(), kept.begin(), kept.end());
            module->setPreset(head.data(), size, ORUC_PRESET_FORMAT_11);
            EXPECT_EQ(this->presetData(*module), kept) << "cleaning is not stable at offset " << offset;
            // State that has gone non-finite would make the following words fail too, so the
            // original preset is loaded and the module prepared again.
            if (!finite) {
                // Start the next word from a clean module.
                module->setPreset(block.get(), size, ORUC_PRESET_FORMAT_11);
                module->unprepare();
                module->prepare();
            }
        }
    }
    EXPECT_EQ(poisoned, 0);
}

// Each row ties a test name to its method by hand, so a new case needs a declaration in the class
// and a row here.
template <typename Prec>
std::vector<oruSuiteCase<oruModuleConformance<Prec>>> oruModuleConformance<Prec>::cases()
{
    using F = oruModuleConformance;
    return {
        {"RunsAtEveryRateAndBlockSize", &F::RunsAtEveryRateAndBlockSize, __LINE__},
        {"AnyBlockSplitGivesTheSameOutput", &F::AnyBlockSplitGivesTheSameOutput, __LINE__},
        {"ProcessAllocatesNothing", &F::ProcessAllocatesNothing, __LINE__},
        {"SilenceInGivesSilenceOut", &F::SilenceInGivesSilenceOut, __LINE__},
        {"BadInputLeavesNoNaNOncePreparedAgain", &F::BadInputLeavesNoNaNOncePreparedAgain, __LINE__},
        {"NonFiniteInputNeverSticksInTheEngine", &F::NonFiniteInputNeverSticksInTheEngine, __LINE__},
        {"NonFiniteStateIsClearedInTheEngine", &F::NonFiniteStateIsClearedInTheEngine, __LINE__},
        {"HostileStoredWordsNeverPoisonTheSound", &F::HostileStoredWordsNeverPoisonTheSound, __LINE__},
        {"PresetRoundTripsAndSettersReadBack", &F::PresetRoundTripsAndSettersReadBack, __LINE__},
        {"ShortLongAndGarbagePresetsFallBack", &F::ShortLongAndGarbagePresetsFallBack, __LINE__},
    };
}

// The constant result lets ORU_MODULE_CONFORMANCE initialise a static bool with this call, so
// registration happens during static initialisation, before main runs.
bool oruRegisterModuleConformance(const char* prefix, const oruConformanceSubject& subject, const char* file)
{
    oruRegisterInBothPrecisions<oruModuleConformance>(prefix, "oruModuleConformance", subject, file);
    return true;
}
