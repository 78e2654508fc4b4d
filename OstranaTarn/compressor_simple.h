#pragma once
// compressor_simple: the compressor pedal ("Stomp boxes"). Each channel runs its own gain
// computer (orucSimpleCompressor): |x| limited to 20 is smoothed by a first-order detector
// (one time constant, 1000 / attack Hz), a 2048-entry table maps the detector level to a gain,
// and the sample is multiplied by that gain and by the make-up gain, which pins the overall
// gain at the reference level 0.125 (-18 dB on the engine's 8.656 scale) to the output level.
// Parameters: 110 compression knob 0..10 (stored x100, at least 1), 111 threshold dB, 262
// attack ms, 113 output level dB; 120 reads the first channel's gain reduction in dB.
//
// A change of the compression or the threshold (110, 111) samples the new curve aside at a
// control rate: the blocks that follow build kPointsPerFrame points a frame and at least
// kMinPointsPerBlock a block (a 64-frame block: 256 of the 2048, 8 blocks), and the finished
// table takes over in both channels at a block boundary, with the make-up gain that goes with
// it; until then the old curve plays. A newer value starts the build over. makeUpGain reports
// the newest curve's make-up at once (from the curve itself while its table is being built).
// A preparation builds the tables at once.
//
// Threads: OnPrepare builds the gain tables (allocating the first time) on the control side
// under the engine's chain lock. The parameter hooks follow the rule at
// orucModuleCore::OnSetParameter (they may run on the audio thread; 110 / 111 only start the
// build above, once for a whole batch of a block's values, as it closes). process runs on the audio thread under the same lock, allocation-free.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oruEffectModule.h"
#include "orucSimpleCompressor.h"
#include "orucSmoother.h"

// The stored block (80 bytes, little-endian; floats read cleaned). Its first 44 bytes are the
// settings record both gain computers are set up from.
struct compressor_simple_preset {
    orucCompressorSettings settings;  //  0 threshold dB, compression x100, attack ms, reserved
    oruParamFloat outputLevelDb;      // 44 dB
    int32_t reserved[8];              // 48 zero from construction, never read
};
static_assert(sizeof(compressor_simple_preset) == 80);
static_assert(offsetof(compressor_simple_preset, outputLevelDb) == 44);

template <typename T, int n>
class compressor_simple : public oruEffectModule<T, n, compressor_simple_preset> {
public:
    // What a change of a table row recomputes.
    enum Recompute : int { kCompression, kThreshold, kDetectorTime, kMakeUp };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_SCALED_ROW(compressor_simple_preset, settings.compression, oruStockId::Compression, 0.0f, 10.0f, 100.0f,
                        kCompression, false),
        ORUC_FLOAT_ROW(compressor_simple_preset, settings.thresholdDb, oruStockId::Threshold, -48.0f, 0.0f, kThreshold,
                       false),
        ORUC_FLOAT_ROW(compressor_simple_preset, settings.detectorTimeMs, oruStockId::AttackSpeedMs, 1.0f, 500.0f,
                       kDetectorTime, false),
        ORUC_FLOAT_ROW(compressor_simple_preset, outputLevelDb, oruStockId::OutputLevel113, -16.0f, 16.0f, kMakeUp,
                       true),
    };
    // The module's own readout (not a catalogue parameter): the first channel's gain reduction, dB.
    static constexpr int kGainReductionReadout = 120;
    // Level at which the overall gain equals the output level.
    static constexpr float kReferenceLevel = 0.125f;
    static constexpr int kPointsPerFrame = 4;        // curve build rate: points a frame of the block
    static constexpr int kMinPointsPerBlock = 256;   // and at least this many a block

    explicit compressor_simple(II_miscNativeAccess* host);

    const char* getTypeName() override { return "compressor_simple"; }
    int getCategory() override { return 5; }
    int getDefaultChannelMode() override { return 1; }

    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;

    T makeUpGain() const { return m_makeUpGain; }
    const orucSimpleCompressor<T, n>& gainComputer(int channel) const { return m_compressors[channel]; }
    // Whether a curve asked for by a knob is still being built.
    bool curveBuildPending() const { return m_curvePending; }

protected:
    void writeDefaults(compressor_simple_preset& block) override;
    int cleanBlock(compressor_simple_preset& block) override;
    void applyParameter(const orucParameterRow& row, float value) override;
    // The curve, the detector and the make-up a batch of values moved, from their last values.
    void OnValueBatchEnd() override;
    bool OnGetOtherParameter(int id, float* f, int* i, bool* b) override;

private:
    void setUpGainComputers(bool resetLevels);
    void updateMakeUpGain();
    void updateDetectorTime();
    // Starts sampling the block's curve aside (a prepared module only).
    void startCurveBuild();
    // Samples up to `points` more points of it; the last ones hand the table to both channels.
    void buildCurvePoints(int points);

    using Table = orucAutoLut<orucSimpleCompressor<T, n>::kPoints, 1, T, n>;
    T m_makeUpGain = T(1);                         // output gain / gain of the newest curve at the reference level
    orucChannelSmoother<T> m_makeUpGainNow;        // the make-up gain as applied, per sample
    orucSimpleCompressor<T, n> m_compressors[2];   // index = channel
    orucSimpleCompressor<T, n> m_design;           // the newest curve; its table is the one sampled aside
    typename Table::BuildProgress m_curveBuild;    // how far the aside table is
    bool m_curvePending = false;                   // a curve is being sampled aside
    // What a batch of values moved, recomputed as it closes (chain lock).
    bool m_bCurveChanged = false, m_bDetectorChanged = false, m_bMakeUpChanged = false;
};

extern template class compressor_simple<float, 0>;
extern template class compressor_simple<double, 1>;

// Appends {"compressor_simple", 5, float factory, double factory} to the registry.
void compressor_simple_register(std::vector<MODULE_CORE_INFO>& cores);
