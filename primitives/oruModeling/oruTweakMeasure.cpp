#include "oruTweakMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "FFTReal.h"
#include "II_miscCoreAccess.h"
#include "oruLog.h"
#include "orucGenfilter.h"
#include "orucSampleBuffer.h"
#include "orucTube3.h"
#include "orummFileHandling.h"

namespace {

constexpr float kProbeLevel = 0.01f;
// Before the probe, silence runs through the module until a whole block comes out below this
// level, for at most kSettleSeconds of the module's rate: a module prepared a moment ago may still
// swing on its own (an amplifier's power supply recharges after every preparation, for up to
// two seconds), and that swing is not the probe's answer. A quiet module takes one block.
constexpr float kQuietLevel = 1e-6f;
constexpr float kSettleSeconds = 3.0f;
constexpr float kLowestRate = 1000.0f;
// Above this no engine runs (four times 768 kHz); a rate beyond it is a fault, not a capture.
constexpr float kHighestRate = 3072000.0f;
constexpr int kImpulseFrame = 100;     // where the export's impulse sits
constexpr float kHalfPi = 1.5707963f;      // one float step short of pi / 2
constexpr float kUnwrapStep = 3.1415925f;  // the float just below pi
constexpr float kUnwrapLimit = 2.3561945f; // 3 pi / 4

// Zeroes the samples that are not finite; answers how many there were.
int scrub(float* samples, int count)
{
    int replaced = 0;
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
            ++replaced;
        }
    return replaced;
}

float* zeroed(orucSampleBuffer<float>& buffer, int count)
{
    buffer.allocate(count);
    return buffer.samples();
}

// Runs silence through the module (two channels, blocks of 1024) for at least `minimumBlocks`
// blocks and then until a whole block comes out below kQuietLevel, for at most kSettleSeconds
// of the module's rate. Under the chain lock.
void settleOnSilence(II_miscCoreAccess& core, float* const silence[2], float rate, int minimumBlocks)
{
    const int mostBlocks = std::max(minimumBlocks, int(kSettleSeconds * rate) / kOruMeasureBlock);
    for (int b = 0; b < mostBlocks; ++b) {
        std::memset(silence[0], 0, sizeof(float) * kOruMeasureBlock);
        std::memset(silence[1], 0, sizeof(float) * kOruMeasureBlock);
        float* block[2] = {silence[0], silence[1]};
        core.processFloat(block, kOruMeasureBlock, 2);
        if (b + 1 < minimumBlocks) continue;
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kOruMeasureBlock; ++i) peak = std::max(peak, std::fabs(silence[c][i]));
        if (peak <= kQuietLevel) break;  // a NaN adds nothing here: the scrub after the run reports it
    }
}

}  // namespace

orucFftWindow::orucFftWindow(int n) : m_values(size_t(n > 0 ? n : 0))
{
    const double denominator = double(n - 1);
    for (int i = 0; i < n; ++i) {
        const float half = float(0.5 * std::cos(2.0 * M_PI * double(i) / denominator));
        m_values[size_t(i)] = 0.5f - half;
    }
}

void orucFftWindow::apply(float* block) const
{
    for (size_t i = 0; i < m_values.size(); ++i) block[i] *= m_values[i];
}

void oruFrequencyCurves(const float* packed, oruFrequencyResponse& out)
{
    constexpr int bins = kOruMeasureLength / 2;
    out.db.assign(size_t(bins), 0.0f);
    out.phase.assign(size_t(bins), 0.0f);
    out.lowestPhase = out.highestPhase = out.highestDb = 0.0f;
    float previous = 0.0f;
    for (int k = 0; k < bins; ++k) {
        const float re = packed[k];
        const float im = k == 0 ? 0.0f : -packed[bins + k];
        const float magnitude = 100.0f * std::sqrt(re * re + im * im);
        const float db = magnitude > 0.0f ? float(double(std::log(magnitude)) * 4.328 * 2.0) : kOruSilenceDb;
        float p = re != 0.0f ? std::atan(im / re) : (im >= 0.0f ? kHalfPi : -kHalfPi);
        while (p - previous > kUnwrapLimit) p -= kUnwrapStep;
        while (p - previous < -kUnwrapLimit) p += kUnwrapStep;
        previous = p;
        out.db[size_t(k)] = db;
        out.phase[size_t(k)] = p;
        if (p < out.lowestPhase) out.lowestPhase = p;
        if (p > out.highestPhase) out.highestPhase = p;
        if (db > out.highestDb) out.highestDb = db;
    }
}

namespace {

// The frequency-response measurement, reported as `what`; `lockedScope`, when given, traces the
// stretch under the chain lock. Only the module's blocks run under the lock: buffers are made before it, the
// fold, window and transform after it.
void measureResponse(II_miscCoreAccess& core, oruFrequencyResponse& out, const char* what,
                     const char* lockedScope = nullptr)
{
    if (!core.isPrepared()) {
        ORU_LOG(ORU_LOG_WARNING, "%s: the module is not prepared; nothing measured", what);
        return;
    }
    core.fadeOutAndSkipProcessing();
    out.sampleRate = core.getSampleRate();
    if (!(out.sampleRate >= kLowestRate)) {
        core.dontSkipProcessing();
        ORU_LOG(ORU_LOG_WARNING, "%s: sample rate %g Hz is too low; nothing measured", what,
                double(out.sampleRate));
        out.sampleRate = 0.0f;
        return;
    }
    orucSampleBuffer<float> left, right, silenceLeft, silenceRight, spectrum;
    float* l = zeroed(left, kOruMeasureLength);
    float* r = zeroed(right, kOruMeasureLength);
    l[kOruMeasureLength / 2] = r[kOruMeasureLength / 2] = kProbeLevel;
    float* silence[2] = {zeroed(silenceLeft, kOruMeasureBlock), zeroed(silenceRight, kOruMeasureBlock)};
    float* packed = zeroed(spectrum, kOruMeasureLength);
    const orucFftWindow window(kOruMeasureLength);
    FFTReal<float> fft(kOruMeasureLength);

    core.lock();
    {
        std::optional<ScopeTrace> trace;
        if (lockedScope) trace.emplace(__FILE__, __LINE__, lockedScope);
        settleOnSilence(core, silence, out.sampleRate, 1);
        for (int b = 0; b < kOruMeasureLength / kOruMeasureBlock; ++b) {
            float* block[2] = {l + b * kOruMeasureBlock, r + b * kOruMeasureBlock};
            core.processFloat(block, kOruMeasureBlock, 2);
        }
        std::memset(silence[0], 0, sizeof(float) * kOruMeasureBlock);
        std::memset(silence[1], 0, sizeof(float) * kOruMeasureBlock);
        core.processFloat(silence, kOruMeasureBlock, 2);
    }
    core.unlock();

    for (int i = 0; i < kOruMeasureLength; ++i) l[i] = (l[i] + r[i]) * 0.5f;
    out.nonFiniteSamples = scrub(l, kOruMeasureLength);
    if (out.nonFiniteSamples > 0)
        ORU_LOG(ORU_LOG_WARNING, "%s: %d output samples were not finite and count as 0", what,
                out.nonFiniteSamples);
    window.apply(l);
    fft.forward(l, packed);
    oruFrequencyCurves(packed, out);
    core.dontSkipProcessing();
}

}  // namespace

oruFrequencyResponse oruMeasureFrequencyResponse(II_miscCoreAccess& core)
{
    oruFrequencyResponse out;
    measureResponse(core, out, "Frequency response");
    return out;
}

oruImpulseResponseView oruMeasureImpulseResponseView(II_miscCoreAccess& core)
{
    oruImpulseResponseView out;
    measureResponse(core, out, "Impulse response view", "TweakModuleIR::set");
    if (out.empty()) return out;
    out.shiftDb = out.highestDb > -1000.0f ? -out.highestDb : 0.0f;
    if (out.shiftDb != 0.0f)
        for (float& db : out.db) db += out.shiftDb;
    return out;
}

float oruImpulseTrimThreshold() { return float(std::exp(-48.0 / 8.656)); }

float oruImpulseTailEnergy() { return 1e-6f; }

oruImpulseCapture oruCaptureImpulseResponse(II_miscCoreAccess& core)
{
    oruImpulseCapture out;
    if (!core.isPrepared()) {
        ORU_LOG(ORU_LOG_WARNING, "Impulse response: the module is not prepared; nothing captured");
        return out;
    }
    const float rate = core.getSampleRate();
    if (!(rate >= kLowestRate && rate <= kHighestRate)) {
        ORU_LOG(ORU_LOG_WARNING, "Impulse response: sample rate %g Hz is out of range; nothing captured",
                double(rate));
        return out;
    }
    out.sampleRate = int(rate);
    out.blocks = (out.sampleRate + kOruMeasureBlock - 1) / kOruMeasureBlock;
    const int frames = out.blocks * kOruMeasureBlock;
    // Everything is made before the lock; under it the module runs and nothing else.
    orucSampleBuffer<float> left, right, silenceLeft, silenceRight;
    float* l = zeroed(left, frames);
    float* r = zeroed(right, frames);
    // The view's level: a full-scale impulse drives amplifiers and speakers far into their
    // non-linear range, and the file would not hold the response the view shows. The file is
    // normalised afterwards, so the level costs nothing there.
    l[kImpulseFrame] = r[kImpulseFrame] = kProbeLevel;
    float* silence[2] = {zeroed(silenceLeft, kOruMeasureBlock), zeroed(silenceRight, kOruMeasureBlock)};
    out.samples.assign(size_t(frames) * 2, 0.0f);

    core.fadeOutAndSkipProcessing();
    core.lock();
    {
        settleOnSilence(core, silence, rate, out.blocks);
        for (int b = 0; b < out.blocks; ++b) {
            float* block[2] = {l + b * kOruMeasureBlock, r + b * kOruMeasureBlock};
            core.processFloat(block, kOruMeasureBlock, 2);
        }
    }
    core.dontSkipProcessing();
    core.unlock();
    out.measured = true;

    out.nonFiniteSamples = scrub(l, frames) + scrub(r, frames);
    if (out.nonFiniteSamples > 0)
        ORU_LOG(ORU_LOG_WARNING, "Impulse response: %d output samples were not finite and count as 0",
                out.nonFiniteSamples);
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) {
        out.samples[size_t(2 * i)] = l[i];
        out.samples[size_t(2 * i + 1)] = r[i];
        peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
    }
    if (peak != 0.0f) {
        const float scale = 1.0f / peak;
        for (float& x : out.samples) x *= scale;
    }
    const float threshold = oruImpulseTrimThreshold();
    auto loud = [&](int i) {
        return std::fabs(out.samples[size_t(2 * i)] + out.samples[size_t(2 * i + 1)]) * 0.5f >= threshold;
    };
    int first = 0;
    while (first < frames && !loud(first)) ++first;
    int last = frames - 1;
    while (last >= first && !loud(last)) --last;
    if (last >= first) {
        // The tail below the threshold still carries the low end of a cabinet or an amplifier
        // (a long, quiet decay adds up in every bin): it stays until what follows holds less
        // than oruImpulseTailEnergy() of the response's energy.
        auto energy = [&](int i) {
            const double m = 0.5 * (double(out.samples[size_t(2 * i)]) + double(out.samples[size_t(2 * i + 1)]));
            return m * m;
        };
        double total = 0.0;
        for (int i = first; i < frames; ++i) total += energy(i);
        const double limit = total * double(oruImpulseTailEnergy());
        double tail = 0.0;
        int end = frames - 1;
        while (end > last && tail + energy(end) < limit) tail += energy(end--);
        last = end;
    }
    out.frames = last >= first ? last - first + 1 : 0;
    if (out.frames > 0 && first > 0)
        std::memmove(out.samples.data(), out.samples.data() + 2 * size_t(first), sizeof(float) * 2 * size_t(out.frames));
    out.samples.resize(size_t(out.frames) * 2);
    return out;
}

oruIrWriteResult oruWriteImpulseResponse(const std::string& utf8Path, const oruImpulseCapture& capture)
{
    const wxString path = wxString::FromUTF8(utf8Path.c_str());
    const char* target = utf8Path.c_str();
    if (!capture.measured || capture.sampleRate < 1 || capture.samples.size() != size_t(capture.frames) * 2) {
        ORU_LOG(ORU_LOG_ERROR, "No impulse response to write to %s", target);
        return oruIrWriteResult::WriteFailed;
    }
    // A fresh file beside the target: the rename stays on one file system.
    wxString temporary;
    {
        wxLogNull quiet;  // the failure is logged below, once
        temporary = wxFileName::CreateTempFileName(path + ".");
    }
    if (temporary.empty()) {
        ORU_LOG(ORU_LOG_ERROR, "Could not create a file beside %s", target);
        return oruIrWriteResult::CannotCreate;
    }
    {
        // The reserved name is made again with the usual permissions, not the private ones of
        // a temporary file: it becomes the user's file.
        wxLogNull quiet;
        wxRemoveFile(temporary);
    }
    bool written = false;
    {
        orummFileHandling file(temporary, ORUMM_KIND_RIFF, true);
        if (!file.isValid()) {
            wxRemoveFile(temporary);
            ORU_LOG(ORU_LOG_ERROR, "Could not create %s", target);
            return oruIrWriteResult::CannotCreate;
        }
        written = file.writeFloatData(capture.samples.data(), capture.frames, 2, capture.sampleRate);
    }  // closing fixes the file header
    if (written) {
        // The header is finished on closing without an answer: read it back.
        const int64_t expectedBytes = 44 + int64_t(capture.frames) * 8;
        orummFileHandling check(temporary, ORUMM_KIND_RIFF, false, false);
        written = wxFileName::GetSize(temporary) == wxULongLong(uint64_t(expectedBytes)) && check.isValid() &&
                  check.getChannels() == 2 && check.getSampleRate() == capture.sampleRate &&
                  check.getFrameCount() == capture.frames;
    }
    if (written) {
        wxLogNull quiet;
        written = wxRenameFile(temporary, path, true);
        if (!written) ORU_LOG(ORU_LOG_ERROR, "Could not put the impulse response in place as %s", target);
    } else {
        ORU_LOG(ORU_LOG_ERROR, "Could not write the impulse response to %s; nothing was changed there", target);
    }
    if (!written) {
        wxLogNull quiet;
        wxRemoveFile(temporary);
        return oruIrWriteResult::WriteFailed;
    }
    return oruIrWriteResult::Written;
}

// ---- Harmonic distortion analysis.

namespace {

constexpr float kPi = 3.1415927f;
constexpr int kThdBins = kOruMeasureLength / 2;
constexpr float kReferenceFloorDb = -200.0f;  // the normalisation's starting reference
constexpr float kOutOfBandDb = 400.0f;        // how far bins outside the harmonics' band drop
constexpr float kMarkerFloorDb = -199.0f;     // a harmonic at or below gets no marker
constexpr int kMostHarmonics = 12;

// The test level as an amplitude: the silence value gives 0.
float testAmplitude(float db) { return db == kOruSilenceDb ? 0.0f : std::exp(db / 8.656f); }

// A sine of `count` samples into `out`, its phase accumulated in single precision from 0.
void fillSine(float* out, int count, float amplitude, float frequencyHz, float sampleRate)
{
    const float step = (frequencyHz + frequencyHz) * kPi / sampleRate;
    float phase = 0.0f;
    for (int i = 0; i < count; ++i) {
        out[i] = amplitude * std::sin(phase);
        phase += step;
    }
}

// Whether a module's rate can be measured; logs why not. The upper end keeps the windows
// (up to five seconds) within what memory holds.
bool measurableRate(float rate, const char* what)
{
    if (rate >= kLowestRate && rate <= kHighestRate) return true;
    ORU_LOG(ORU_LOG_WARNING, "%s: sample rate %g Hz is out of range; nothing measured", what, double(rate));
    return false;
}

// Under the chain lock: a block of silence to settle on, the test in one call (processed in
// place), and a trailing block of silence; what the silent blocks give is dropped. The buffers
// are made by the caller, before the lock.
void runBetweenSilences(II_miscCoreAccess& core, float** silence, float** test, int frames, int channels)
{
    core.lock();
    core.processFloat(silence, kOruMeasureBlock, channels);
    core.processFloat(test, frames, channels);
    for (int c = 0; c < channels; ++c) std::memset(silence[c], 0, sizeof(float) * kOruMeasureBlock);
    core.processFloat(silence, kOruMeasureBlock, channels);
    core.unlock();
}

void warnNonFinite(int count, const char* what)
{
    if (count > 0) ORU_LOG(ORU_LOG_WARNING, "%s: %d output samples were not finite and count as 0", what, count);
}

}  // namespace

float oruThdAlinearity(float sampleRate, float frequencyHz)
{
    const float a = std::log(sampleRate * 0.5f) - std::log(frequencyHz);
    return a > 2.0f ? a : 2.0f;
}

std::string oruThdMarkerText(int h, float frequencyHz, float levelDb)
{
    const int hz = int(frequencyHz);
    const char* word = h % 2 ? "odd" : "even";
    char text[96];
    if (h == 1)
        std::snprintf(text, sizeof text, "Fundamental (%d Hz) %.1f dB", hz, double(levelDb));
    else if (h == 2)
        std::snprintf(text, sizeof text, "2nd, %s, (%d Hz) %.1f dB", word, hz, double(levelDb));
    else if (h == 3)
        std::snprintf(text, sizeof text, "3rd, %s,  (%d Hz) %.1f dB", word, hz, double(levelDb));
    else
        std::snprintf(text, sizeof text, "%dth, %s, (%d Hz) %.1f dB", h, word, hz, double(levelDb));
    return text;
}

void oruThdCurves(const float* packed, float sampleRate, const oruThdSettings& settings, oruThdAnalysis& out)
{
    const float f = settings.frequencyHz;
    const int harmonics = std::clamp(settings.harmonics, 1, kMostHarmonics);
    std::vector<float>& level = out.levels;
    level.assign(size_t(kThdBins), 0.0f);
    for (int k = 0; k < kThdBins; ++k) {
        const float re = packed[k];
        const float im = k == 0 ? 0.0f : packed[kThdBins + k];
        const float m = std::sqrt(re * re + im * im);
        level[size_t(k)] = m > 0.0f ? float(double(std::log(m)) * 4.328 * 2.0) : kOruSilenceDb;
    }
    // Only the band of the marked harmonics counts: from above half the fundamental's bin to
    // half a harmonic above the last one.
    const float bin = f * float(kOruMeasureLength) / sampleRate;
    const float top = (float(harmonics) + 0.5f) * bin;
    const float bottom = 0.5f * bin;
    float reference = kReferenceFloorDb;
    for (int k = 0; k < kThdBins; ++k) {
        const float at = float(k);
        if (at > top || !(at > bottom)) level[size_t(k)] -= kOutOfBandDb;
        if (level[size_t(k)] > reference) reference = level[size_t(k)];
    }
    for (float& l : level) l -= reference;
    out.markers.clear();
    for (int h = 1; h <= harmonics; ++h) {
        const int centre = int(bin * float(h));
        float peak = kReferenceFloorDb;
        for (int j = std::max(centre - 3, 0); j <= centre + 2 && j < kThdBins; ++j) peak = std::max(peak, level[size_t(j)]);
        if (!(peak > kMarkerFloorDb)) continue;
        const float x = float(h) * f;
        out.markers.push_back({x, peak, oruThdMarkerText(h, x, peak)});
    }
}

oruThdAnalysis oruMeasureHarmonicDistortion(II_miscCoreAccess& core, const oruThdSettings& settings)
{
    static constexpr const char* what = "Harmonic distortion";
    oruThdAnalysis out;
    if (!core.isPrepared()) {
        ORU_LOG(ORU_LOG_WARNING, "%s: the module is not prepared; nothing measured", what);
        return out;
    }
    if (!(settings.frequencyHz > 0.0f)) {
        ORU_LOG(ORU_LOG_WARNING, "%s: no test frequency; nothing measured", what);
        return out;
    }
    core.fadeOutAndSkipProcessing();
    const float rate = core.getSampleRate();
    if (!measurableRate(rate, what)) {
        core.dontSkipProcessing();
        return out;
    }
    out.sampleRate = rate;
    out.alinearityX = oruThdAlinearity(rate, settings.frequencyHz);
    orucSampleBuffer<float> left, right, silenceLeft, silenceRight, spectrum;
    float* l = zeroed(left, kOruMeasureLength);
    float* r = zeroed(right, kOruMeasureLength);
    fillSine(l, kOruMeasureLength, testAmplitude(settings.levelDb), settings.frequencyHz, rate);
    std::memcpy(r, l, sizeof(float) * kOruMeasureLength);
    float* silence[2] = {zeroed(silenceLeft, kOruMeasureBlock), zeroed(silenceRight, kOruMeasureBlock)};
    float* packed = zeroed(spectrum, kOruMeasureLength);
    const orucFftWindow window(kOruMeasureLength);
    FFTReal<float> fft(kOruMeasureLength);

    float* test[2] = {l, r};
    runBetweenSilences(core, silence, test, kOruMeasureLength, 2);

    for (int i = 0; i < kOruMeasureLength; ++i) l[i] = (l[i] + r[i]) * 0.5f;
    out.nonFiniteSamples = scrub(l, kOruMeasureLength);
    warnNonFinite(out.nonFiniteSamples, what);
    window.apply(l);
    fft.forward(l, packed);
    oruThdCurves(packed, rate, settings, out);
    core.dontSkipProcessing();
    return out;
}

// ---- Oscilloscope and transient response.

namespace {

// +-1.5 times a peak, or +-1 when that is empty or not finite.
float rangeHigh(float peak)
{
    const float high = 1.5f * peak;
    return std::isfinite(high) && high > 0.0f ? high : 1.0f;
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    return peak;
}

// The stage's output for one sample x by its kind (see processTubeBlock).
float tubeSample(orucTube3<float, 0>& stage, orucGenfilter<float, 0>& highPass, float x)
{
    switch (stage.stageSchematic) {
    case 0:
        return stage.processFirstStage(x, 1.0f, 0);
    case 2: {
        // Both halves of the pair on the first table row, driven by x and by -x.
        const float a = stage.passCharacterPre ? x : stage.characterPre.processSampleChained(x, 0);
        const float b = stage.passCharacterPre ? -x : stage.characterPreB.processSampleChained(-x, 0);
        const float bias = stage.operatingGrid[0][0];
        const float d = stage.table.lookup(bias + a, 0) - stage.table.lookup(bias + b, 0);
        // The DC latch: the first difference after the recompute is the idle level.
        if (!stage.quiescentCaptured) {
            stage.quiescentOutput = d;
            stage.quiescentCaptured = 1;
        }
        const float e = d - stage.quiescentOutput;
        const float w = stage.outputLowPass.processSampleChained(stage.couplingFilter.processFirstOrderChained(e, 0), 0);
        stage.lowPass1k.processSample(w, 0);  // the stage's monitor
        return -w;
    }
    case 3:
        return highPass.processSample(stage.processPushPull(x, -x, 1.0f, 0), 0);
    default:
        return x;
    }
}

// Runs the signal in `output` (N frames, a copy in `input`) through the module or the stage and
// fills the trace. `what` names the tool in the log.
oruScopeTrace runTrace(II_miscCoreAccess* core, orucTube3<float, 0>* tube, float rate, std::vector<float> signal,
                       const char* what)
{
    oruScopeTrace out;
    out.sampleRate = rate;
    const int frames = int(signal.size());
    out.durationMs = float(frames) * 1000.0f / rate;
    out.input = signal;
    out.output = std::move(signal);
    float* samples = out.output.data();
    if (tube) {
        processTubeBlock(tube, nullptr, 44100);
        processTubeBlock(tube, samples, frames);
    } else {
        orucSampleBuffer<float> silenceBuffer;
        float* silence[1] = {zeroed(silenceBuffer, kOruMeasureBlock)};
        float* test[1] = {samples};
        runBetweenSilences(*core, silence, test, frames, 1);
    }
    out.nonFiniteSamples = scrub(samples, frames);
    warnNonFinite(out.nonFiniteSamples, what);
    out.outputPeak = peakOf(out.output);
    out.inputPeak = peakOf(out.input);
    return out;
}

// Makes the signal at `rate` by `make` and runs it through the module (core) or the stage
// (tube), when the rate can be measured and the signal holds a sample.
template <typename Make>
oruScopeTrace traceAt(II_miscCoreAccess* core, orucTube3<float, 0>* tube, float rate, const char* what, Make make)
{
    if (!measurableRate(rate, what)) return {};
    std::vector<float> signal = make(rate);
    if (signal.empty()) {
        ORU_LOG(ORU_LOG_WARNING, "%s: the test is shorter than one sample; nothing measured", what);
        return {};
    }
    return runTrace(core, tube, rate, std::move(signal), what);
}

// The road both tools share in module mode: the audio held back around the whole run.
template <typename Make>
oruScopeTrace measureTrace(II_miscCoreAccess& core, orucTube3<float, 0>* tube, const char* what, Make make)
{
    if (tube) return traceAt(nullptr, tube, core.getSampleRate(), what, make);
    if (!core.isPrepared()) {
        ORU_LOG(ORU_LOG_WARNING, "%s: the module is not prepared; nothing measured", what);
        return {};
    }
    core.fadeOutAndSkipProcessing();
    oruScopeTrace out = traceAt(&core, nullptr, core.getSampleRate(), what, make);
    core.dontSkipProcessing();
    return out;
}

// A frame count from a float expression, truncated; 0 when it is not a usable length.
int frameCount(float frames)
{
    return frames >= 1.0f && frames < float(1 << 30) ? int(frames) : 0;
}

}  // namespace

float oruScopeTrace::outputLow() const { return -rangeHigh(outputPeak); }
float oruScopeTrace::outputHigh() const { return rangeHigh(outputPeak); }
float oruScopeTrace::inputLow() const { return -rangeHigh(inputPeak); }
float oruScopeTrace::inputHigh() const { return rangeHigh(inputPeak); }

std::vector<float> oruScopeSine(float sampleRate, const oruScopeSettings& settings)
{
    std::vector<float> out(size_t(frameCount(settings.periods * sampleRate / settings.frequencyHz)));
    fillSine(out.data(), int(out.size()), testAmplitude(settings.levelDb), settings.frequencyHz, sampleRate);
    return out;
}

std::vector<float> oruTransientBurst(float sampleRate, const oruTransientSettings& settings)
{
    const int frames = frameCount(settings.windowMs * sampleRate / 1000.0f);
    std::vector<float> out(static_cast<size_t>(frames));
    const float step = (settings.frequencyHz + settings.frequencyHz) * kPi / sampleRate;
    const float decay = std::exp(std::log(0.5f) / (settings.halfLifeMs * sampleRate / 1000.0f));
    const float start = 0.25f * float(frames);
    float phase = 0.0f;
    float gain = testAmplitude(settings.peakDb);
    for (int i = 0; i < frames; ++i) {
        if (float(i) < start) continue;
        out[size_t(i)] = gain * std::sin(phase);
        gain *= decay;
        phase += step;
    }
    return out;
}

oruScopeTrace oruMeasureOscilloscope(II_miscCoreAccess& core, orucTube3<float, 0>* tube,
                                     const oruScopeSettings& settings)
{
    return measureTrace(core, tube, "Oscilloscope", [&](float rate) { return oruScopeSine(rate, settings); });
}

oruScopeTrace oruMeasureTransient(II_miscCoreAccess& core, orucTube3<float, 0>* tube,
                                  const oruTransientSettings& settings)
{
    return measureTrace(core, tube, "Transient response", [&](float rate) { return oruTransientBurst(rate, settings); });
}

oruScopeTrace oruMeasureOscilloscope(float sampleRate, orucTube3<float, 0>& tube, const oruScopeSettings& settings)
{
    return traceAt(nullptr, &tube, sampleRate, "Oscilloscope", [&](float rate) { return oruScopeSine(rate, settings); });
}

oruScopeTrace oruMeasureTransient(float sampleRate, orucTube3<float, 0>& tube, const oruTransientSettings& settings)
{
    return traceAt(nullptr, &tube, sampleRate, "Transient response",
                   [&](float rate) { return oruTransientBurst(rate, settings); });
}

void processTubeBlock(orucTube3<float, 0>* stage, float* samples, int count)
{
    static orucGenfilter<float, 0> highPass(1, 44100.0f);  // shared by every call, GUI thread
    if (!stage || count <= 0 || !(stage->stageSampleRate > 0.0f)) return;  // no stage, or one never computed
    if (!samples) {
        highPass.setupHP(stage->stageSampleRate, 30.0f, 0.5f);
        for (int i = 0; i < count; ++i) tubeSample(*stage, highPass, 0.0f);
        return;
    }
    for (int i = 0; i < count; ++i) samples[i] = tubeSample(*stage, highPass, samples[i]);
}
