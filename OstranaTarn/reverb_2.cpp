#include "reverb_2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "oruDenormalModes.h"
#include "oruLog.h"
#include "oruModuleRegistry.h"
#include "oruStockIds.h"
#include "orucGenfilterPair.h"

namespace {

constexpr int id(oruStockId stock) { return static_cast<int>(stock); }

void loadFilter(orucFilterSettings& f, float hz, float gainDb, float q, int32_t type)
{
    f.frequencyHz = hz;
    f.bandGainDb = gainDb;
    f.q = q;
    f.levelDb = 0.0f;
    f.type = type;
}

// Feedback of every tap for a reverb length in ms: a logarithmic curve from 0 at 0 ms to
// 0.999 at 3000 ms, held to 0.05..0.95.
float feedbackForLength(float lengthMs)
{
    const float u = 1.0f - (1.0f - lengthMs / 3000.0f);
    float g = float(std::log(1000.0f * u + 1.0f) / std::log(1001.0f) * 3.33f) * 0.3f;
    if (g >= 0.95f)
        g = 0.95f;
    if (!(g > 0.05f))
        g = 0.05f;
    return g;
}

}  // namespace

template <typename T, int n>
reverb_2<T, n>::reverb_2(II_miscNativeAccess* host) : oruEffectModule<T, n, orucReverbPreset>(host)
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void reverb_2<T, n>::writeDefaults(orucReverbPreset& p)
{
    p.lengthMs = 600.0f;
    p.amountPercent = 5.0f;
    p.preDelayMs = 70.0f;
    loadFilter(p.character[0], 170.0f, 7.0f, 0.7f, 2);
    loadFilter(p.character[1], 350.0f, 3.0f, 0.5f, 1);
    loadFilter(p.character[2], 1500.0f, 6.0f, 0.5f, 1);
    p.depth = 2.0f;
    p.damping = 5.0f;
}

template <typename T, int n>
void reverb_2<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("reverb_2");
    orucReverbPreset& p = this->m_block;
    const float rate = this->getSampleRate();
    for (int k = 0; k < 3; ++k) {
        m_character[k].clearNonFiniteHistory();
        m_character[k].configure(T(rate), p.character[k]);
    }
    m_damping.clearNonFiniteHistory();
    m_damping.setupLP(T(rate), T(3000), T(0.5));

    orucVibratoSettings modulation = {};
    modulation.rateHz = kModulationRateHz;
    modulation.depth = p.depth.get() * 0.5f;
    for (int k = 0; k < 2; ++k) {
        m_channels[k].setup(T(rate), T(p.lengthMs.get() * 0.001f), T(k));
        m_channels[k].m_inputLowPass.clearNonFiniteHistory();
        // The modulation stage keeps its state across preparations at one rate (unless bad
        // input left it not finite); a new rate, or the first preparation, sizes it for that rate.
        orucVibrato<T, n>& stage = m_channels[k].m_modulator;
        if (!stage.m_configured || stage.m_sampleRateHz != T(rate))
            stage.configure(T(rate), modulation);
        else
            stage.clearNonFiniteState();
    }
    buildPreDelay();

    m_wet = T(p.amountPercent.get() * 0.01f);
    m_dry = T(1) - m_wet;
    m_wetNow.setRate(double(rate));
    m_wetNow.jumpTo(m_wet);  // the module fades in after a preparation
    this->setParameterFloat(id(oruStockId::ReverbLength), p.lengthMs.get());
    this->setParameterFloat(id(oruStockId::Depth), p.depth.get());
    this->setParameterFloat(id(oruStockId::Threshold1), p.damping.get());
}

template <typename T, int n>
void reverb_2<T, n>::OnClearSignalState()
{
    for (orucGenfilter<T, n>& f : m_character) f.clearNonFiniteHistory();
    m_damping.clearNonFiniteHistory();
    for (orucReverbchannel<T, n>& channel : m_channels) channel.clearNonFiniteState();
    for (orucDelayline<T, n>& line : m_preDelay) line.clearNonFinite();
}

template <typename T, int n>
void reverb_2<T, n>::OnUnprepare()
{
    for (orucDelayline<T, n>& line : m_preDelay) {
        line.m_buffer.reset();
        line.m_length = line.m_read = line.m_write = line.m_capacity = 0;
    }
}

template <typename T, int n>
void reverb_2<T, n>::buildPreDelay()
{
    // The storage is for the longest pre-delay at this rate; the stored value's length is set
    // within it.
    const int longest = preDelaySamples(kMaxPreDelayMs);
    for (orucDelayline<T, n>& line : m_preDelay) {
        if (line.m_buffer && line.m_capacity >= longest) continue;
        if (!line.tryLength(longest))
            ORU_LOG(ORU_LOG_ERROR, "No memory for a pre-delay of %d samples; the reverb runs without", longest);
    }
    setPreDelayLength();
}

template <typename T, int n>
int reverb_2<T, n>::preDelaySamples(float ms)
{
    // |trunc(fs x ms / 1000)| with the magnitude bounded in floating point first, so no stored
    // value can ask for a giant line or overflow the sample count.
    const float held = std::min(std::fabs(ms), kMaxPreDelayMs);
    return int(this->getSampleRate() * held * 0.001f);
}

template <typename T, int n>
void reverb_2<T, n>::setPreDelayLength()
{
    const int length = preDelaySamples(this->m_block.preDelayMs.get());
    for (orucDelayline<T, n>& line : m_preDelay) {
        if (line.m_buffer && !line.setLengthWithin(length)) line.m_length = 0;  // passes its input
    }
}

template <typename T, int n>
void reverb_2<T, n>::applyParameter(const orucParameterRow& row, float v)
{
    const int code = row.recompute;
    if (!this->inValueBatch() || code < 0 || code > kDamping) return recompute(code, v);
    m_pendingRecomputes |= 1u << code;
    m_pendingValues[code] = v;
}

template <typename T, int n>
void reverb_2<T, n>::OnValueBatchEnd()
{
    const uint32_t pending = m_pendingRecomputes;
    if (pending == 0) return;
    m_pendingRecomputes = 0;
    for (int code = 0; code <= kDamping; ++code)
        if (pending & (1u << code)) recompute(code, m_pendingValues[code]);
}

template <typename T, int n>
void reverb_2<T, n>::recompute(int code, float v)
{
    switch (code) {
    case kFeedback: {
        const T g = T(feedbackForLength(v));
        for (orucReverbchannel<T, n>& channel : m_channels)
            channel.setFeedback(g);  // taps not built yet are skipped; the preparation applies it
        break;
    }
    case kPreDelay:
        // Within the lines' storage, built by the preparation for the longest pre-delay.
        if (hasPreDelay())
            setPreDelayLength();
        break;
    case kModulationDepth:
        // Only a configured stage takes it; the preparation configures with the stored depth.
        for (orucReverbchannel<T, n>& channel : m_channels) {
            if (channel.m_modulator.m_configured)
                channel.m_modulator.setDepth(T(v * 0.5f));
        }
        break;
    case kMix:
        m_wet = T(v * 0.01f);
        m_dry = T(1) - m_wet;
        m_wetNow.setTarget(m_wet);
        break;
    case kDamping:
        m_damping.setFrequency(T(10000.0f - 950.0f * v));
        break;
    default:
        break;
    }
}

template <typename T, int n>
void reverb_2<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    if (oruHasAvx2())
        processAvx2(buffers, count, channels);
    else
        processGeneric(buffers, count, channels);
}

template <typename T, int n>
void reverb_2<T, n>::processAvx2(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    processRun(buffers, count, channels);
}

template <typename T, int n>
void reverb_2<T, n>::processGeneric(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    processRun(buffers, count, channels);
}

template <typename T, int n>
inline void reverb_2<T, n>::processRun(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    channels = std::clamp(channels, 0, 2);
    // The processor flushes denormal results; the wet road ahead leaves its steps' flushes to it.
    const oruDenormalsOffScope denormals;
    orucGenfilter<T, n>* const filters[4] = {&m_character[0], &m_character[1], &m_character[2], &m_damping};
    // In chunks, and in runs within them: the pre-delay, the reverb channels and their filters,
    // then the mix, each over the whole run in turn. Two channels (in double precision one as
    // well) whose combs hold back more than the chunk take the wet road ahead of the input
    // road: the chunk's comb outputs and all-passes first, each element over the whole chunk
    // (wetFirst), then the filters and the combs' inputs run by run (wetAhead). Otherwise the
    // reverb channels and then the filters go over the run, two channels sharing the filter
    // steps side by side.
    constexpr int kRun = orucReverbchannel<T, n>::kRun;  // what the channels' block steps take
    for (int start = 0; start < count; start += kChunk) {
        const int chunk = std::min(kChunk, count - start);
        int ahead = 0;  // reverb channels whose wet road goes ahead over the chunk
        if (channels == 2 && channelsPairUp() && combsHoldBack(chunk))
            ahead = 2;
        else if (std::is_same_v<T, double> && channels == 1 && channelReady(0) && combsHoldBack(chunk, 1))
            ahead = 1;  // one channel's two roads share 16-byte lanes: two doubles run faster so
                        // than one road after the other; two floats (half a register) ran slower
        T tails[2][kChunk];  // the all-passes' outputs of the chunk, where they go ahead
        wetFirst(tails, chunk, ahead);
        for (int j = 0; j < chunk; j += kRun) {
            const int i = start + j;
            const int run = std::min(kRun, chunk - j);
            T y[2][kRun];
            for (int c = 0; c < channels; ++c) m_preDelay[c].processBlock(buffers[c].samples() + i, y[c], run);
            if (ahead == 2) {
                wetAhead<2>({y[0], y[1]}, {tails[0] + j, tails[1] + j}, run);
            } else if (ahead == 1) {
                wetAhead<1>({y[0]}, {tails[0] + j}, run);
            } else if (channels == 2) {
                if (channelsPairUp())
                    reverbChannelPair(y[0], y[1], run);
                else
                    for (int c = 0; c < channels; ++c) m_channels[c].processBlock(y[c], run);
                orucSecondOrderCascadePair(filters, y[0], y[1], run);
            } else if (channels == 1) {
                m_channels[0].processBlock(y[0], run);
                for (orucGenfilter<T, n>* filter : filters)
                    filter->processBlock(y[0], run, 0);
            }
            for (int c = 0; c < channels; ++c) {
                T* const x = buffers[c].samples() + i;
                if (!m_wetNow.isGliding(c)) {
                    mixSettled(x, y[c], run, m_wetNow.value(c));
                    continue;
                }
                for (int k = 0; k < run; ++k) {
                    const T wet = m_wetNow.next(c);
                    x[k] = x[k] * (T(1) - wet) + y[c][k] * wet;
                }
            }
        }
    }
    m_wetNow.endBlock(channels, count);
}

template <typename T, int n>
inline void reverb_2<T, n>::mixSettled(T* x, const T* y, int count, T wet)
{
    // Several samples side by side in one 32-byte vector, each lane the scalar step.
    typedef T Lanes __attribute__((vector_size(32)));
    constexpr int kLanes = int(32 / sizeof(T));
    const T dry = T(1) - wet;
    const Lanes dryLanes = Lanes{} + dry, wetLanes = Lanes{} + wet;
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        Lanes u, v;
        std::memcpy(&u, x + k, sizeof u);
        std::memcpy(&v, y + k, sizeof v);
        u = u * dryLanes + v * wetLanes;
        std::memcpy(x + k, &u, sizeof u);
    }
    for (; k < count; ++k) x[k] = x[k] * dry + y[k] * wet;
}

template <typename T, int n>
bool reverb_2<T, n>::channelReady(int c) const
{
    const orucReverbchannel<T, n>& channel = m_channels[c];
    return channel.m_combs[0] && channel.m_modulator.m_length > 0;
}

template <typename T, int n>
inline void reverb_2<T, n>::reverbChannelPair(T* a, T* b, int count)
{
    // What orucReverbchannel::processBlock does to each channel, with the two channels' filter
    // steps side by side: their recursions overlap instead of running one after the other.
    orucReverbchannel<T, n>&left = m_channels[0], &right = m_channels[1];
    orucVibrato<T, n>&leftStage = left.m_modulator, &rightStage = right.m_modulator;
    orucGenfilter<T, n>* const inputs[2][2] = {{&left.m_inputLowPass, &leftStage.m_inputLowPass},
                                                {&right.m_inputLowPass, &rightStage.m_inputLowPass}};
    orucSecondOrderCascadeStaggered(inputs[0], 0, a, inputs[1], 0, b, count);
    typename orucVibrato<T, n>::SweepPlan plans[2];
    orucVibrato<T, n>* const stages[2] = {&leftStage, &rightStage};
    const int rows[2] = {0, 0};
    orucVibrato<T, n>::template planSweeps<2>(stages, rows, count, plans);
    T* const leftLine = leftStage.m_buffers[0].samples();
    T* const rightLine = rightStage.m_buffers[0].samples();
    for (int k = 0; k < count; ++k) {
        a[k] = plans[0].step(leftLine, k, a[k]);
        b[k] = plans[1].step(rightLine, k, b[k]);
    }
    orucGenfilter<T, n>* const outputs[2][1] = {{&leftStage.m_outputLowPass}, {&rightStage.m_outputLowPass}};
    orucSecondOrderCascadeStaggered(outputs[0], 0, a, outputs[1], 0, b, count);
    for (auto [channel, v] : {std::pair{&left, a}, std::pair{&right, b}}) {
        T w[64];
        std::fill(w, w + count, T(0));
        channel->combsBlock(v, w, count);
        for (int k = 0; k < orucReverbchannel<T, n>::kActiveAllpasses; ++k)
            channel->m_allpasses[k]->processAllpassBlock(w, count);
        std::copy(w, w + count, v);
    }
}

template <typename T, int n>
bool reverb_2<T, n>::combsHoldBack(int count, int channels) const
{
    for (int k = 0; k < channels; ++k)
        for (int c = 0; c < orucReverbchannel<T, n>::kActiveCombs; ++c)
            if (m_channels[k].m_combs[c]->inputLag() < count) return false;
    return true;
}

template <typename T, int n>
inline void reverb_2<T, n>::wetFirst(T (&wet)[2][kChunk], int count, int channels)
{
    // The combs hold their inputs back longer than the chunk, so its comb outputs and the
    // all-passes after them need nothing of its input road.
    for (int k = 0; k < channels; ++k) {
        orucReverbchannel<T, n>& channel = m_channels[k];
        T* const w = wet[k];
        std::fill(w, w + count, T(0));
        for (int c = 0; c < orucReverbchannel<T, n>::kActiveCombs; ++c)
            channel.m_combs[c]->template combOutputsBlock<false>(w, count);
        for (int a = 0; a < orucReverbchannel<T, n>::kActiveAllpasses; ++a)
            channel.m_allpasses[a]->template processAllpassBlock<false>(w, count);
    }
}

template <typename T, int n>
template <int C>
inline void reverb_2<T, n>::wetAhead(T* const (&roads)[C], const T* const (&wet)[C], int count)
{
    // What the reverb channels and then the character and damping filters do, in another order:
    // the run's comb outputs and all-passes went ahead (wetFirst), the character filters need
    // nothing of the run's input road, and the filters of both roads share two staggered
    // passes, one on each side of the sweep.
    // 2C roads interleaved, each step 2C filters side by side: the input road of each channel
    // beside the character filters of each; the damping's step leaves the input roads idle.
    constexpr int L = 2 * C;
    T q[L * 64];
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < C; ++k) {
            q[L * i + k] = roads[k][i];
            q[L * i + C + k] = wet[k][i];
        }
    // The four filter steps in one staggered pass, the sweeps of the input roads between the
    // second and the third: the damping's step leaves the input roads idle.
    using Lane = orucCascadeLane<T, n>;
    Lane steps[4][L];
    for (int k = 0; k < C; ++k) {
        orucVibrato<T, n>& stage = m_channels[k].m_modulator;
        steps[0][k] = {&m_channels[k].m_inputLowPass, 0};
        steps[1][k] = {&stage.m_inputLowPass, 0};
        steps[2][k] = {&stage.m_outputLowPass, 0};
        steps[3][k] = {nullptr, 0};
        steps[0][C + k] = {&m_character[0], k};
        steps[1][C + k] = {&m_character[1], k};
        steps[2][C + k] = {&m_character[2], k};
        steps[3][C + k] = {&m_damping, k};
    }
    // The sweeps' read positions planned for the run; the pass takes each road's steps in turn.
    typename orucVibrato<T, n>::SweepPlan plans[C];
    orucVibrato<T, n>* stages[C];
    int rows[C];
    T* lines[C];
    for (int k = 0; k < C; ++k) {
        stages[k] = &m_channels[k].m_modulator;
        rows[k] = 0;
        lines[k] = stages[k]->m_buffers[0].samples();
    }
    orucVibrato<T, n>::template planSweeps<C>(stages, rows, count, plans);
    orucSecondOrderLanesStaggered<L, T, n, 4, false, 2>(steps, q, count, [&](int i, T* lanes) __attribute__((always_inline)) {
        for (int k = 0; k < C; ++k) lanes[k] = plans[k].step(lines[k], i, lanes[k]);
    });
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < C; ++k) roads[k][i] = q[L * i + k];
    for (int k = 0; k < C; ++k) m_channels[k].combInputsBlock(roads[k], count);
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < C; ++k) roads[k][i] = q[L * i + C + k];
}

template <typename T, int n>
void reverb_2<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    static constexpr const char* kCaptions[3] = {"Character 1 control", "Character 2 control", "Character 3 control"};
    ++dialog->stage();
    dialog->addImage("tweak_taps.png", "Allpass taps", -1, -1);
    dialog->addImage("tweak_taps.png", "Comb taps", -1, -1);
    ++dialog->stage();
    dialog->addImage("tweak_arrow_right.png", "", -1, -1);
    ++dialog->stage();
    for (int k = 0; k < 3; ++k)
        dialog->addGenfilter(&this->m_block.character[k], &m_character[k], 1, kCaptions[k], 0);
}

template <typename T, int n>
void reverb_2<T, n>::setupFilterEditor(II_tweakModuleGenfilter* editor, int index)
{
    if (editor && index >= 0 && index < 3)
        editor->set(&this->m_block.character[index], &m_character[index], 1, 0);
}

template <typename T, int n>
int reverb_2<T, n>::cleanBlock(orucReverbPreset& p)
{
    // Length up to 10 s and pre-delay up to 1 s (both size buffers), amount 0..100, knobs 0..10.
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(orucReverbPreset, lengthMs), 1.0f, 10000.0f, 600.0f),
        oruFloatRule(offsetof(orucReverbPreset, amountPercent), 0.0f, 100.0f, 5.0f),
        oruFloatRule(offsetof(orucReverbPreset, preDelayMs), 0.0f, 1000.0f, 70.0f),
        oruFloatRule(offsetof(orucReverbPreset, depth), 0.0f, 10.0f, 2.0f),
        oruFloatRule(offsetof(orucReverbPreset, damping), 0.0f, 10.0f, 5.0f),
    };
    return oruCleanFields(&p, kRules) + orucCleanFilterSettings(p.character, 3);
}

template class reverb_2<float, 0>;
template class reverb_2<double, 1>;

void reverb_2_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("reverb_2", reverb_2, 1);
}
