#include "oruTweakMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "FFTReal.h"
#include "II_miscCoreAccess.h"
#include "oruLog.h"
#include "orucSampleBuffer.h"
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
constexpr int kImpulseFrame = 100;     // where the export's full-scale impulse sits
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
    core.doSkipProcessing();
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
        const int settleBlocks = std::max(1, int(kSettleSeconds * out.sampleRate) / kOruMeasureBlock);
        for (int b = 0; b < settleBlocks; ++b) {
            std::memset(silence[0], 0, sizeof(float) * kOruMeasureBlock);
            std::memset(silence[1], 0, sizeof(float) * kOruMeasureBlock);
            core.processFloat(silence, kOruMeasureBlock, 2);
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kOruMeasureBlock; ++i) peak = std::max(peak, std::fabs(silence[c][i]));
            if (peak <= kQuietLevel) break;  // a NaN adds nothing here: the scrub below reports it
        }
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
    l[kImpulseFrame] = r[kImpulseFrame] = 1.0f;
    float* silence[2] = {zeroed(silenceLeft, kOruMeasureBlock), zeroed(silenceRight, kOruMeasureBlock)};
    out.samples.assign(size_t(frames) * 2, 0.0f);

    core.doSkipProcessing();
    core.lock();
    {
        for (int b = 0; b < out.blocks; ++b) {  // settle on silence
            std::memset(silence[0], 0, sizeof(float) * kOruMeasureBlock);
            std::memset(silence[1], 0, sizeof(float) * kOruMeasureBlock);
            core.processFloat(silence, kOruMeasureBlock, 2);
        }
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
