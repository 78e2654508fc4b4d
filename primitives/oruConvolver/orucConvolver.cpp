/*
 * Turns an impulse-response file into a pair of FIR tap arrays and then filters audio in place
 * with them. The constructor reads the file and hands its samples to prepareImpulse, which
 * filters, trims, resamples and levels them before storing them reversed. The impulse length then
 * decides which engine runs: short ones use a circular input history, long ones a partitioned
 * convolution. Both engines advance the same per-channel write positions, so the convolve calls
 * need a non-empty reader.
 */
#include "orucConvolver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/string.h>

#include "oruDecibel.h"
#include "oruFile.h"
#include "oruImpulseFile.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruResample.h"

namespace {

constexpr float kShelfHz = 450.0f;
constexpr float kShelfSlope = 0.7f;

// ½ (Σ|x| + |Σx|): the peak a signal of these samples can reach through the FIR, for a
// sign-coherent impulse its plain sum.
template <typename T>
void normaliseSum(T* x, int count)
{
    // For {0.5, -0.25, 0.25} the magnitudes give 1 and the sum 0.5, so g is 0.75 and each sample
    // is divided by that.
    T magnitudes = T(0), sum = T(0);
    for (int i = 0; i < count; ++i) {
        magnitudes += std::abs(x[i]);
        sum += x[i];
    }
    const T g = T(0.5) * (magnitudes + std::abs(sum));
    // A silent channel would divide by zero and a NaN would spread to every sample, so both are
    // left unscaled.
    if (g == T(0) || std::isnan(g)) return;
    const T scale = T(1) / g;
    for (int i = 0; i < count; ++i) x[i] *= scale;
}

}  // namespace

template <typename T, int n>
orucConvolver<T, n>::orucConvolver(const wxString& impulsePath, float targetRate, float trimDb)
    : m_postFilter(1, T(44100))
{
    bool loaded = false;
    try {
        oruImpulseFile file;
        const oruImpulseReadStatus status = oruReadImpulseFile(impulsePath, kMaxImpulseFrames, file);
        if (status == oruImpulseReadStatus::NoSamples) ORU_LOG(ORU_LOG_VERBOSE, "No impulse file loaded.");
        if (status == oruImpulseReadStatus::Loaded) {
            const std::unique_ptr<T[]> samples = oruTakeImpulseSamples<T>(file);
            ORU_LOG(ORU_LOG_VERBOSE, "Loading impulse file with %d impulses.", file.frames);
            loaded = prepareImpulse(samples.get(), file.frames, file.channels, file.sampleRateHz, targetRate, trimDb);
        }
    } catch (const std::bad_alloc&) {
        // The exception can arrive after m_iLength is set but before the engine's state exists;
        // clearing brings length and arrays back into agreement.
        clear();
        ORU_LOG(ORU_LOG_ERROR, "Out of memory while loading the impulse %s",
                static_cast<const char*>(impulsePath.utf8_str()));
    }
    if (!loaded) {
        // prepareImpulse may already have designed the shelf before it failed, so the filter is
        // rebuilt here.
        m_postFilter = orucGenfilter<T, n>(1, T(44100));  // an empty reader keeps its filter as constructed
        ORU_LOG(ORU_LOG_ERROR, "Could not open file");
        oruNotice(wxOK | wxICON_HAND, "%s", static_cast<const char*>(oruFileOpenErrorText(impulsePath).utf8_str()));
    }
}

template <typename T, int n>
void orucConvolver<T, n>::clear()
{
    m_iLength = 0;
    m_iWritePos[0] = m_iWritePos[1] = 0;
    m_pPartitioned.reset();
    for (int c = 0; c < 2; ++c) {
        m_pHistory[c].reset();
        m_pTaps[c].reset();
    }
}

template <typename T, int n>
bool orucConvolver<T, n>::prepareImpulse(const T* samples, int frames, int channelCount, float fileRate,
                                         float targetRate, float trimDb)
{
    // Releasing the old impulse first means that every early return below leaves the reader empty.
    clear();
    const auto usableRate = [](float rate) { return rate > 0.0f && std::isfinite(rate); };
    if (!usableRate(fileRate) || !usableRate(targetRate) || frames < 0 || (frames > 0 && !samples) ||
        (channelCount != 1 && channelCount != 2)) {
        ORU_LOG(ORU_LOG_ERROR, "Impulse of %d frames, %d channels at %g Hz for %g Hz refused", frames, channelCount,
                static_cast<double>(fileRate), static_cast<double>(targetRate));
        return false;
    }

    orucGenfilter<T, n> preFilter(1, T(44100));
    preFilter.setupLowShelf(T(fileRate), T(kShelfHz), T(0), T(kShelfSlope));
    m_postFilter.setupLowShelf(T(targetRate), T(kShelfHz), T(0), T(kShelfSlope));

    std::vector<T> channel[2];
    for (std::vector<T>& c : channel) c.resize(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Mono runs through filter state 0 once and is copied to both sides; stereo needs a
        // separate state per channel because the samples are interleaved.
        if (channelCount == 1) {
            channel[0][i] = channel[1][i] = preFilter.processSample(samples[i], 0);
        } else {
            channel[0][i] = preFilter.processSample(samples[2L * i], 0);
            channel[1][i] = preFilter.processSample(samples[2L * i + 1], 1);
        }
    }

    const T threshold = static_cast<T>(dbToLinear(trimDb));
    // A frame counts as soon as either channel is loud, which keeps the two channels aligned after
    // the cut. NaN compares false and so counts as quiet.
    const auto above = [&](int i) { return std::abs(channel[0][i]) > threshold || std::abs(channel[1][i]) > threshold; };
    int first = 0;
    while (first < frames && !above(first)) ++first;
    // With only frames 2 and 4 of six above the threshold, first is 2, last is 4 and the length
    // becomes 3. If none is above, first ends at frames, past last, and the trim is skipped.
    int last = frames - 1;
    while (last > first && !above(last)) --last;

    int length = frames;
    if (first < last) {
        length = last - first + 1;
        ORU_LOG(ORU_LOG_VERBOSE, "Triming impulse file to %d samples", length);
        const oruResample<T, n> resampler(fileRate, targetRate);
        // Checked before resampling, so a refused conversion allocates no output.
        if (!oruImpulseConversionAllowed(length, fileRate, targetRate, kMaxImpulseFrames)) return false;
        for (std::vector<T>& c : channel) {
            int newLength = length;
            const std::unique_ptr<T[]> out = resampler.resampleArray(c.data() + first, length, newLength);
            c.assign(out.get(), out.get() + newLength);
            normaliseSum(c.data(), newLength);
        }
        length = static_cast<int>(channel[0].size());
    }
    if (length == 0) return true;  // nothing left to convolve with

    for (int c = 0; c < 2; ++c) {
        m_pTaps[c].reset(new T[static_cast<std::size_t>(length)]);
        // Reversed storage lets the direct form walk taps and history upwards together, from
        // oldest input to newest.
        for (int k = 0; k < length; ++k) m_pTaps[c][k] = oruFlushDenormal(channel[c][length - 1 - k]);
    }
    m_iLength = length;
    if (length > kDirectTapsLimit) {
        // The partitioned engine takes the impulse in natural order, so the taps are reversed
        // back; copying from them gives it the same flushed values the direct form would use.
        const T* const impulse[2] = {channel[0].data(), channel[1].data()};
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < length; ++k) channel[c][size_t(k)] = m_pTaps[c][length - 1 - k];
        m_pPartitioned = std::make_unique<orucPartitionedFir<T, n>>(impulse, length);
    } else {
        for (std::unique_ptr<T[]>& history : m_pHistory) history.reset(new T[static_cast<std::size_t>(length)]());
    }
    return true;
}

template <typename T, int n>
void orucConvolver<T, n>::useDirectForm()
{
    if (!m_pPartitioned) return;
    // The histories are allocated before the partitioned engine is released, so a failed
    // allocation leaves that engine in place.
    for (std::unique_ptr<T[]>& history : m_pHistory) history.reset(new T[static_cast<std::size_t>(m_iLength)]());
    m_pPartitioned.reset();
    m_iWritePos[0] = m_iWritePos[1] = 0;
}

template <typename T, int n>
void orucConvolver<T, n>::convolve(T* x, int count, int c)
{
    if (!m_pPartitioned) return convolveDirect(x, count, c);
    m_pPartitioned->process(x, count, c);
    // The sum is taken in 64 bits so a large count cannot overflow; at length 100, position 90
    // plus 25 samples wraps to 15.
    m_iWritePos[c] = int((int64_t(m_iWritePos[c]) + count) % m_iLength);
}

template <typename T, int n>
void orucConvolver<T, n>::convolvePair(T* const x[2], int count)
{
    if (!m_pPartitioned) {
        convolveDirect(x[0], count, 0);
        convolveDirect(x[1], count, 1);
        return;
    }
    m_pPartitioned->processPair(x, count);
    for (int& p : m_iWritePos) p = int((int64_t(p) + count) % m_iLength);
}

template <typename T, int n>
void orucConvolver<T, n>::convolveDirect(T* x, int count, int c)
{
    const int length = m_iLength;
    const T* taps = m_pTaps[c].get();
    T* history = m_pHistory[c].get();
    int p = m_iWritePos[c];
    for (int j = 0; j < count; ++j) {
        // The input must be stored before x[j] is overwritten with the output, since the filter
        // works in place.
        history[p] = oruFlushDenormal(x[j]);
        // Taps 0 … length−p−2 meet the history from p+1 on (the oldest inputs), the rest the
        // history from its start up to p (the newest): one pass without a modulo.
        const int older = length - p - 1;
        // With length 4 and p = 1, older is 2: taps 0 and 1 meet history 2 and 3, then taps 2 and
        // 3 meet history 0 and 1. The last tap, impulse sample 0, thus meets the input just
        // written.
        T acc = T(0);
        for (int k = 0; k < older; ++k) acc += taps[k] * history[p + 1 + k];
        const T* newer = taps + older;
        for (int k = 0; k <= p; ++k) acc += newer[k] * history[k];
        p = (p + 1 == length) ? 0 : p + 1;
        x[j] = acc;
    }
    m_iWritePos[c] = p;
}

template class orucConvolver<float, 0>;
template class orucConvolver<double, 1>;
