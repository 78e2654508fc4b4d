#pragma once
// reverb_2: the algorithmic stereo reverb ("Effects"). Each audio channel c runs through a
// pre-delay line into its own reverb channel (input low-pass, modulated delay, six parallel
// combs, three series all-passes; channel 1's taps spread by 20 samples at 44100 Hz), then
// through three character filters the user edits and a damping low-pass; the result is mixed
// with the untouched input.
//
// Parameters (stock ids, float): 24 reverb length (ms, 0..3000; the feedback of every tap),
// 162 amount (percent wet), 140 pre-delay (ms, 0..100), 144 modulation depth (0..10),
// 168 damping (0..10; corner 10000 - 950 x value Hz).
//
// Threads: OnPrepare and OnUnprepare run on the control side under the engine's chain lock;
// OnPrepare builds the channels' taps and the pre-delay lines (storage for the longest
// pre-delay). The parameter hooks follow the rule at orucModuleCore::OnSetParameter (they may
// run on the audio thread): a pre-delay change (140) only sets the lines' length within their
// storage. Inside a batch of a block's values a row only notes its value, and what it drives
// (the channels' retuning, the damping's design) is recomputed once as the batch closes
// (OnValueBatchEnd). process runs on the audio thread under the same lock and allocates nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oruCpuFeatures.h"
#include "II_tweakModuleDialog.h"
#include "oruEngineTypes.h"
#include "orucGenfilter.h"
#include "oruEffectModule.h"
#include "orucReverbBlocks.h"
#include "orucReverbchannel.h"
#include "orucSmoother.h"

// The module's stored block (160 bytes, little-endian; floats read cleaned).
struct orucReverbPreset {
    oruParamFloat lengthMs;                   //   0 stock id 24
    oruParamFloat amountPercent;              //   4 stock id 162
    oruParamFloat preDelayMs;                 //   8 stock id 140
    orucFilterSettings character[3];          //  12 "Character 1/2/3 control"
    oruParamFloat depth;                      // 120 stock id 144
    oruParamFloat damping;                    // 124 stock id 168
    int32_t reserved[8];                      // 128 kept, never read
};
static_assert(sizeof(orucReverbPreset) == 160);
static_assert(offsetof(orucReverbPreset, character) == 12 && offsetof(orucReverbPreset, depth) == 120);

template <typename T, int n>
class reverb_2 : public oruEffectModule<T, n, orucReverbPreset> {
public:
    // Longest pre-delay the lines are built for (ten times the knob's range); a stored value
    // beyond it, of either sign, is held there.
    static constexpr float kMaxPreDelayMs = 1000.0f;
    static constexpr float kModulationRateHz = 1.2f;

    explicit reverb_2(II_miscNativeAccess* host);
    ~reverb_2() override = default;

    const char* getTypeName() override { return "reverb_2"; }
    int getCategory() override { return 1; }

    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    // Frees the pre-delay lines; the channels keep their taps.
    void OnUnprepare() override;
    // What a change of a table row recomputes.
    enum Recompute : int { kFeedback, kPreDelay, kModulationDepth, kMix, kDamping };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_PARAMETER_ROW(orucReverbPreset, lengthMs, ReverbLength, 0.0f, 3000.0f, kFeedback, false),
        ORUC_PARAMETER_ROW(orucReverbPreset, preDelayMs, Delay, 0.0f, 100.0f, kPreDelay, false),
        ORUC_PARAMETER_ROW(orucReverbPreset, depth, Depth, 0.0f, 10.0f, kModulationDepth, false),
        ORUC_PARAMETER_ROW(orucReverbPreset, amountPercent, ReverbAmount, 0.0f, 100.0f, kMix, true),
        ORUC_PARAMETER_ROW(orucReverbPreset, damping, Threshold1, 0.0f, 10.0f, kDamping, false),
    };
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    // process's loop, built once as written and once for AVX2 (no fused multiply-adds: the
    // same values either way), each with every step inline; process picks by the processor.
    __attribute__((flatten)) void processGeneric(orucSampleBuffer<T> buffers[2], int count, int channels);
    ORU_KERNEL_AVX2 __attribute__((flatten)) void processAvx2(orucSampleBuffer<T> buffers[2], int count, int channels);
    __attribute__((always_inline)) inline void processRun(orucSampleBuffer<T> buffers[2], int count, int channels);
    // x[k] = x[k] x (1 - wet) + y[k] x wet over `count` samples, as the mix does with a wet
    // gain that no longer glides.
    __attribute__((always_inline)) static inline void mixSettled(T* x, const T* y, int count, T wet);
    // Both reverb channels built and their modulation stages sized: the pair road may run.
    bool channelsPairUp() const { return channelReady(0) && channelReady(1); }
    // Reverb channel c built and its modulation stage sized.
    bool channelReady(int c) const;
    // The two reverb channels over `count` (at most 64) samples in place (a channel 0, b
    // channel 1), the values each channel's processBlock gives, the filter steps of both side
    // by side.
    __attribute__((always_inline)) inline void reverbChannelPair(T* a, T* b, int count);
    // Every active comb of the first `channels` reverb channels holds its inputs back by at
    // least `count` samples.
    bool combsHoldBack(int count, int channels = 2) const;
    // Longest piece of a block whose comb outputs and all-passes go ahead of its input road.
    static constexpr int kChunk = 512;
    // The comb outputs and the all-passes of the first `channels` reverb channels over `count`
    // (at most kChunk, at most what the combs hold back) samples, into wet[c], each element over
    // the whole count in turn; no channel when 0. Its steps leave their flushes to the
    // processor: only under oruDenormalsOffScope, which process holds.
    __attribute__((always_inline)) inline void wetFirst(T (&wet)[2][kChunk], int count, int channels);
    // The rest of the reverb channels (reverbChannelPair for two, orucReverbchannel::processBlock
    // for one) and then the character and damping filters over `count` (at most 64) samples of
    // audio channels 0 … C − 1 in place, wet[c] the run's all-pass outputs from wetFirst: the
    // same values bit for bit, with the comb outputs taken before the comb inputs. Its steps
    // leave their flushes to the processor, as wetFirst's.
    template <int C>
    __attribute__((always_inline)) inline void wetAhead(T* const (&roads)[C], const T* const (&wet)[C], int count);
    // Two pictures of the taps, an arrow, then the three character filters.
    void describeComponents(II_tweakModuleDialog* dialog) override;
    // Index 0..2: the filter editor on that character filter; any other index does nothing.
    void setupFilterEditor(II_tweakModuleGenfilter* editor, int index) override;


protected:
    // The named defaults; reserved words and the character records' last words stay.
    void writeDefaults(orucReverbPreset& p) override;
    int cleanBlock(orucReverbPreset& p) override;
    void applyParameter(const orucParameterRow& row, float value) override;
    // What a row's value drives (recompute code, the field's value).
    void recompute(int code, float value);
    // The recomputes a batch of values noted, once each with the last value.
    void OnValueBatchEnd() override;
    orucBatchWork valueBatchWork() const override { return m_pendingRecomputes != 0 ? orucBatchWork::Waits : orucBatchWork::Done; }
    // Preparation: gives both pre-delay lines storage for the longest pre-delay at this rate
    // (kept while it suffices; allocation failure leaves none) and the stored value's length.
    void buildPreDelay();
    // The stored value's length within the lines' storage; allocates nothing (a knob's road).
    void setPreDelayLength();
    // The line length of a pre-delay of `ms`, held to kMaxPreDelayMs.
    int preDelaySamples(float ms);
    // Whether the pre-delay lines exist (from OnPrepare to OnUnprepare).
    bool hasPreDelay() const { return m_preDelay[0].m_buffer != nullptr; }

    orucDelayline<T, n> m_preDelay[2];                   // storage only while prepared
    orucReverbchannel<T, n> m_channels[2];
    orucGenfilter<T, n> m_character[3];                  // history per audio channel
    orucGenfilter<T, n> m_damping;
    T m_wet = T(0);
    T m_dry = T(1);
    orucChannelSmoother<T> m_wetNow;  // the wet gain as applied, per sample (the dry one is 1 - wet)
    // Noted inside a batch of values (chain lock): a bit per recompute code and its last value.
    uint32_t m_pendingRecomputes = 0;
    float m_pendingValues[kDamping + 1] = {};
};

extern template class reverb_2<float, 0>;
extern template class reverb_2<double, 1>;

// Appends {"reverb_2", 1, float factory, double factory} to the registry.
void reverb_2_register(std::vector<MODULE_CORE_INFO>& cores);
