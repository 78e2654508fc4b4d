#pragma once
// power_01: a generic tube power amplifier ("Poweramps"). Per channel and sample: a compressor,
// a first triode ("Input stage"), the drive gain, a second triode ("Triode"), a push-pull output
// stage ("Output stage") whose current sags the power supply, a "Character" shelf, the output
// transformer, a second "Character" shelf and the output level. Two knobs: drive (stock id 23,
// 0..10) and output level (248, also 28; dB, -32..32). Every circuit value lives in the 992-byte
// preset block, where the circuit editors change it in place; edits apply at the next prepare.
// It runs at the rate the module core reports and does no resampling of its own.
//
// Threads: OnPrepare runs on the control side under the engine's chain lock (it re-enters it
// through setParameterFloat) and allocates the transformer and compressor tables. The three
// tube stages, the slow part, are rebuilt aside by OnPrepareAside without the lock, brought to
// rest there on half a second of silence, and swapped in by OnPrepare (rebuilt and settled in
// place only when the records or the rate changed in between). The parameter hooks follow the
// rule at orucModuleCore::OnSetParameter (they may run on the audio thread). process runs on
// the audio thread under the lock, allocation-free.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "II_tweakModuleDialog.h"
#include "oruEngineTypes.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "orucParameterTable.h"
#include "oruTableCore.h"
#include "oruCpuFeatures.h"
#include "orucPowerSupply.h"
#include "orucSimpleCompressor.h"
#include "orucSmoother.h"
#include "orucTransformer.h"
#include "orucTube3.h"

// The module's stored block (992 bytes, little-endian; floats read cleaned).
struct power_01_preset {
    oruParamFloat drive;                      //   0 stock id 23, 0..10
    oruParamFloat outputLevelDb;              //   4 stock ids 28 and 248, dB
    oruParamFloat reserved8;                  //   8 written 0, never read
    oruParamFloat reserved12;                 //  12 written 10, never read
    oruParamFloat reserved16;                 //  16 written 0, never read
    int32_t reserved20[17];                   //  20 zero
    orucTubeSettings inputStage;              //  88 "Input stage"
    orucTubeSettings triodeStage;             // 268 "Triode"
    orucTubeSettings outputStage;             // 448 "Output stage"
    orucCompressorSettings compressor;        // 628 both channels' compressors
    orucPowerSupplySettings powerSupply;      // 672
    orucTransformerSettings transformer;      // 752
    int32_t reserved776[13];                  // 776 zero
    orucFilterSettings characterPost;         // 828 "Character" after the transformer
    orucFilterSettings characterPre;          // 864 "Character" before the transformer
    int32_t reserved900[23];                  // 900 zero
};
static_assert(sizeof(power_01_preset) == 992);
static_assert(offsetof(power_01_preset, inputStage) == 88 && offsetof(power_01_preset, triodeStage) == 268);
static_assert(offsetof(power_01_preset, outputStage) == 448 && offsetof(power_01_preset, compressor) == 628);
static_assert(offsetof(power_01_preset, powerSupply) == 672 && offsetof(power_01_preset, transformer) == 752);
static_assert(offsetof(power_01_preset, characterPost) == 828 && offsetof(power_01_preset, characterPre) == 864);
static_assert(offsetof(power_01_preset, reserved900) == 900);

template <typename T, int n>
class power_01 : public oruTableCore<power_01<T, n>, T, n, power_01_preset> {
    using Core = oruTableCore<power_01<T, n>, T, n, power_01_preset>;
    friend Core;

public:
    using Tube = orucTube3<T, n>;
    // What a change recomputes: the drive moves the output gain too.
    enum Recompute { kDriveChange, kLevelChange };
    // The two knobs, both gliding: drive, and the output level under two ids.
    static constexpr orucParameterRow kParameters[] = {
        ORUC_FLOAT_ROW(power_01_preset, drive, oruStockId::PowerAmpDrive, 0.0f, 10.0f, kDriveChange, true),
        ORUC_FLOAT_ROW(power_01_preset, outputLevelDb, oruStockId::OutputLevel, -32.0f, 32.0f, kLevelChange, true),
        ORUC_FLOAT_ROW(power_01_preset, outputLevelDb, oruStockId::PowerampOutputLevel, -32.0f, 32.0f, kLevelChange,
                       true),
    };
    // Drive range the gain formula is defined on; outside it the logarithm has no finite value.
    static constexpr float kMaxDrive = 10.0f;
    // Highest output gain in the engine's dB (e^(760 / 8.656) is about 1.5e38, still finite).
    static constexpr float kMaxOutputGainDb = 760.0f;
    // Module time the stages are run on silence at a preparation to come to rest.
    static constexpr float kSettleSeconds = 0.5f;

    // Module core, a zeroed block, the primitives, then the defaults.
    explicit power_01(II_miscNativeAccess* host);
    ~power_01() override = default;

    const char* getTypeName() override { return "power_01"; }
    int getCategory() override { return 2; }
    int getDefaultChannelMode() override { return 1; }

    // With data: copies at most 992 bytes raw; a tube record that cannot be built is replaced
    // by the module's default for it (logged). Without: writes the listed defaults only.
    int setPresetData(const void* data, int size) override;
    void OnPrepareAside(const orucProcessSpec& spec) override;
    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;

    // The circuit items, stage by stage: the three tubes with the gain picture between the
    // first two, the two "Character" shelves, then the supply and the transformer.
    void describeComponents(II_tweakModuleDialog* dialog) override;

    power_01_preset& preset() { return m_preset; }
    T driveGain() const { return m_driveGain; }
    T outputGain() const { return m_outputGain; }

private:
    // The block's road, run through the entry the processor takes (oruCpuFeatures.h); kAvx:
    // the entry's build has 32-byte vectors in registers.
    template <bool kAvx>
    __attribute__((always_inline)) void runBlock(orucSampleBuffer<T> buffers[2], int count, int channels);
    // Two channels: the tube stages in the lanes of one register (orucTube3Pair.h), the output
    // stage too where it is a push-pull pair (kPushPullPair; its two inputs side by side in one
    // vector for floats, and for doubles where kAvx), sample by sample with the supply; the
    // shelves and the transformer after them over stretches of the block, also in lanes.
    template <bool kPushPullPair, bool kAvx>
    __attribute__((always_inline)) void stereoRun(T* a, T* b, int count);
    ORU_KERNEL_FMA void runBlockFma(orucSampleBuffer<T> b[2], int count, int m) { runBlock<true>(b, count, m); }
    ORU_KERNEL_GENERIC void runBlockGeneric(orucSampleBuffer<T> b[2], int count, int m) { runBlock<false>(b, count, m); }

protected:
    void loadDefaults();
    // Runs the three stages on silence at an empty supply, as a fresh module first meets them,
    // until their cathode feedback and coupling filters rest: the stage captures its idle level
    // on its first sample with the feedback at 0, and the feedback's climb to its resting value
    // would otherwise come out as a thump of some volts on the first notes (sharper at the double
    // engine's four-times rate, where it reached full scale). Control side; allocation-free.
    static void settleStages(Tube& input, Tube& triode, Tube& output, T driveGain, float rateHz);
    static T driveGainOf(float drive);
    // Replaces a tube record that cannot be built by the module's default for its place.
    void acceptTube(orucTubeSettings& record, int place);
    // The drive gain and the output gain from the block's drive and output level.
    void applyDrive();
    void applyOutputLevel();
    // The table's road (oruTableCore): a drive or level row just set.
    void applyParameter(const orucParameterRow& row, float value);

    power_01_preset m_preset;
    // The stages the audio runs (owned; OnPrepare may exchange one for its spare).
    std::unique_ptr<Tube> m_inputStage = std::make_unique<Tube>();
    std::unique_ptr<Tube> m_triodeStage = std::make_unique<Tube>();
    std::unique_ptr<Tube> m_outputStage = std::make_unique<Tube>();
    // Built by OnPrepareAside from a copy of the records, for OnPrepare to swap in: the stage,
    // the record it was built from (supply factor written), that record as the build left it
    // (a repair included) and the rate.
    struct Spare {
        std::unique_ptr<Tube> stage;
        orucTubeSettings source{};
        orucTubeSettings record{};
        float rateHz = 0.0f;
        bool ready = false;
    };
    Spare m_spares[3];
    T m_driveGain = T(0);                     // between the two triodes; set by id 23 (where the glide goes)
    T m_outputGain = T(0);                    // linear; set by ids 28 / 248 (where the glide goes)
    orucChannelSmoother<T> m_driveGainNow;    // the drive gain as applied, per sample
    orucChannelSmoother<T> m_outputGainNow;   // the output gain as applied, per sample
    orucGenfilter<T, n> m_characterPost;
    orucGenfilter<T, n> m_characterPre;
    orucTransformer<T, n> m_transformer;
    orucPowerSupply<T, n> m_powerSupply;
    orucSimpleCompressor<T, n> m_compressor[2];  // one per channel
};

extern template class power_01<float, 0>;
extern template class power_01<double, 1>;

// Appends {"power_01", 2, float factory, double factory} to the registry.
void power_01_register(std::vector<MODULE_CORE_INFO>& cores);
