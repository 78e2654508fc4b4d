#pragma once
// chorus: the chorus stomp box ("Stomp boxes"). Each channel (orucChorus) mixes its input with a
// copy read from a short delay line at a position a 256-entry sine table (the LFO) sweeps back
// and forth; the delayed copy is fed back into the line inverted, and a colouring path of three
// biquads in series (low shelf, high shelf, low-pass by default) can be blended into it. The
// second channel's LFO leads the first by half a cycle times the stereo width.
//
// Knobs (stock ids): delay 140 (ms), mix 141 (percent; a change glides over the engine's
// smoother time), feedback 142, speed 143, depth 144,
// stereo width 145, filter colouring 146 (each 0..10). The line's length comes from the stored
// maximum delay (ms, no parameter), held to kMaxLineSeconds.
//
// Every per-sample operation runs in single precision in both instances; the double instance
// keeps its state in doubles and rounds values to single precision where they are used.
//
// Threads: OnPrepare allocates the delay lines on the control side under the engine's chain
// lock. The parameter hooks follow the rule at orucModuleCore::OnSetParameter (they may run on the
// audio thread) and never allocate. process runs on the audio thread under the same lock,
// allocation-free.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oruNonFinite.h"
#include "II_tweakModuleDialog.h"
#include "oruEngineTypes.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "oruEffectModule.h"
#include "orucReverbBlocks.h"
#include "orucSmoother.h"

// The module's stored block (384 bytes, little-endian; floats read cleaned).
struct chorus_preset {
    oruParamFloat speed;             //   0 id 143, 0..10
    oruParamFloat depth;             //   4 id 144, 0..10
    oruParamFloat feedback;          //   8 id 142, 0..10
    oruParamFloat delayMs;           //  12 id 140
    oruParamFloat maxDelayMs;        //  16 line length, no parameter
    oruParamFloat stereoWidth;       //  20 id 145, 0..10
    oruParamFloat mixPercent;        //  24 id 141
    oruParamFloat colouring;         //  28 id 146, 0..10
    orucFilterSettings colour[3];    //  32 "Filter coloring 1..3"
    int32_t reserved[61];            // 140 zero
};
static_assert(sizeof(chorus_preset) == 384);
static_assert(offsetof(chorus_preset, colour) == 32 && offsetof(chorus_preset, reserved) == 140);

// One channel of the chorus: delay line, LFO and colouring filters.
template <typename T, int n>
class orucChorus {
public:
    static constexpr int kLfoSize = 256;               // LFO table entries
    static constexpr float kMaxLineSeconds = 5.0f;     // longest line a stored block may ask for

    orucChorus() = default;
    virtual ~orucChorus() = default;
    orucChorus(const orucChorus&) = delete;
    orucChorus& operator=(const orucChorus&) = delete;

    // Control side: a fresh zeroed line for `maxDelayMs` (its magnitude, held to
    // kMaxLineSeconds). Without memory the channel passes its input through. Allocates.
    void allocateLine(float maxDelayMs);
    void setDelayMs(float ms) { m_delaySamples = ms * m_sampleRateHz / 1000.0f; }
    void setMix(float percent) { m_wet = percent * 0.5f * 0.01f; }
    void setFeedback(float v) { m_feedback = v * 0.95f * 0.1f; }
    void setSpeed(float v) { m_phaseStep = T(v * 0.0045f * 44100.0f / m_sampleRateHz); }
    void setDepth(float v);
    // Second channel only: moves the phase by the change of the width term.
    void setWidth(float v);
    void setColouring(float v) { m_colouring = v * 0.1f; }

    // Audio thread: one channel's block in place; the wet share per sample from `wet` (its
    // target is m_wet; the dry share is 1 - wet).
    void process(T* samples, int count, orucChannelSmoother<float>& wet);

    int m_wrap = 0;                              // samples of the line in use; 0 = pass-through
    int m_write = 0;                             // next entry written
    orucSampleBuffer<T> m_line;                  // the delay line
    float m_delaySamples = 0.0f;                 // base delay, samples
    float m_sampleRateHz = 44100.0f;             // taken at prepare
    orucZine<kLfoSize, T, n> m_lfo;              // delay excursion per phase, samples
    T m_phase = T(0);                            // LFO phase, table units 0..256
    T m_phaseStep = T(0);                        // table units per sample
    float m_wet = 0.5f;                          // 0..0.5, where the glide goes
    float m_feedback = 0.0f;                     // 0..0.95, fed back inverted
    float m_appliedWidth = 0.0f;                 // width term already in the phase, 0..1
    int m_index = 0;                             // channel 0 or 1
    float m_colouring = 0.0f;                    // share of the coloured path, 0..1
    orucGenfilter<T, n> m_colour[3];             // colouring biquads, in series

private:
    float colourStep(int k, float u);
};

template <typename T, int n>
class chorus : public oruEffectModule<T, n, chorus_preset> {
    using Base = oruEffectModule<T, n, chorus_preset>;

public:
    // What a change of a table row recomputes: the matching setter of both channels' chorus.
    enum Recompute : int { kDelay, kMix, kFeedback, kSpeed, kDepth, kWidth, kColouring };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_PARAMETER_ROW(chorus_preset, delayMs, Delay, 0.0f, 100.0f, kDelay, false),
        ORUC_PARAMETER_ROW(chorus_preset, mixPercent, DryWetMix, 0.0f, 100.0f, kMix, true),
        ORUC_PARAMETER_ROW(chorus_preset, feedback, Feedback, 0.0f, 10.0f, kFeedback, false),
        ORUC_PARAMETER_ROW(chorus_preset, speed, Speed, 0.0f, 10.0f, kSpeed, false),
        ORUC_PARAMETER_ROW(chorus_preset, depth, Depth, 0.0f, 10.0f, kDepth, false),
        ORUC_PARAMETER_ROW(chorus_preset, stereoWidth, StereoWidth, 0.0f, 10.0f, kWidth, false),
        ORUC_PARAMETER_ROW(chorus_preset, colouring, FilterColoring, 0.0f, 10.0f, kColouring, false),
    };

    explicit chorus(II_miscNativeAccess* host);
    ~chorus() override = default;

    const char* getTypeName() override { return "chorus"; }
    int getCategory() override { return 5; }
    int getDefaultChannelMode() override { return 1; }

    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    // The three colouring filters, bound to the block's records and the first channel.
    void describeComponents(II_tweakModuleDialog* dialog) override;

    chorus_preset& preset() { return this->m_block; }
    orucChorus<T, n>& channel(int c) { return m_channels[c]; }

protected:
    void writeDefaults(chorus_preset& p) override;
    int cleanBlock(chorus_preset& p) override;
    void applyParameter(const orucParameterRow& row, float value) override;

    using Base::m_block;
    orucChorus<T, n> m_channels[2];  // 0 left or mono, 1 right
    orucChannelSmoother<float> m_wetNow;  // the wet share as applied, per sample (both channels' m_wet)
};

extern template class orucChorus<float, 0>;
extern template class orucChorus<double, 1>;
extern template class chorus<float, 0>;
extern template class chorus<double, 1>;

// Appends {"chorus", 5, float factory, double factory} to the registry.
void chorus_register(std::vector<MODULE_CORE_INFO>& cores);
