#pragma once
// fx_03: the phaser stomp box ("Stomp boxes"), a thin shell around orucPhaser: six all-pass
// stages swept by an LFO between two corners (sine mode) or an endlessly rising ramp sweep,
// feedback with an optional loop delay, a colouring shelf ("Color") and a dry/wet mix.
//
// Knobs (stock ids): 29 from / 30 to frequency (Hz), 31 LFO rate (Hz), 142 feedback, 144 depth,
// 145 stereo width (0..10 each), 163 colouring gain (dB), 185 sine (true) / ramp (false).
// Values are stored raw and handed to the phaser cleaned; the block's first 104 bytes are the
// phaser's settings.
//
// A change of 29, 30 or 185 rebuilds the phaser's coefficient table at a control rate: the
// blocks that follow sample kPointsPerFrame points a frame and at least kMinPointsPerBlock a
// block (a 64-frame block: 128 of the 1024, 8 blocks), and the finished table takes over at a
// block boundary together with the sweep shape it was built for; until then the old table and
// shape play. A preparation builds the tables at once.
//
// Threads: OnPrepare runs on the control side under the engine's chain lock and builds the
// phaser's tables (allocating). The parameter hooks follow the rule at
// orucModuleCore::OnSetParameter (they may run on the audio thread; 29, 30 and 185 only start
// the rebuild above). process runs on the audio thread under the same lock, allocation-free.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "II_tweakModuleDialog.h"
#include "oruEngineTypes.h"
#include "orucModuleCore.h"
#include "oruEffectModule.h"
#include "orucPhaser.h"

// The module's stored block (120 bytes, little-endian; floats read cleaned).
struct fx_03_preset {
    orucPhaserSettings phaser;   //   0 the phaser's settings; sweep mode at 28, colour gain at 40
    int32_t reserved[4];         // 104 zero
};
static_assert(sizeof(fx_03_preset) == 120);

template <typename T, int n>
class fx_03 : public oruEffectModule<T, n, fx_03_preset> {
    using Base = oruEffectModule<T, n, fx_03_preset>;

public:
    // The sweep shape switch, the module's own id (not a catalogue parameter): on = sine (shape 0),
    // off = ramp (shape 1).
    static constexpr oruStockId kSineId{185};
    // What a change of a table row recomputes: the matching setter of the phaser.
    enum Recompute : int { kFrom, kTo, kRate, kFeedback, kDepth, kWidth, kColourGain, kShape };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_FLOAT_ROW(fx_03_preset, phaser.fromHz, oruStockId::FromFrequency, 100.0f, 500.0f, kFrom, false),
        ORUC_FLOAT_ROW(fx_03_preset, phaser.toHz, oruStockId::ToFrequency, 200.0f, 2000.0f, kTo, false),
        ORUC_FLOAT_ROW(fx_03_preset, phaser.rateHz, oruStockId::LFORate, 0.0f, 10.0f, kRate, false),
        ORUC_FLOAT_ROW(fx_03_preset, phaser.feedback, oruStockId::Feedback, 0.0f, 10.0f, kFeedback, false),
        ORUC_FLOAT_ROW(fx_03_preset, phaser.depth, oruStockId::Depth, 0.0f, 10.0f, kDepth, false),
        ORUC_FLOAT_ROW(fx_03_preset, phaser.width, oruStockId::StereoWidth, 0.0f, 10.0f, kWidth, false),
        ORUC_FLOAT_ROW(fx_03_preset, phaser.colour.bandGainDb, oruStockId::FilterAmount, -16.0f, 16.0f, kColourGain,
                       false),
        ORUC_SWITCH_ROW(fx_03_preset, phaser.shape, kSineId, 0, 1, kShape),
    };
    static constexpr int kPointsPerFrame = 2;        // coefficient rebuild rate: points a frame of the block
    static constexpr int kMinPointsPerBlock = 128;   // and at least this many a block
    // Editor flags of the "Color" item: gain and level controls off, the gain shown as driven by
    // a controller (id 163).
    static constexpr int kColourItemFlags = 0x2000a;

    explicit fx_03(II_miscNativeAccess* host);
    ~fx_03() override = default;

    const char* getTypeName() override { return "fx_03"; }
    int getCategory() override { return 5; }

    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    void describeComponents(II_tweakModuleDialog* dialog) override;

    fx_03_preset& preset() { return this->m_block; }
    orucPhaser<T, n>& phaser() { return m_phaser; }

protected:
    orucPhaser<T, n> m_phaser;
    int m_previousChannels = 0;   // channel count of the last process call
    void writeDefaults(fx_03_preset& block) override;
    int cleanBlock(fx_03_preset& block) override;
    void applyParameter(const orucParameterRow& row, float value) override;

    using Base::m_block;
};

extern template class fx_03<float, 0>;
extern template class fx_03<double, 1>;

// Appends {"fx_03", 5, float factory, double factory} to the registry.
void fx_03_register(std::vector<MODULE_CORE_INFO>& cores);
