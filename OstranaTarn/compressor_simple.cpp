#include "compressor_simple.h"

#include <cfloat>

#include <algorithm>
#include <cmath>

#include "oruDecibel.h"
#include "oruModuleRegistry.h"

template <typename T, int n>
compressor_simple<T, n>::compressor_simple(II_miscNativeAccess* host)
    : oruEffectModule<T, n, compressor_simple_preset>(host)
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void compressor_simple<T, n>::writeDefaults(compressor_simple_preset& block)
{
    block.settings.thresholdDb = -48.0f;
    block.settings.compression = 500.0f;  // knob 5
    block.settings.detectorTimeMs = 100.0f;
    block.outputLevelDb = 0.0f;
}

template <typename T, int n>
void compressor_simple<T, n>::setUpGainComputers(bool resetLevels)
{
    // The second channel's curve is the first one's: copied, not built twice.
    m_compressors[0].setup(T(this->getSampleRate()), this->m_block.settings, resetLevels);
    m_compressors[1].setup(T(this->getSampleRate()), this->m_block.settings, resetLevels, &m_compressors[0]);
}

template <typename T, int n>
void compressor_simple<T, n>::startCurveBuild()
{
    if (!m_design.isTableReady()) return;  // follows at the next prepare
    m_design.setCurve(this->m_block.settings);
    m_curvePending = m_design.m_gainTable.beginBuild(T(0), T(orucSimpleCompressor<T, n>::kMaxLevel), 0, m_curveBuild);
}

template <typename T, int n>
void compressor_simple<T, n>::buildCurvePoints(int points)
{
    if (!m_design.m_gainTable.continueBuild(m_design, points, 0, m_curveBuild)) return;
    // Complete: both channels take the new curve at this block boundary.
    m_design.finishTable();
    for (orucSimpleCompressor<T, n>& computer : m_compressors) computer.takeTable(m_design);
    m_curvePending = false;
    updateMakeUpGain();
}

template <typename T, int n>
void compressor_simple<T, n>::updateMakeUpGain()
{
    if (!m_compressors[0].isTableReady()) return;  // follows at the next prepare
    const T outputGain = T(dbToLinear(this->m_block.outputLevelDb.get()));
    // While the newest curve is being sampled its make-up is reported from the curve itself;
    // the applied gain follows when its table plays.
    const T level = T(kReferenceLevel);
    const T reference = m_curvePending ? m_design.transferFunction(level) / level : m_compressors[0].getGain(level);
    // A curve that is flat at 0 above a zero threshold has no gain at the reference level:
    // dividing by it would send infinities down the chain, so the plain output gain holds.
    const bool usable = reference > T(0) && std::isfinite(reference);
    m_makeUpGain = usable ? outputGain / reference : outputGain;
    if (!m_curvePending) m_makeUpGainNow.setTarget(m_makeUpGain);
}

template <typename T, int n>
void compressor_simple<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("compressor_simple");
    m_curvePending = false;
    setUpGainComputers(true);
    m_design.setup(T(this->getSampleRate()), this->m_block.settings, true, &m_compressors[0]);  // its table's storage
    updateMakeUpGain();
    m_makeUpGainNow.setRate(double(this->getSampleRate()));
    m_makeUpGainNow.jumpTo(m_makeUpGain);  // the module fades in after a preparation
}

template <typename T, int n>
void compressor_simple<T, n>::OnClearSignalState()
{
    for (orucSimpleCompressor<T, n>& compressor : m_compressors) compressor.clearNonFiniteState();
}

template <typename T, int n>
void compressor_simple<T, n>::applyParameter(const orucParameterRow& row, float)
{
    compressor_simple_preset& block = this->m_block;
    switch (row.recompute) {
    case kCompression:
        // The curve needs some compression: the knob's 0 stores 1 (0.01).
        block.settings.compression = std::max(block.settings.compression.raw(), 1.0f);
        [[fallthrough]];
    case kThreshold:
        // Inside a batch of values the build starts once, from the last values, as it closes.
        if (this->inValueBatch()) {
            m_bCurveChanged = true;
            break;
        }
        startCurveBuild();  // sampled by the blocks that follow
        updateMakeUpGain();
        break;
    case kDetectorTime:
        if (this->inValueBatch()) {
            m_bDetectorChanged = true;
            break;
        }
        updateDetectorTime();
        break;
    case kMakeUp:
        // While a curve is (or is to be) built, the make-up only follows the newest curve and
        // the output level, the gain as applied waits for the table: the last one counts, and
        // it may wait for the batch's end. Otherwise it sets the applied gain's target now.
        if (this->inValueBatch() && (m_bCurveChanged || m_curvePending)) {
            m_bMakeUpChanged = true;
            break;
        }
        updateMakeUpGain();
        break;
    default: break;
    }
}

template <typename T, int n>
void compressor_simple<T, n>::updateDetectorTime()
{
    for (orucSimpleCompressor<T, n>& computer : m_compressors)
        computer.setDetectorTime(T(this->m_block.settings.detectorTimeMs.get()));
}

template <typename T, int n>
void compressor_simple<T, n>::OnValueBatchEnd()
{
    if (m_bDetectorChanged) updateDetectorTime();
    if (m_bCurveChanged) startCurveBuild();
    if (m_bCurveChanged || m_bMakeUpChanged) updateMakeUpGain();
    m_bDetectorChanged = m_bCurveChanged = m_bMakeUpChanged = false;
}

template <typename T, int n>
bool compressor_simple<T, n>::OnGetOtherParameter(int id, float* f, int*, bool*)
{
    if (id != kGainReductionReadout) return false;
    const orucSimpleCompressor<T, n>& first = m_compressors[0];
    *f = first.isTableReady() ? linearToDb(float(first.getGain(first.getEnvelope()))) : 0.0f;
    return true;
}

template <typename T, int n>
void compressor_simple<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // The curve a knob asked for, a share a block, before the samples read it.
    if (m_curvePending) buildCurvePoints(std::max(kMinPointsPerBlock, kPointsPerFrame * count));
    const int channelCount = std::clamp(channels, 0, 2);
    for (int c = 0; c < channelCount; ++c) {
        orucSimpleCompressor<T, n>& computer = m_compressors[c];
        if (!computer.isTableReady()) continue;
        T* samples = buffers[c].samples();
        for (int i = 0; i < count; ++i) samples[i] = computer.processSample(samples[i]) * m_makeUpGainNow.next(c);
    }
    m_makeUpGainNow.endBlock(channelCount, count);
}

template <typename T, int n>
int compressor_simple<T, n>::cleanBlock(compressor_simple_preset& block)
{
    // Threshold up to +32 dB (the lowest float stays threshold 0), compression 0..1000 (the
    // knob x 100), detector time up to 10 s (0 and below stay "10 ms"), level -32..32 dB.
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(compressor_simple_preset, settings) + offsetof(orucCompressorSettings, thresholdDb),
                     -FLT_MAX, 32.0f, -48.0f),
        oruFloatRule(offsetof(compressor_simple_preset, settings) + offsetof(orucCompressorSettings, compression),
                     0.0f, 1000.0f, 500.0f),
        oruFloatRule(offsetof(compressor_simple_preset, settings) + offsetof(orucCompressorSettings, detectorTimeMs),
                     -FLT_MAX, 10000.0f, 100.0f),
        oruFloatRule(offsetof(compressor_simple_preset, outputLevelDb), -32.0f, 32.0f, 0.0f),
    };
    return oruCleanFields(&block, kRules);
}

template class compressor_simple<float, 0>;
template class compressor_simple<double, 1>;

void compressor_simple_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("compressor_simple", compressor_simple, 5);
}
