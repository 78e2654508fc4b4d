#pragma once
// fx_gr8: the eight-band graphic equaliser ("Effects"). Eight generic biquads in series, one
// per band record of the block. A band's slider value (dB, stock ids 12, 16, 65, 78, 84, 90,
// 96, 102) is stored as set and reaches its filter multiplied by the band's boost scale (for
// 0 dB and up) or cut scale (below 0 dB), so equal slider travel gives each band its own
// amount. A new band gain glides in over the engine's smoother time (10 ms): while it glides
// the band is designed at the design rate (kDesignRateHz) for the glide's value at the end of
// each segment, and its coefficients move in a straight line to that design sample by sample
// (stable all the way: the stable biquads form a convex set), so a block's designs stay few
// however many bands move; the last segment ends on the glide's last sample, and at rest the
// band's design is the one for the value set, to the bit.
// Frequency, Q, output level and type of a band are edited in the generic filter editor
// (setupFilterEditor), which writes the record and the filter in place.
//
// Threads: OnPrepare and setupFilterEditor on the control side under the engine's chain lock;
// the parameter hooks as orucModuleCore::OnSetParameter says (the audio thread too); process on
// the audio thread under the same lock. Nothing allocates after construction.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oruEffectModule.h"
#include "orucGenfilter.h"
#include "orucSmoother.h"

// The stored block (416 bytes, little-endian; floats read cleaned).
struct fx_gr8_preset {
    orucFilterSettings bands[8];   //   0 band 1 first; gain = the dB as set, before the scale
    oruParamFloat boostScale[8];   // 288 factor on a band's dB of 0 or more
    oruParamFloat cutScale[8];     // 320 factor on a band's dB below 0
    int32_t reserved[16];          // 352 zero from construction, never read
};
static_assert(sizeof(fx_gr8_preset) == 416);
static_assert(offsetof(fx_gr8_preset, boostScale) == 288 && offsetof(fx_gr8_preset, cutScale) == 320);

template <typename T, int n>
class fx_gr8 : public oruEffectModule<T, n, fx_gr8_preset> {
public:
    static constexpr int kBands = 8;
    // A band's dB (set and read); a change redesigns the band (recompute = the band's index),
    // gliding to the new gain.
    static constexpr orucParameterRow kParameters[] = {
        ORUC_FLOAT_ROW(fx_gr8_preset, bands[0].bandGainDb, oruStockId::Db1, -24.0f, 24.0f, 0, true),
        ORUC_FLOAT_ROW(fx_gr8_preset, bands[1].bandGainDb, oruStockId::Db2, -24.0f, 24.0f, 1, true),
        ORUC_FLOAT_ROW(fx_gr8_preset, bands[2].bandGainDb, oruStockId::Db3, -24.0f, 24.0f, 2, true),
        ORUC_FLOAT_ROW(fx_gr8_preset, bands[3].bandGainDb, oruStockId::Db4, -24.0f, 24.0f, 3, true),
        ORUC_FLOAT_ROW(fx_gr8_preset, bands[4].bandGainDb, oruStockId::Db5, -24.0f, 24.0f, 4, true),
        ORUC_FLOAT_ROW(fx_gr8_preset, bands[5].bandGainDb, oruStockId::Db6, -24.0f, 24.0f, 5, true),
        ORUC_FLOAT_ROW(fx_gr8_preset, bands[6].bandGainDb, oruStockId::Db7, -24.0f, 24.0f, 6, true),
        ORUC_FLOAT_ROW(fx_gr8_preset, bands[7].bandGainDb, oruStockId::Db8, -24.0f, 24.0f, 7, true),
    };
    // A band's frequency, read only.
    static constexpr oruStockId kFrequencyIds[kBands] = {
        oruStockId::Frequency1, oruStockId::Frequency2, oruStockId::Frequency3, oruStockId::Frequency4,
        oruStockId::Frequency5, oruStockId::Frequency6, oruStockId::Frequency7, oruStockId::Frequency8,
    };
    // Flags of the filter editor: the gain control is disabled and driven through a controller.
    static constexpr int kProbeFlags = 0x20002;
    // How often a gliding band is designed, per second of the module's rate (one design every
    // rate / kDesignRateHz samples, at least every sample): a 64-frame block at 48 kHz (or
    // its 256 samples at 192 kHz in the double engine) designs a gliding band 8 or 9 times.
    static constexpr double kDesignRateHz = 6000.0;

    explicit fx_gr8(II_miscNativeAccess* host);

    const char* getTypeName() override { return "fx_gr8"; }
    int getCategory() override { return 1; }
    int getDefaultChannelMode() override { return 2; }

    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    // Binds the generic filter editor to band `index` (0..7); any other index binds nothing.
    void setupFilterEditor(II_tweakModuleGenfilter* editor, int index) override;

    const orucGenfilter<T, n>& filter(int band) const { return m_filters[band]; }

protected:
    void writeDefaults(fx_gr8_preset& block) override;
    int cleanBlock(fx_gr8_preset& block) override;
    void applyParameter(const orucParameterRow& row, float value) override;
    bool OnGetOtherParameter(int id, float* f, int* i, bool* b) override;

private:
    // Audio thread: a block while some band's gain glides, sample by sample, each gliding
    // band's coefficients stepped along its segment.
    void processGliding(orucSampleBuffer<T> buffers[2], int count, int channels);
    // Audio thread: band k's next segment, from its coefficients as they stand to the design
    // for the glide's value at the segment's end; the band keeps its coefficients.
    void beginSegment(int k);
    // Audio thread: band k's coefficients one sample along its segment (its end, exactly, on
    // the last sample).
    void stepSegment(int k);

    // One band's straight line of coefficients (B0, B1, B2, A1, A2) while it glides.
    struct Segment {
        T end[5] = {};   // the design the segment ends on
        T step[5] = {};  // added per sample
        int left = 0;    // samples of the segment still to go; 0: the next gliding sample begins one
    };

    orucGenfilter<T, n> m_filters[kBands];  // band 1 first; flat until the first prepare
    orucSmoother<float> m_gainNow[kBands];  // the scaled dB each band glides along, per sample
    Segment m_segments[kBands];             // each band's segment while it glides
    int m_iDesignStep = 1;                  // samples between two designs of a gliding band
    bool m_bSounding = false;               // a block has run since the last prepare
};

extern template class fx_gr8<float, 0>;
extern template class fx_gr8<double, 1>;

// Appends {"fx_gr8", 1, float factory, double factory} to the registry.
void fx_gr8_register(std::vector<MODULE_CORE_INFO>& cores);
