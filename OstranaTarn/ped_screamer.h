#pragma once
// ped_screamer: the overdrive stomp box ("Stomp boxes"). Per channel and sample: an input gain,
// a 720 Hz first-order high-pass, a diode-pair clipper (orucDiode, kind 1 or germanium kind 2)
// whose output rides on the unamplified input, a 723 Hz first-order low-pass, a first-order tone
// shelf, a 190 Hz first-order bass shelf, a 450 Hz mid peak, then output level and dry/wet mix.
//
// Knobs (stock ids, stated in the table kParameters): gain 234/51 (0..10), tone 240/52 (0..10),
// output level 236/109 (dB), mix 241/141 (percent), bass 237 (0..10 control) / 12 (dB), mid 238
// (0..10) / 16 (dB), germanium switch 60. Values are stored raw and used cleaned; no range is
// enforced.
//
// Four guard words surround the preset block; the destructor checks them ("ctor").
//
// Both diode tables (silicon and germanium; neither depends on the rate) are built once, aside,
// as the module is made; the germanium switch (60) only picks one, so a click costs a pointer.
//
// Threads: the constructor allocates the two diode tables. OnPrepare runs on the control side
// under the engine's chain lock. The parameter hooks follow the rule at
// orucModuleCore::OnSetParameter (they may run on the audio thread) and allocate nothing; inside
// a batch of a block's values they only note what they invalidate, and each of those recomputes
// runs once as the batch closes (OnValueBatchEnd), whatever number of values moved it.
// process runs on the audio thread under the same lock, allocation-free.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oruCpuFeatures.h"
#include "oruEngineTypes.h"
#include "orucDiode.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "orucParameterTable.h"
#include "oruTableCore.h"
#include "orucSmoother.h"

// The module's stored block (92 bytes, little-endian; floats read cleaned).
struct ped_screamer_preset {
    oruParamFloat gain;           //  0 ids 234, 51; 0..10
    oruParamFloat tone;           //  4 ids 240, 52; 0..10
    oruParamFloat outputLevelDb;  //  8 ids 236, 109; dB
    oruParamBool germanium;       // 12 id 60
    oruParamFloat mixPercent;     // 16 ids 241, 141
    oruParamFloat bassDb;         // 20 id 12 (dB), 237 (0..10 control)
    oruParamFloat midDb;          // 24 id 16 (dB), 238 (0..10 control)
    int32_t reserved[16];         // 28 zero, never read
};
static_assert(sizeof(ped_screamer_preset) == 92);
static_assert(offsetof(ped_screamer_preset, mixPercent) == 16 && offsetof(ped_screamer_preset, reserved) == 28);

template <typename T, int n>
class ped_screamer : public oruTableCore<ped_screamer<T, n>, T, n, ped_screamer_preset> {
    using Core = oruTableCore<ped_screamer<T, n>, T, n, ped_screamer_preset>;
    friend Core;

public:
    // The module's own ids (not catalogue parameters): older names of gain, tone and level, and
    // the germanium switch.
    static constexpr oruStockId kGainAlias{51};
    static constexpr oruStockId kToneAlias{52};
    static constexpr oruStockId kGermaniumId{60};
    static constexpr oruStockId kLevelAlias{109};
    // What a change of a table row recomputes.
    enum Recompute : int { kGain, kTone, kLevel, kMix, kBass, kMid, kGermanium };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_FLOAT_ROW(ped_screamer_preset, gain, oruStockId::DistpedalGain, 0.0f, 10.0f, kGain, true),
        ORUC_FLOAT_ROW(ped_screamer_preset, gain, kGainAlias, 0.0f, 10.0f, kGain, true),
        ORUC_FLOAT_ROW(ped_screamer_preset, tone, oruStockId::DistpedalTone, 0.0f, 10.0f, kTone, false),
        ORUC_FLOAT_ROW(ped_screamer_preset, tone, kToneAlias, 0.0f, 10.0f, kTone, false),
        ORUC_FLOAT_ROW(ped_screamer_preset, outputLevelDb, oruStockId::DistpedalOutputVolume, -32.0f, 32.0f, kLevel,
                       true),
        ORUC_FLOAT_ROW(ped_screamer_preset, outputLevelDb, kLevelAlias, -32.0f, 32.0f, kLevel, true),
        ORUC_FLOAT_ROW(ped_screamer_preset, mixPercent, oruStockId::DistpedalMix, 0.0f, 100.0f, kMix, true),
        ORUC_FLOAT_ROW(ped_screamer_preset, mixPercent, oruStockId::DryWetMix, 0.0f, 100.0f, kMix, true),
        ORUC_FLOAT_ROW(ped_screamer_preset, bassDb, oruStockId::Db1, -24.0f, 24.0f, kBass, false),
        ORUC_FLOAT_ROW(ped_screamer_preset, midDb, oruStockId::Db2, -24.0f, 24.0f, kMid, false),
        ORUC_SWITCH_ROW(ped_screamer_preset, germanium, kGermaniumId, kOruSwitchOn, 0, kGermanium),
    };

    explicit ped_screamer(II_miscNativeAccess* host);
    // Checks the guard words before the members go.
    ~ped_screamer() override;

    const char* getTypeName() override { return "ped_screamer"; }
    int getCategory() override { return 5; }
    int getDefaultChannelMode() override { return 1; }

    int setPresetData(const void* data, int size) override;
    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    // process's loop, built once as written and once for AVX2 (no fused multiply-adds: the
    // same values either way); process picks by the processor.
    void processGeneric(orucSampleBuffer<T> buffers[2], int count, int channels);
    ORU_KERNEL_AVX2 void processAvx2(orucSampleBuffer<T> buffers[2], int count, int channels);
    __attribute__((always_inline)) inline void processRun(orucSampleBuffer<T> buffers[2], int count, int channels);
    // processRun's loop over L channels at once (1: channel 0; 2: both, as the lanes of one
    // vector), the same values as channel after channel.
    template <int L>
    __attribute__((always_inline)) inline void processLanes(orucSampleBuffer<T> buffers[2], int count);

    // Tone knob (0..10) -> shelf corner in Hz and gain in dB, from the taper of the tone pot.
    static void toneTaper(T tone, float* frequencyHz, float* gainDb);

    ped_screamer_preset& preset() { return m_preset; }
    T inputGain() const { return m_inputGain; }
    T outputGain() const { return m_outputGain; }
    T wetGain() const { return m_wetGain; }
    T dryGain() const { return m_dryGain; }
    const orucGenfilter<T, n>& toneShelf() const { return m_toneShelf; }
    const orucGenfilter<T, n>& bassShelf() const { return m_bassShelf; }
    const orucGenfilter<T, n>& midPeak() const { return m_midPeak; }
    // The diode table in use (the switch's pick of the two).
    const orucDiode<T, n>& diode() const { return *m_pDiode; }

protected:
    // Picks the table of the germanium switch's setting.
    void setupDiode();
    void applyOutputLevel(float levelDb);
    // Recomputes what a change of a row's field (recompute code) drives.
    void recompute(int code);
    // The table's road (oruTableCore) recomputes from a row just set, or notes it for the end
    // of the batch of values it came in.
    void applyParameter(const orucParameterRow& row, float /*value*/) { recomputeOrNote(row.recompute); }
    void recomputeOrNote(int code);
    // The recomputes a batch of values noted, once each, in the order of their codes.
    void OnValueBatchEnd() override;
    orucBatchWork valueBatchWork() const override { return m_pendingRecomputes != 0 ? orucBatchWork::Waits : orucBatchWork::Done; }
    // The input gain and its glide (the first half of the gain's recompute).
    void applyInputGain();
    // Beside the table: the bass and mid controls (237, 238: 0..10 for -8..+8 dB).
    bool setOtherParameter(int id, float f, int i, bool b);
    bool getOtherParameter(int id, float* f, int* i, bool* b);

    uint32_t m_guardCore = ORU_GUARD_BYTES;   // guard word 00
    orucGenfilter<T, n> m_inputHighPass;      // first-order section only
    orucGenfilter<T, n> m_clipLowPass;        // first-order section only
    orucGenfilter<T, n> m_toneShelf;          // high shelf, first-order section only
    T m_inputGain = T(0);                     // linear, (gain + 1) * 10
    T m_outputGain = T(0);                    // linear
    uint32_t m_guardBefore = ORU_GUARD_BYTES; // guard word 01
    ped_screamer_preset m_preset;
    uint32_t m_guardAfter = ORU_GUARD_BYTES;  // guard word 02
    orucDiode<T, n> m_diodes[2];              // [0] silicon (kind 1), [1] germanium (kind 2); built by the constructor
    const orucDiode<T, n>* m_pDiode = &m_diodes[0]; // the one the switch picks
    T m_wetGain = T(1);                       // mix / 100
    T m_dryGain = T(0);                       // 1 - wet
    orucGenfilter<T, n> m_bassShelf;          // low shelf, first-order section only
    orucGenfilter<T, n> m_midPeak;            // peaking biquad
    uint32_t m_guardEnd = ORU_GUARD_BYTES;    // guard word 03
    // The three gains as applied, per sample: each glides to the value above it.
    orucChannelSmoother<T> m_inputGainNow, m_outputGainNow, m_wetGainNow;
    uint32_t m_pendingRecomputes = 0;  // bit per recompute code, noted inside a batch of values (chain lock)
};

extern template class ped_screamer<float, 0>;
extern template class ped_screamer<double, 1>;

// Appends {"ped_screamer", 5, float factory, double factory} to the registry.
void ped_screamer_register(std::vector<MODULE_CORE_INFO>& cores);
