#include "fx_gr8.h"

#include "II_tweakModuleDialog.h"
#include "oruModuleRegistry.h"

namespace {

struct BandDefault {
    float frequencyHz;
    float q;
    int32_t type;  // 1 peaking, 2 low shelf, 3 high shelf
};
constexpr BandDefault kBandDefaults[8] = {
    {115.0f, 0.5f, 2},  {250.0f, 0.5f, 1},  {500.0f, 0.7f, 1},  {700.0f, 1.0f, 1},
    {1000.0f, 0.5f, 1}, {1400.0f, 1.4f, 1}, {2800.0f, 0.33f, 1}, {6200.0f, 0.5f, 3},
};
constexpr float kBoostScales[8] = {1.0f, 0.5f, 0.5f, 0.5f, 0.3f, 0.3f, 0.5f, 1.0f};
constexpr float kCutScales[8] = {1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.5f, 0.5f, 1.0f};

}  // namespace

template <typename T, int n>
fx_gr8<T, n>::fx_gr8(II_miscNativeAccess* host) : oruEffectModule<T, n, fx_gr8_preset>(host)
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void fx_gr8<T, n>::writeDefaults(fx_gr8_preset& block)
{
    for (int k = 0; k < kBands; ++k) {
        orucFilterSettings& band = block.bands[k];
        band.frequencyHz = kBandDefaults[k].frequencyHz;
        band.bandGainDb = 0.0f;
        band.q = kBandDefaults[k].q;
        band.levelDb = 0.0f;
        band.type = kBandDefaults[k].type;
        block.boostScale[k] = kBoostScales[k];
        block.cutScale[k] = kCutScales[k];
    }
}

template <typename T, int n>
int fx_gr8<T, n>::bandOfDbId(int id)
{
    for (int k = 0; k < kBands; ++k)
        if (kDbIds[k] == id) return k;
    return -1;
}

template <typename T, int n>
int fx_gr8<T, n>::bandOfFrequencyId(int id)
{
    for (int k = 0; k < kBands; ++k)
        if (kFrequencyIds[k] == id) return k;
    return -1;
}

template <typename T, int n>
void fx_gr8<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("fx_gr8");
    const T rate = T(this->getSampleRate());
    for (int k = 0; k < kBands; ++k) {
        // The histories carry over a prepare, except one that a non-finite input poisoned.
        m_filters[k].clearNonFiniteHistory();
        m_filters[k].configure(rate, this->m_block.bands[k]);
    }
    for (int k = 0; k < kBands; ++k)
        this->setParameterFloat(kDbIds[k], this->m_block.bands[k].bandGainDb.get());
}

template <typename T, int n>
void fx_gr8<T, n>::OnClearSignalState()
{
    for (orucGenfilter<T, n>& filter : m_filters) filter.clearNonFiniteHistory();
}

template <typename T, int n>
bool fx_gr8<T, n>::OnSetParameter(int id, float f, int, bool)
{
    const int k = bandOfDbId(id);
    if (k < 0) return false;
    fx_gr8_preset& block = this->m_block;
    block.bands[k].bandGainDb = f;
    const float scale = f >= 0.0f ? block.boostScale[k].get() : block.cutScale[k].get();
    const float scaledDb = f * scale;  // in single precision in both engines
    m_filters[k].setBandGainDb(T(scaledDb));
    return true;
}

template <typename T, int n>
bool fx_gr8<T, n>::OnGetParameter(int id, float* f, int*, bool*)
{
    if (const int k = bandOfDbId(id); k >= 0) {
        *f = this->m_block.bands[k].bandGainDb.get();
        return true;
    }
    if (const int k = bandOfFrequencyId(id); k >= 0) {
        *f = this->m_block.bands[k].frequencyHz.get();
        return true;
    }
    return false;
}

template <typename T, int n>
void fx_gr8<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    for (int c = 0; c < std::min(channels, 2); ++c) {
        T* samples = buffers[c].samples();
        for (orucGenfilter<T, n>& filter : m_filters) {
            // The band's coefficients and history in locals for the block: the same step as
            // orucGenfilter::processSample, without a store of the history per sample.
            const T b0 = filter.m_B0, b1 = filter.m_B1, b2 = filter.m_B2, a1 = filter.m_A1, a2 = filter.m_A2;
            orucFilterHistory<T>& h = filter.m_history[c];
            T x1 = h.x1, x2 = h.x2, y1 = h.y1, y2 = h.y2;
            for (int i = 0; i < count; ++i) {
                const T x = samples[i];
                const T y = oruFlushDenormal(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                samples[i] = y;
            }
            h.x1 = x1;
            h.x2 = x2;
            h.y1 = y1;
            h.y2 = y2;
        }
    }
}

template <typename T, int n>
void fx_gr8<T, n>::setupFilterEditor(II_tweakModuleGenfilter* editor, int index)
{
    if (!editor || index < 0 || index >= kBands) return;
    editor->set(&this->m_block.bands[index], &m_filters[index], 1, kProbeFlags);
}

template <typename T, int n>
int fx_gr8<T, n>::cleanBlock(fx_gr8_preset& block)
{
    // A band's scales stay between muting its slider and four times its travel.
    int changed = orucCleanFilterSettings(block.bands, kBands);
    for (int k = 0; k < kBands; ++k) {
        const oruFieldRule rules[] = {
            oruFloatRule(offsetof(fx_gr8_preset, boostScale) + 4 * size_t(k), 0.0f, 4.0f, kBoostScales[k]),
            oruFloatRule(offsetof(fx_gr8_preset, cutScale) + 4 * size_t(k), 0.0f, 4.0f, kCutScales[k]),
        };
        changed += oruCleanFields(&block, rules);
    }
    return changed;
}

template class fx_gr8<float, 0>;
template class fx_gr8<double, 1>;

void fx_gr8_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("fx_gr8", fx_gr8, 1);
}
