#pragma once
// utl_levels: the level meter and output trim ("Tools"). Multiplies the signal by the output
// gain (stock id 28, dB on the engine's 8.656 scale; a new gain glides in over the engine's
// smoother time, 10 ms, so a step makes no click), keeps a falling level of each output
// channel (instant rise to a block's largest |y|, else 0.1 x block maximum + 0.9 x level once
// per block) and holds the largest signed input sample. Readings in dB: 129 left level, 130
// right level, 133 peak hold; any set of 131 clears the peak hold.
//
// Threads: OnPrepare on the control side under the engine's chain lock; the parameter hooks as
// orucModuleCore::OnSetParameter says (the audio thread too); process on the audio thread under
// the same lock. Nothing allocates.
#include <cstdint>
#include <vector>

#include "oruEffectModule.h"
#include "oruParam.h"
#include "orucSmoother.h"

// The stored block (68 bytes, little-endian).
struct utl_levels_preset {
    oruParamFloat outputLevelDb;  //  0 dB, read cleaned
    int32_t reserved[16];         //  4 zero from construction, never read
};
static_assert(sizeof(utl_levels_preset) == 68);

template <typename T, int n>
class utl_levels : public oruEffectModule<T, n, utl_levels_preset> {
public:
    // What a change of a table row recomputes.
    enum Recompute : int { kOutputGain };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_PARAMETER_ROW(utl_levels_preset, outputLevelDb, OutputLevel, -32.0f, 32.0f, kOutputGain, true),
    };
    // The module's own readouts and command (not catalogue parameters).
    static constexpr int kParamLeftLevel = 129;
    static constexpr int kParamRightLevel = 130;
    static constexpr int kParamPeakReset = 131;
    static constexpr int kParamPeakHold = 133;

    explicit utl_levels(II_miscNativeAccess* host);

    const char* getTypeName() override { return "utl_levels"; }
    int getCategory() override { return 6; }
    int getDefaultChannelMode() override { return 2; }

    void OnPrepare(const orucProcessSpec& spec) override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;

    T outputGain() const { return m_outputGain; }

protected:
    void writeDefaults(utl_levels_preset& block) override;
    int cleanBlock(utl_levels_preset& block) override;
    void applyParameter(const orucParameterRow& row, float value) override;
    bool OnSetOtherParameter(int id, float f, int i, bool b) override;
    bool OnGetOtherParameter(int id, float* f, int* i, bool* b) override;

private:
    T m_outputGain = T(1);           // linear gain of the output level (where the glide goes)
    orucSmoother<T> m_gainNow;       // the output gain as applied, per sample
    T m_channelLevel[2] = {};        // falling level of each output channel, linear
    T m_peakHold = T(0);             // largest signed input sample since the last reset
};

extern template class utl_levels<float, 0>;
extern template class utl_levels<double, 1>;

// Appends {"utl_levels", 6, float factory, double factory} to the registry.
void utl_levels_register(std::vector<MODULE_CORE_INFO>& cores);
