/*
 * Follows the pitch of one audio channel and turns it into a note, a deviation in cents and a
 * clarity figure. process hands channel 0 to analyse, which filters the sample, collects it for
 * the spectral stage and times zero crossings of a band-passed copy. A full frame lets
 * detectCoarsePitch retune that band-pass, and an accepted crossing goes through acceptFrequency,
 * which looks the note up in the table from buildNoteTable. OnPrepare builds the table and resets
 * the detector, so it has to run before the first block. Results stay in the detector until
 * OnGetOtherParameter reads them.
 */
#include "utl_tuner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include <wx/string.h>

#include "oruModuleRegistry.h"
#include "oruParam.h"

namespace {

// The row starts at A, so the number steps up at A and not at C: index 47 is "G# 3", 48 is "A 4"
// and 51 is "C 4".
constexpr const char* kNoteFormats[12] = {"A %d", "A# %d", "B %d", "C %d", "C# %d", "D %d",
                                          "D# %d", "E %d", "F %d", "F# %d", "G %d", "G# %d"};

// Built once, before any module exists; never written afterwards.
const std::array<std::array<char, 8>, 96>& noteNames()
{
    // The longest name, such as "G# 7", takes five bytes with its terminator, so eight are enough.
    static const auto names = [] {
        std::array<std::array<char, 8>, 96> table{};
        for (int j = 0; j < 96; ++j) std::snprintf(table[j].data(), 8, kNoteFormats[j % 12], j / 12);
        return table;
    }();
    return names;
}
// The comma expression forces the table to be built during static initialisation, so no audio or
// GUI call pays for it later.
const bool g_noteNamesReady = (noteNames(), true);

// x^k for an integer k >= 0 by repeated squaring.
double powerBySquaring(double x, int k)
{
    // For k = 5 (binary 101) the result takes x, skips x^2 and takes x^4, giving x^5. k = 0
    // returns 1, which note 0 relies on.
    double result = 1.0;
    while (k > 0) {
        if (k & 1) result *= x;
        x *= x;
        k >>= 1;
    }
    return result;
}

orucFilterSettings filterRecord(float hz, float q, int32_t type)
{
    orucFilterSettings s{};
    s.frequencyHz = hz;
    s.bandGainDb = 0.0f;
    s.q = q;
    s.levelDb = 0.0f;
    s.type = type;
    return s;
}

// Zero or denormal -> 0, infinite or NaN -> 0.5, else unchanged (in the value's own precision).
template <typename T>
T cleanReading(T x)
{
    if (!std::isfinite(x)) return T(0.5);
    if (x != T(0) && std::fpclassify(x) == FP_SUBNORMAL) return T(0);
    return x;
}

}  // namespace

// --- pitch detection -------------------------------------------------------------------------

template <typename T, int n>
orucPitchDetector<T, n>::orucPitchDetector()
    : m_window(kFrame), m_fft(std::make_unique<FFTReal<T>>(kFrame))
{
    m_frame.grow(kBufferSamples);
    m_spectrum.grow(kBufferSamples);
    // Dividing by kFrame - 1 makes the first and the last weight zero, so the frame fades out at
    // both ends and its edges smear less energy across the bins.
    for (int i = 0; i < kFrame; ++i)
        m_window[size_t(i)] = T(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(kFrame - 1)));
}

template <typename T, int n>
const char* orucPitchDetector<T, n>::noteName(int j)
{
    return noteNames()[size_t(j)].data();
}

template <typename T, int n>
void orucPitchDetector<T, n>::buildNoteTable(double referenceHz)
{
    // The factor 0.0625 is 2^-4, four octaves down, which puts the reference itself at index 48.
    // With 440 Hz, entry 0 is 27.5 Hz and entry 95 about 6645 Hz.
    const double q = std::pow(2.0, 1.0 / 12.0);
    for (int j = 0; j < kNotes; ++j) m_noteHz[j] = referenceHz * 0.0625 * powerBySquaring(q, j);
}

template <typename T, int n>
void orucPitchDetector<T, n>::reset(T sampleRateHz)
{
    // The start values keep the first samples from producing a pitch. A previous output of 1 is
    // not negative, so the first sample cannot count as an upward crossing, and a last crossing of
    // -1 makes the first real one only a starting point. The smoothing starts at 80 Hz, inside the
    // accepted range.
    m_sampleRateHz = sampleRateHz;
    m_fill = 0;
    m_lastCrossing = -1.0;
    m_previousBand = T(1);
    m_sampleCount = 0.0;
    m_smoothedHz = T(80);
    // The histories carry over, except one that a non-finite input poisoned for good.
    for (orucGenfilter<T, n>* f : {&m_bandPass, &m_lowPass, &m_highPass}) f->clearNonFiniteHistory();
    m_bandPass.configure(sampleRateHz, filterRecord(10.0f, 5.0f, 7));
    m_lowPass.configure(sampleRateHz, filterRecord(600.0f, 0.7f, 4));
    m_highPass.configure(sampleRateHz, filterRecord(35.0f, 0.7f, 5));
}

template <typename T, int n>
void orucPitchDetector<T, n>::analyse(T x)
{
    // The spectrum and the band-pass both work on this filtered value. A frame that fills here is
    // analysed at once, so a retuned band-pass already applies to the current sample.
    const T y2 = m_highPass.processSample(m_lowPass.processSample(x, 0), 0);
    m_frame.samples()[m_fill++] = y2;
    if (m_fill == kFrame) detectCoarsePitch();
    const T y3 = m_bandPass.processSample(y2, 0);
    const T p = m_previousBand;
    if (y3 > T(0) && !(p >= T(0)) && y3 - p > T(0)) {
        // Linear interpolation between two samples: p = -1 and y3 = 3 give a fraction of 0.25. The
        // time counts from the current sample instead of the previous one, a constant offset of
        // one sample that cancels when two crossings are subtracted.
        const double t = m_sampleCount + double(-p / (y3 - p));
        if (m_lastCrossing >= 0.0) {
            const double period = std::max(t - m_lastCrossing, 1.0);
            const T f = T(double(m_sampleRateHz) / period);
            // The range test applies to the smoothed value. From 80 Hz, a measured 440 Hz gives
            // 116 Hz and is accepted, while 9000 Hz gives 972 Hz and is dropped, leaving
            // frequency, note and cents as they were.
            const T candidate = T(0.1f) * f + T(0.9f) * m_smoothedHz;
            if (candidate >= T(35) && candidate <= T(800)) {
                acceptFrequency(candidate);
            }
        }
        // Stored after a rejected candidate too, so the next period still spans one cycle.
        m_lastCrossing = t;
    }
    m_previousBand = y3;
    m_sampleCount += 1.0;
}

template <typename T, int n>
void orucPitchDetector<T, n>::acceptFrequency(T hz)
{
    m_smoothedHz = hz;
    // The float instance compares in single precision, from the table rounded to it.
    using D = std::conditional_t<n == 0, float, double>;
    const D v = D(float(m_smoothedHz));
    // Finds the first note at or above the frequency, then compares it with the one below. With a
    // 440 Hz reference, 446 Hz stops at index 49 (466.2 Hz); index 48 is nearer, 6 Hz against 20,
    // so the result is note 48 and about +23.4 cents.
    int j = 0;
    while (j < kNotes && !(D(m_noteHz[j]) >= v)) ++j;
    // A reference below about 52.97 Hz (or not a positive number) leaves every note under
    // the smoothed frequency: the last note is the nearest there is.
    if (j == kNotes) j = kNotes - 1;
    if (j > 0 && std::fabs(D(m_noteHz[j]) - v) >= std::fabs(D(m_noteHz[j - 1]) - v)) --j;
    const double s = double(m_smoothedHz);
    const double F = m_noteHz[j];
    double cents = 0.0;
    if (F > 0.0 && s != F) {
        // Larger over smaller keeps the logarithm positive, and the sign is set afterwards. A note
        // frequency that is not positive, or a result that is not finite, reports 0 cents.
        cents = 1200.0 * std::log(std::max(s, F) / std::min(s, F)) / std::log(2.0);
        if (s < F) cents = -cents;
        if (!std::isfinite(cents)) cents = 0.0;
    }
    m_noteIndex = j;
    m_cents = T(cents);
}

template <typename T, int n>
void orucPitchDetector<T, n>::searchPeak(int& bin, int& halfBin)
{
    // Real parts lie at k and imaginary parts at kHalf + k; the search overwrites the real half in
    // place. A peak at bin 100 is taken if it exceeds 16 times the value at bin 50; otherwise the
    // next pass looks at bins 1 to 74. When no pass succeeds, the first pass's peak is returned.
    // An all-zero spectrum yields bin 0.
    T* S = m_spectrum.samples();
    int limit = kHalf;
    int first = 0;
    for (int pass = 0; pass < 4; ++pass) {
        int a = 0;
        T m = T(0);
        // Later passes divide the bins an earlier pass left by their number once more.
        for (int k = 1; k < limit; ++k) {
            S[k] = std::sqrt(S[k] * S[k] + S[kHalf + k] * S[kHalf + k]) / T(k);
            if (S[k] > m) {
                m = S[k];
                a = k;
            }
        }
        if (pass == 0) first = a;
        const int h = a / 2;
        if (m > T(16) * S[h]) {
            bin = a;
            halfBin = h;
            return;
        }
        limit = int(0.75f * float(a));
    }
    bin = first;
    halfBin = first / 2;
}

template <typename T, int n>
void orucPitchDetector<T, n>::detectCoarsePitch()
{
    T* frame = m_frame.samples();
    for (int i = 0; i < kFrame; ++i) frame[i] *= m_window[size_t(i)];
    m_fft->forward(frame, m_spectrum.samples());
    int b = 0, h = 0;
    searchPeak(b, h);
    const T* S = m_spectrum.samples();
    // One bin is the sample rate divided by 16384, about 2.69 Hz at 44100 Hz, so bin 41 means
    // about 110.4 Hz.
    const T w = T(b) * T(1.0 / 8192.0) * m_sampleRateHz * T(0.5);
    const T peak = std::sqrt(S[b] * S[b] + S[kHalf + b] * S[kHalf + b]);
    const T half = std::sqrt(S[h] * S[h] + S[kHalf + h] * S[kHalf + h]);
    // Equal values give ln 2, about 0.69, and a ratio near 3.5 gives 1.5. A zero on either side
    // gives 0 and avoids the division.
    m_clarity = half > T(0) && peak > T(0) ? T(std::log(peak / half + T(1))) : T(0);
    // A result of 35 Hz or less, bin 0 included, keeps the previous tuning, and an unchanged
    // frequency skips the retuning.
    if (w > T(35) && w != m_bandPass.m_frequencyHz) m_bandPass.setFrequency(w);
    m_fill = 0;
}

// --- the module ------------------------------------------------------------------------------

template <typename T, int n>
utl_tuner<T, n>::utl_tuner(II_miscNativeAccess* host) : oruEffectModule<T, n, utl_tuner_preset>(host)
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void utl_tuner<T, n>::writeDefaults(utl_tuner_preset& block)
{
    block.referenceHz = 440.0;
    block.mute = 0;
}

template <typename T, int n>
void utl_tuner<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("utl_tuner");
    m_detector.buildNoteTable(this->m_block.referenceHz.get());
    m_detector.reset(T(this->getSampleRate()));
    // m_muted is written only in applyParameter, so the stored switch is sent as a parameter to
    // bring process in line with the block.
    this->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), this->m_block.mute == kOruSwitchOn);
}

template <typename T, int n>
void utl_tuner<T, n>::applyParameter(const orucParameterRow& row, float)
{
    if (row.recompute == kMute) m_muted = this->m_block.mute == kOruSwitchOn;
}

template <typename T, int n>
bool utl_tuner<T, n>::OnSetOtherParameter(int id, float f, int i, bool)
{
    switch (id) {
    case oruCode(oruStockId::EnableOrDisableFeature2):
        return true;
    case kReferenceHz:
        this->m_block.referenceHz = double(f);
        m_detector.buildNoteTable(double(f));
        return true;
    case kSelectNote:
        m_selectedNote.store(i);
        return false;
    default:
        return false;
    }
}

template <typename T, int n>
bool utl_tuner<T, n>::OnGetOtherParameter(int id, float* f, int* i, bool* b)
{
    switch (id) {
    case oruCode(oruStockId::EnableOrDisableFeature2): *b = false; return true;
    case kCentsReadout: *f = float(m_detector.cents()); return false;
    case kNoteReadout: *i = m_detector.noteIndex(); return false;
    case kReferenceHz: *f = float(this->m_block.referenceHz.get()); return false;
    case kClarityReadout: {
        // clarity() returns a reference, so the cleaned value is also written back into the
        // detector.
        T& clarity = m_detector.clarity();
        clarity = cleanReading(clarity);
        *f = float(clarity);
        return false;
    }
    default:
        return false;
    }
}

template <typename T, int n>
bool utl_tuner<T, n>::getParameterText(int id, wxString* out)
{
    if (id != kNoteNameText) return false;
    // Reading and clearing are one atomic step, so a selection stored by another thread at that
    // moment is either used here or kept for the next request. A null out still uses it up.
    const int selected = m_selectedNote.exchange(-1);
    if (out)
        *out = selected >= 0 && selected < orucPitchDetector<T, n>::kNotes
                   ? wxString(orucPitchDetector<T, n>::noteName(selected))
                   : wxString();
    return false;
}

template <typename T, int n>
void utl_tuner<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // Leaving here skips the muting as well as the analysis.
    if (!this->getPanel()) return;
    for (int c = 0; c < std::min(channels, 2); ++c) {
        T* samples = buffers[c].samples();
        for (int i = 0; i < count; ++i) {
            // The detector must see the sample before it is zeroed, or tuning while muted would
            // hear silence. It holds the state of a single signal, hence channel 0 alone.
            if (c == 0) m_detector.analyse(samples[i]);
            if (m_muted) samples[i] = T(0);
        }
    }
}

template class orucPitchDetector<float, 0>;
template class orucPitchDetector<double, 1>;
template <typename T, int n>
int utl_tuner<T, n>::cleanBlock(utl_tuner_preset& block)
{
    // A reference pitch between 300 and 600 Hz, the mute word on or off.
    int changed = 0;
    const double hz = block.referenceHz.get();
    // The negated test also catches NaN. A stored 3000 becomes 600, while NaN or infinity becomes
    // 440, since clamping has no sensible answer for them.
    if (!(hz >= 300.0 && hz <= 600.0)) {
        block.referenceHz = std::isfinite(hz) ? std::clamp(hz, 300.0, 600.0) : 440.0;
        ++changed;
    }
    if (block.mute != kOruSwitchOn && block.mute != 0) {
        block.mute = 0;
        ++changed;
    }
    return changed;
}

// Must stay below the last member definition, cleanBlock included: the header declares these
// instances extern, so a member defined further down would be left without code at link time.
template class utl_tuner<float, 0>;
template class utl_tuner<double, 1>;

void utl_tuner_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("utl_tuner", utl_tuner, 6);
}
