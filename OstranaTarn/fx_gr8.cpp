/*
 * An equaliser whose band filters run in series on each channel, every band's gain being its
 * slider value times a separate scale for boost or cut. After a preparation, gains are set
 * directly until the first process call; from then on a change starts a glide in decibels. While a
 * band glides, process works sample by sample and moves the coefficients along short straight
 * segments between filter designs. With all gains at rest it runs each filter over the whole block
 * instead.
 */
#include "fx_gr8.h"

#include <algorithm>

#include "II_tweakModuleDialog.h"
#include "oruModuleRegistry.h"

namespace {

struct BandDefault {
    float frequencyHz;
    float q;
    int32_t type;  // 1 peaking, 2 low shelf, 3 high shelf
};
// Indexed by band, like the two scale tables below: shelves at both ends and peaking filters
// between them.
constexpr BandDefault kBandDefaults[8] = {
    {115.0f, 0.5f, 2},  {250.0f, 0.5f, 1},  {500.0f, 0.7f, 1},  {700.0f, 1.0f, 1},
    {1000.0f, 0.5f, 1}, {1400.0f, 1.4f, 1}, {2800.0f, 0.33f, 1}, {6200.0f, 0.5f, 3},
};
// With these defaults a slider at +10 in the sixth band gives 10 x 0.3 = 3 dB, while -10 gives -10
// x 1.5 = -15 dB.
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
void fx_gr8<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("fx_gr8");
    const T rate = T(this->getSampleRate());
    m_bSounding = false;  // the module fades in after a preparation: the gains stand at once
    for (orucSmoother<float>& glide : m_gainNow) glide.setRate(double(rate));
    // The longest segment in samples, rounded down but at least one.
    m_iDesignStep = std::max(1, int(double(rate) / kDesignRateHz));
    // A segment left from before holds steps towards coefficients of the earlier preparation, so
    // it is dropped.
    for (Segment& segment : m_segments) segment.left = 0;
    for (int k = 0; k < kBands; ++k) {
        // The histories carry over a prepare, except one that a non-finite input poisoned.
        m_filters[k].clearNonFiniteHistory();
        m_filters[k].configure(rate, this->m_block.bands[k]);
    }
    // Comes after configure and with m_bSounding false, so that applyParameter puts each scaled
    // gain in place without a glide.
    for (const orucParameterRow& row : kParameters)
        this->setParameterFloat(oruCode(row.id), orucParameterField(this->m_block, row).get());
}

template <typename T, int n>
void fx_gr8<T, n>::OnClearSignalState()
{
    for (orucGenfilter<T, n>& filter : m_filters) filter.clearNonFiniteHistory();
}

// The row's recompute code is the band index. A value of 0 takes the boost scale, which makes no
// difference since either product is 0.
template <typename T, int n>
void fx_gr8<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    const int k = row.recompute;
    if (k < 0 || k >= kBands) return;
    const fx_gr8_preset& block = this->m_block;
    const float scale = value >= 0.0f ? block.boostScale[k].get() : block.cutScale[k].get();
    const float scaledDb = value * scale;  // in single precision in both engines
    if (m_bSounding) {
        m_gainNow[k].setTarget(scaledDb);  // the block glides there
        // The running segment aims at the old target; with left at 0, processGliding designs a new
        // one at the next gliding sample.
        m_segments[k].left = 0;            // from the coefficients where they stand
        return;
    }
    m_gainNow[k].jumpTo(scaledDb);
    m_filters[k].setBandGainDb(T(scaledDb));
}

// Answers the bands' frequencies for reading; for any other id it returns false and leaves *f
// untouched.
template <typename T, int n>
bool fx_gr8<T, n>::OnGetOtherParameter(int id, float* f, int*, bool*)
{
    for (int k = 0; k < kBands; ++k) {
        if (oruCode(kFrequencyIds[k]) != id) continue;
        *f = this->m_block.bands[k].frequencyHz.get();
        return true;
    }
    return false;
}

// Plans the next stretch of a band's glide. It runs a copy of the smoother ahead, so the real one
// stays at the current sample and is advanced by processGliding. With a design step of 32 and 10
// samples of glide left, the segment is 10 long.
template <typename T, int n>
void fx_gr8<T, n>::beginSegment(int k)
{
    // The design at the segment's end: the glide `length` samples on (its last sample at most).
    orucSmoother<float> ahead = m_gainNow[k];
    float db = ahead.value();
    int length = 0;
    // The body runs at least once, so length is never 0 when the steps are divided by it.
    do {
        db = ahead.next();
        ++length;
    } while (length < m_iDesignStep && ahead.isGliding());
    orucGenfilter<T, n>& filter = m_filters[k];
    // Saved first because setBandGainDb overwrites the filter's coefficients with the design for
    // the segment's end.
    const T from[5] = {filter.m_B0, filter.m_B1, filter.m_B2, filter.m_A1, filter.m_A2};
    filter.setBandGainDb(T(db));
    Segment& segment = m_segments[k];
    const T to[5] = {filter.m_B0, filter.m_B1, filter.m_B2, filter.m_A1, filter.m_A2};
    for (int j = 0; j < 5; ++j) {
        segment.end[j] = to[j];
        // A coefficient going from 1.0 to 1.32 over 32 samples moves 0.01 a sample. The stable
        // (a1, a2) pairs of a second-order filter form a triangle, so each point on the line
        // between two stable designs is stable too.
        segment.step[j] = (to[j] - from[j]) / T(length);
    }
    segment.left = length;
    // Puts the starting coefficients back, so the sound continues from where it stood instead of
    // jumping to the end design.
    filter.m_B0 = from[0];
    filter.m_B1 = from[1];
    filter.m_B2 = from[2];
    filter.m_A1 = from[3];
    filter.m_A2 = from[4];
}

// Needs left above 0, which processGliding ensures by beginning a segment first. The last step
// copies the design rather than adding, so rounding errors of the additions do not remain.
template <typename T, int n>
void fx_gr8<T, n>::stepSegment(int k)
{
    orucGenfilter<T, n>& filter = m_filters[k];
    Segment& segment = m_segments[k];
    T* const coefficients[5] = {&filter.m_B0, &filter.m_B1, &filter.m_B2, &filter.m_A1, &filter.m_A2};
    if (--segment.left == 0) {
        for (int j = 0; j < 5; ++j) *coefficients[j] = segment.end[j];  // the design itself, to the bit
        return;
    }
    for (int j = 0; j < 5; ++j) *coefficients[j] += segment.step[j];
}

template <typename T, int n>
void fx_gr8<T, n>::processGliding(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    const int channelCount = std::clamp(channels, 0, 2);
    // Samples form the outer loop so that the coefficients move once per sample and both channels
    // hear the same ones.
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < kBands; ++k) {
            if (!m_gainNow[k].isGliding()) continue;
            if (m_segments[k].left == 0) beginSegment(k);
            // The smoother and the segment advance together, which keeps the real glide level with
            // the copy that beginSegment ran ahead.
            m_gainNow[k].next();
            stepSegment(k);
        }
        for (int c = 0; c < channelCount; ++c) {
            T y = buffers[c].samples()[i];
            for (orucGenfilter<T, n>& filter : m_filters) y = filter.processSample(y, c);
            buffers[c].samples()[i] = y;
        }
    }
}

template <typename T, int n>
void fx_gr8<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    m_bSounding = true;
    // One gliding band sends the whole block down the slower path, even if its glide ends partway
    // through.
    for (const orucSmoother<float>& glide : m_gainNow) {
        if (!glide.isGliding()) continue;
        processGliding(buffers, count, channels);
        return;
    }
    // The coefficients stand still here, so running one filter over the full block before the next
    // gives the same chain as going sample by sample.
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
            // Stored back for the next block, and for processGliding, whose processSample calls
            // continue from the filter's own history.
            h.x1 = x1;
            h.x2 = x2;
            h.y1 = y1;
            h.y2 = y2;
        }
    }
}

// The editor receives pointers to this module's own settings and live filter, so they are valid
// only as long as the module exists.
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
    // Rules are built per band because the default differs with k; each scale is a 4-byte entry,
    // so band 3 lies 12 bytes into its array.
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
