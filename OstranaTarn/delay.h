#pragma once
// delay / delay2: a multi-tap echo with feedback ("Stomp boxes"). The input plus the feedback
// sample runs through a cascade of N one-second delay lines (N = getTapCount: 4 in delay, 2 in
// delay2), so tap k is that signal delayed by k x the delay time. Every delayed tap passes an
// echo stage (low-pass, a short sine-modulated delay, low-pass: orucVibrato, audio channel c on
// row c). The last tap, scaled by the feedback gain, is added to the next input sample. The
// direct tap and every delayed tap are weighted by their level, shaped by a low-pass and a
// high-pass and summed; the sum is mixed with the dry input. Only delay2 is registered.
//
// Parameters (stock ids): 141 mix (percent), 142 feedback (0..10, gain x 0.1), 144 depth
// (0..10), 190 delay time (ms, one sample .. one second), 191..194 tap levels (0..10, stored
// x 0.1; only the taps the module has), 197 tap tempo (a tap of the panel's button). A new mix
// or tap level glides in over the engine's smoother time.
//
// Threads: OnPrepare runs on the control side (GUI or host threads) under the engine's chain
// lock and allocates the lines and the echo stages. The parameter hooks follow the rule at
// orucModuleCore::OnSetParameter (they may run on the audio thread). process runs on the audio
// thread under the same lock and allocates nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oruCpuFeatures.h"
#include "oruNonFinite.h"
#include "II_tweakModuleDialog.h"
#include "oruEngineTypes.h"
#include "orucGenfilter.h"
#include "oruEffectModule.h"
#include "orucReverbBlocks.h"
#include "orucSmoother.h"
#include "orucVibrato.h"

// The module's stored block (460 bytes, little-endian; floats read cleaned).
struct delay_preset {
    oruParamFloat tapLevel[5];                //   0 linear; 0 the direct tap, 4 unused by both types
    oruParamFloat feedback;                   //  20 0..10
    oruParamFloat delayMs;                    //  24 ms, 1..1000
    orucFilterSettings firstFilter[5];        //  28 low-pass of each tap
    orucFilterSettings secondFilter[5];       // 208 high-pass of each tap
    oruParamFloat depth;                      // 388 0..10
    oruParamFloat mixPercent;                 // 392 0..100
    int32_t reserved[16];                     // 396 kept, never read
};
static_assert(sizeof(delay_preset) == 460);
static_assert(offsetof(delay_preset, firstFilter) == 28 && offsetof(delay_preset, secondFilter) == 208);
static_assert(offsetof(delay_preset, depth) == 388 && offsetof(delay_preset, reserved) == 396);

template <typename T, int n>
class delay : public oruEffectModule<T, n, delay_preset> {
public:
    static constexpr int kMaxTaps = 4;         // lines per channel and echo stages
    // What a change of a table row recomputes; a tap level's code is kTapLevel + its tap.
    enum Recompute : int { kMix, kFeedback, kDepth, kDelayTime, kTapLevel };
    // The taps' rows come last: a type with fewer taps answers the table without the ones it lacks.
    static constexpr orucParameterRow kParameters[] = {
        ORUC_FLOAT_ROW(delay_preset, mixPercent, oruStockId::DryWetMix, 0.0f, 100.0f, kMix, true),
        ORUC_FLOAT_ROW(delay_preset, feedback, oruStockId::Feedback, 0.0f, 10.0f, kFeedback, false),
        ORUC_FLOAT_ROW(delay_preset, depth, oruStockId::Depth, 0.0f, 10.0f, kDepth, false),
        ORUC_FLOAT_ROW(delay_preset, delayMs, oruStockId::Delay190, 1.0f, 1000.0f, kDelayTime, false),
        ORUC_SCALED_ROW(delay_preset, tapLevel[0], oruStockId::DirectTap, 0.0f, 10.0f, 0.1f, kTapLevel + 0, true),
        ORUC_SCALED_ROW(delay_preset, tapLevel[1], oruStockId::Tap1, 0.0f, 10.0f, 0.1f, kTapLevel + 1, true),
        ORUC_SCALED_ROW(delay_preset, tapLevel[2], oruStockId::Tap2, 0.0f, 10.0f, 0.1f, kTapLevel + 2, true),
        ORUC_SCALED_ROW(delay_preset, tapLevel[3], oruStockId::Tap3, 0.0f, 10.0f, 0.1f, kTapLevel + 3, true),
    };
    static constexpr int kRowsBeforeTaps = 4;
    // A milliseconds clock that never steps back with the wall clock (tests inject their own).
    using TapClock = int64_t (*)();
    static int64_t monotonicMilliseconds();

    explicit delay(II_miscNativeAccess* host);
    ~delay() override = default;

    const char* getTypeName() override { return "delay"; }
    int getCategory() override { return 5; }
    int getDefaultChannelMode() override { return 1; }
    // Taps after the direct one; the last is the feedback tap. Asked at every prepare.
    virtual int getTapCount() const { return 4; }
    // The rows of the levels of the first getTapCount() taps (the direct one included).
    std::span<const orucParameterRow> parameterTable() const override
    {
        const int taps = std::clamp(getTapCount(), 0, kMaxTaps);
        return std::span<const orucParameterRow>(kParameters).first(size_t(kRowsBeforeTaps + taps));
    }

    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    // process's loop, built once as written and once for AVX2 (no fused multiply-adds: the
    // same values either way); process picks by the processor.
    void processGeneric(orucSampleBuffer<T> buffers[2], int count, int channels);
    ORU_KERNEL_AVX2 void processAvx2(orucSampleBuffer<T> buffers[2], int count, int channels);
    __attribute__((always_inline)) inline void processRun(orucSampleBuffer<T> buffers[2], int count, int channels);

    // processRun takes each channel in runs of at most kRun samples; a run is shortened to the
    // lines' delay where that is kShortestPass samples or more.
    static constexpr int kRun = 128;
    static constexpr int kShortestPass = 16;
    // One run of one channel: the input (overwritten by the output at the end) and every tap's
    // signal, tap 0 the input plus the feedback, the last the scaled feedback.
    struct Run {
        T* x = nullptr;
        int length = 0;
        T tap[kMaxTaps + 1][kRun];
    };
    // Whether every line of channel c holds back at least the run (shortening the run to the
    // lines' delay where that leaves a pass of kShortestPass samples or more).
    __attribute__((always_inline)) inline bool holdsBack(Run& run, int c) const;
    // For a run the lines hold back: the lines' outputs into run.tap[1..], and run.tap[0..] into
    // the lines once the loop has run.
    __attribute__((always_inline)) inline void readLines(Run& run, int c);
    __attribute__((always_inline)) inline void writeLines(Run& run, int c);
    // The rest of the loop over such a run: the last tap's echo stage, the feedback and the input
    // plus feedback into run.tap.
    __attribute__((always_inline)) inline void feedbackPass(Run& run, int c);
    // The whole loop sample by sample (any delay): fills run.tap, moves the lines and the last
    // echo stage on.
    __attribute__((always_inline)) inline void loopSamples(Run& run, int c);
    // delay2's taps: every echo stage, level and filter of the run in two passes, the taps side
    // by side as the lanes of one vector, and the mix into run.x; with kWithFeedback it also
    // closes the loop over a run the lines hold back (feedbackPass's work), the last echo stage
    // a lane. With kChannels 2 it takes runs[0] and runs[1] (channels 0 and 1, the same length)
    // in the same pass, each channel four lanes of a vector twice as wide. Its filter steps leave
    // their flushes to the processor (process runs under oruDenormalsOffScope). lanesReady tells
    // whether the module can take this road.
    template <int kTaps, bool kWithFeedback, int kChannels>
    __attribute__((always_inline)) inline void laneRun(Run* runs, int c);
    // Both channels of a block on delay2's lanes, run by run.
    __attribute__((always_inline)) inline void pairRuns(orucSampleBuffer<T> buffers[2], int count);
    bool lanesReady() const
    {
        return m_taps == 2 && m_echo[0].m_length > 0 && m_echo[1].m_length > 0;
    }
    // Everything fed forward over a run: the other echo stages, the taps' levels and filters,
    // their sum and the wet/dry mix into run.x.
    __attribute__((always_inline)) inline void mixRun(Run& run, int c);
    // Taps first .. first + L - 1 over a run: each tap's level, first and second filter, the
    // results added to sum in tap order (tap 0 sets it).
    template <int L>
    __attribute__((always_inline)) inline void sumTaps(Run& run, int c, int first, T* sum);
    // The two filters of each tap with a level parameter, one stage per tap.
    void describeComponents(II_tweakModuleDialog* dialog) override;

    // Control side: the clock tap tempo reads.
    void setTapClock(TapClock clock) { m_clock = clock ? clock : &monotonicMilliseconds; }

protected:
    // The scope name of a derived type's preparation, traced inside delay's; none for delay.
    virtual const char* typePrepareScope() { return nullptr; }
    // The named defaults; tap entries only for the taps the type has (getTapCount).
    void writeDefaults(delay_preset& p) override;
    int cleanBlock(delay_preset& p) override;
    void applyParameter(const orucParameterRow& row, float value) override;
    // Tap tempo (197), a button: a set taps, a read answers pressed.
    bool OnSetOtherParameter(int id, float f, int i, bool b) override;
    bool OnGetOtherParameter(int id, float* f, int* i, bool* b) override;
    // Places the read index of every used line for the stored delay time.
    void applyDelayTime();
    void tapTempo();

    int m_taps = 0;                            // N, from getTapCount at prepare; 0 before
    orucDelayline<T, n> m_lines[2 * kMaxTaps]; // 0..3 channel 0, 4..7 channel 1
    orucVibrato<T, n> m_echo[kMaxTaps];        // echo stage of taps 1..4; m_restartTag = channels
    orucGenfilter<T, n> m_firstFilter[5];
    orucGenfilter<T, n> m_secondFilter[5];
    T m_feedbackGain = T(0);                   // feedback x 0.1
    T m_levels[5] = {};                        // cleaned tap levels (where the glides go)
    orucChannelSmoother<T> m_levelNow[5];      // the tap levels as applied, per sample
    T m_feedbackSample[2] = {};                // per channel, added to the next input
    T m_wet = T(0);
    T m_dry = T(1);
    orucChannelSmoother<T> m_wetNow;  // the wet gain as applied, per sample (the dry one is 1 - wet)
    TapClock m_clock = &monotonicMilliseconds;
    int64_t m_lastTapMs = 0;                   // time of the previous tap
    bool m_hasLastTap = false;                 // false after construction and every prepare
};

template <typename T, int n>
class delay2 : public delay<T, n> {
public:
    using delay<T, n>::delay;
    const char* getTypeName() override { return "delay2"; }
    int getTapCount() const override { return 2; }

protected:
    const char* typePrepareScope() override
    {
        return ORU_TEMPLATE_SCOPE_NAME("delay2", "OnPrepare");
    }
};

extern template class delay<float, 0>;
extern template class delay<double, 1>;
extern template class delay2<float, 0>;
extern template class delay2<double, 1>;

// Appends {"delay2", 5, float factory, double factory} to the registry.
void delay2_register(std::vector<MODULE_CORE_INFO>& cores);
