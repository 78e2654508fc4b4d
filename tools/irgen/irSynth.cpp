/*
 * Computes cabinet and reverb impulses from a shape and a seed, and writes samples as a WAV or in
 * the encoded form. A cabinet goes from a magnitude curve through a minimum-phase transform to a
 * decay search and a fade; a reverb is summed in the time domain from a direct spike, reflections
 * and filtered noise. Both are scaled to a peak of 0.9 at the end. The random draws happen in a
 * fixed order, so adding, removing or reordering one changes the output for the same seed.
 */
#include "irSynth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "orummFileHandling.h"

namespace {

using Complex = std::complex<double>;

// In-place iterative radix-2 FFT; `inverse` uses the positive exponent and scales by 1/N.
void fft(std::vector<Complex>& x, bool inverse)
{
    // The length must be a power of two, since both the reordering and the butterflies rely on
    // halving it.
    const size_t n = x.size();
    // j runs through the bit-reversed values of i: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6.
    // Swapping only when i < j exchanges each pair once instead of undoing it later.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / double(len);
        for (size_t start = 0; start < n; start += len) {
            for (size_t k = 0; k < len / 2; ++k) {
                const Complex w(std::cos(angle * double(k)), std::sin(angle * double(k)));
                const Complex a = x[start + k];
                const Complex b = x[start + k + len / 2] * w;
                x[start + k] = a + b;
                x[start + k + len / 2] = a - b;
            }
        }
    }
    if (inverse)
        for (Complex& v : x) v /= double(n);
}

double bump(double f, double centreHz, double widthOctaves)
{
    // widthOctaves is the standard deviation of a bell over log frequency: one width from the
    // centre the result is 0.607, so a 5 dB presence bump still adds about 3 dB there.
    const double octaves = std::log2(f / centreHz) / widthOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

// The cabinet's magnitude in dB at `f` Hz (f > 0), `ripple` adds seeded smooth wiggles.
double cabinetDb(const irCabinetShape& s, double f, const double ripple[4][2])
{
    const double hp = std::pow(f / s.highPassHz, 4.0);
    double db = 20.0 * std::log10(hp / std::sqrt(1.0 + hp * hp));
    db += s.resonanceDb * bump(f, s.resonanceHz, 0.12);
    db += s.presenceDb * bump(f, s.presenceHz, 0.7);
    // A power of 16 on the squared magnitude is an eighth-order slope, 3 dB down at lowPassHz.
    db -= 10.0 * std::log10(1.0 + std::pow(f / s.lowPassHz, 16.0));
    for (double notch : s.notchHz) db += s.notchDb * bump(f, notch, 0.05);
    for (int i = 0; i < 4; ++i) db += 0.4 * std::sin(ripple[i][0] * std::log2(f) + ripple[i][1]);
    // The floor keeps the high-pass from driving the log spectrum to extreme depths near 0 Hz,
    // where it would reach about -169 dB in the lowest bin with the default shape.
    return std::max(db, -120.0);
}

// The minimum-phase impulse of a magnitude given in dB on the N/2+1 bins 0 … N/2.
std::vector<double> minimumPhase(const std::vector<double>& db)
{
    const size_t half = db.size() - 1, n = 2 * half;
    std::vector<Complex> x(n);
    // Converts dB to the natural log of the magnitude, 20 dB becoming 2.303, so that the complex
    // exponential below undoes it.
    for (size_t k = 0; k <= half; ++k) x[k] = db[k] * std::numbers::ln10 / 20.0;
    // Mirroring the bins makes the spectrum even, which is what makes its cepstrum real.
    for (size_t k = half + 1; k < n; ++k) x[k] = x[n - k];
    fft(x, true);  // real cepstrum
    // Folding moves the negative-time half onto the positive one, which keeps the magnitude and
    // yields the minimum phase. Bins 0 and half are their own mirror images and so are not
    // doubled.
    for (size_t k = 1; k < half; ++k) x[k] *= 2.0;
    for (size_t k = half + 1; k < n; ++k) x[k] = 0.0;
    for (Complex& v : x) v = Complex(v.real(), 0.0);
    fft(x, false);
    for (Complex& v : x) v = std::exp(v);
    fft(x, true);
    std::vector<double> h(n);
    for (size_t i = 0; i < n; ++i) h[i] = x[i].real();
    return h;
}

// Last time (in samples) where the 1 ms peak envelope of `h` reaches `levelDb` re its peak.
size_t lastAbove(const std::vector<double>& h, double levelDb, size_t window)
{
    double peak = 0.0;
    for (double v : h) peak = std::max(peak, std::abs(v));
    const double threshold = peak * std::pow(10.0, levelDb / 20.0);
    for (size_t i = h.size(); i-- > 0;)
        if (std::abs(h[i]) >= threshold) return i + window / 2 < h.size() ? i : h.size() - 1;
    // Reached only for empty input, as the peak sample itself meets any threshold of 0 dB or less.
    return 0;
}

std::vector<float> toPeak(const std::vector<double>& x, double peakWanted)
{
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    std::vector<float> out(x.size());
    // One gain serves the whole buffer, so stereo balance is kept; silence stays zero instead of
    // dividing by zero.
    for (size_t i = 0; i < x.size(); ++i) out[i] = float(peak > 0 ? x[i] * peakWanted / peak : 0.0);
    return out;
}

void putLe(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<float> irMakeCabinet(const irCabinetShape& s)
{
    irRandom rng(s.seed);
    double ripple[4][2];
    // r[0] falls in [1.5, 4.5) radians per octave, so one ripple spans roughly 1.4 to 4.2 octaves.
    for (auto& r : ripple) {
        r[0] = 1.5 + 1.5 * (rng.uniform() + 1.0);       // wiggles per octave × 2π / 2π scale
        r[1] = std::numbers::pi * rng.uniform();
    }
    constexpr size_t kGrid = 32768;
    std::vector<double> db(kGrid / 2 + 1);
    for (size_t k = 0; k < db.size(); ++k) {
        // Bin 0 is evaluated at half a bin, about 0.73 Hz at 48 kHz, because the logarithms need f
        // > 0.
        const double f = std::max(double(k), 0.5) * s.rateHz / double(kGrid);
        db[k] = cabinetDb(s, f, ripple);
    }
    const std::vector<double> h = minimumPhase(db);
    const size_t length = size_t(std::lround(s.lengthMs * s.rateHz / 1000.0));
    const size_t window = size_t(s.rateHz / 1000.0);
    const double target = s.decayMs * s.rateHz / 1000.0;

    // The steepest window rate keeps the crossing earliest; search the rate that puts it at
    // the target (a rate of 0 keeps the natural decay when that is already fast enough).
    std::vector<double> shaped(h.begin(), h.begin() + std::ptrdiff_t(4 * length));
    // Each call rebuilds the buffer from h, so the last call decides what is left in it. The
    // buffer spans four file lengths, which must fit within kGrid.
    const auto shape = [&](double perSample) {
        for (size_t i = 0; i < shaped.size(); ++i) shaped[i] = h[i] * std::exp(-perSample * double(i));
        return double(lastAbove(shaped, -60.0, window));
    };
    double low = 0.0, high = 1.0;
    // Throughout the search low decays too slowly and high fast enough; a rate of 1 falls 60 dB in
    // about 7 samples.
    if (shape(0.0) > target) {
        for (int step = 0; step < 60; ++step) {
            const double mid = 0.5 * (low + high);
            (shape(mid) > target ? low : high) = mid;
        }
        // The last rate tried may have been on the slow side, so the buffer is rebuilt with the
        // one known to fit.
        shape(high);
    }
    shaped.resize(length);
    // A raised cosine over the last 2 ms, 96 samples at 48 kHz, takes the final sample to exactly
    // zero, so the cut does not click.
    const size_t fade = 2 * window;
    for (size_t i = 0; i < fade && i < length; ++i)
        shaped[length - 1 - i] *= 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(fade));
    return toPeak(shaped, 0.9);
}

namespace {

// A second-order low- or high-pass (Q 0.7071, bilinear transform), run twice: fourth order.
class irBandFilter {
public:
    // Each pass is 3 dB down at hz, so the two together are 6 dB down and neighbouring bands meet
    // at half amplitude. hz must lie below half the sample rate.
    irBandFilter(double hz, double rateHz, bool highPass)
    {
        const double w = 2.0 * std::numbers::pi * hz / rateHz, alpha = std::sin(w) / std::numbers::sqrt2;
        const double cosW = std::cos(w), a0 = 1.0 + alpha;
        const double edge = highPass ? (1.0 + cosW) / 2.0 : (1.0 - cosW) / 2.0;
        m_b[0] = edge / a0;
        m_b[1] = (highPass ? -2.0 : 2.0) * edge / a0;
        m_b[2] = edge / a0;
        m_a[0] = -2.0 * cosW / a0;
        m_a[1] = (1.0 - alpha) / a0;
    }
    double process(double x)
    {
        for (State& s : m_stage) {
            const double y = m_b[0] * x + m_b[1] * s.x1 + m_b[2] * s.x2 - m_a[0] * s.y1 - m_a[1] * s.y2;
            // The older history is shifted first; the stage's output then becomes the next stage's
            // input.
            s.x2 = s.x1, s.x1 = x, s.y2 = s.y1, s.y1 = y;
            x = y;
        }
        return x;
    }

private:
    struct State {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    double m_b[3], m_a[2];
    State m_stage[2];
};

}  // namespace

std::vector<float> irMakeReverb(const irReverbShape& s)
{
    const size_t frames = size_t(std::lround(s.lengthS * s.rateHz));
    std::vector<double> out(2 * frames, 0.0);
    // Makes a decay fall to 1/1000, that is by 60 dB, when the age equals the reverberation time.
    const double ln1000 = std::log(1000.0);
    for (int c = 0; c < 2; ++c) {
        irRandom rng(s.seed * 2 + uint64_t(c) * 0x632BE59BD9B4E019ull + 1);
        const size_t first = size_t(std::lround(s.preDelayMs * s.rateHz / 1000.0));
        out[2 * first + size_t(c)] = 1.0;
        for (int r = 0; r < s.reflections; ++r) {
            // Times fall in [12, 80) ms, so the response must be longer than 80 ms for the index
            // to stay inside the buffer.
            const double ms = 12.0 + 68.0 * 0.5 * (rng.uniform() + 1.0);
            const size_t at = size_t(std::lround(ms * s.rateHz / 1000.0));
            const double sign = rng.uniform() < 0 ? -1.0 : 1.0;
            // Adds rather than assigns, as two reflections can share a sample. Levels run from
            // about 0.49 at 12 ms to 0.16 at 80 ms.
            out[2 * at + size_t(c)] += sign * 0.6 * std::exp(-ms / 60.0);
        }
        // Three independent noises, each confined to its band, each with its own decay.
        irBandFilter low(500.0, s.rateHz, false), midLow(500.0, s.rateHz, true), midHigh(4000.0, s.rateHz, false),
            high(4000.0, s.rateHz, true);
        const double startS = s.tailStartMs / 1000.0, fullS = s.tailFullMs / 1000.0;
        for (size_t i = 0; i < frames; ++i) {
            // The noise is drawn and filtered even before the tail starts, so the filters have
            // settled by then and tailStartMs does not shift the random sequence.
            const double bandLow = low.process(rng.uniform());
            const double bandMid = midHigh.process(midLow.process(rng.uniform()));
            const double bandHigh = high.process(rng.uniform());
            const double t = double(i) / s.rateHz;
            if (t < startS) continue;
            const double age = t - startS;
            // Testing for full level first also avoids a division by zero when both times are
            // equal. With the defaults, the gain is 0.5 at 45 ms.
            const double rise = t >= fullS ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * age / (fullS - startS));
            const double tail = bandLow * std::exp(-ln1000 * age / s.lowT60) +
                                bandMid * std::exp(-ln1000 * age / s.midT60) +
                                bandHigh * std::exp(-ln1000 * age / s.highT60);
            out[2 * i + size_t(c)] += 0.3 * rise * tail;
        }
    }
    return toPeak(out, 0.9);
}

bool irWriteWav24(const std::string& path, const std::vector<float>& interleaved, int channels, int rateHz)
{
    const uint32_t dataBytes = uint32_t(interleaved.size() * 3);
    std::string bytes = "RIFF";
    // Counts everything after this field, padding included: 2400 mono samples give 36 + 7200 =
    // 7236.
    putLe(bytes, 4 + 8 + 16 + 8 + dataBytes + (dataBytes & 1), 4);
    bytes += "WAVEfmt ";
    putLe(bytes, 16, 4);
    putLe(bytes, 1, 2);
    putLe(bytes, uint32_t(channels), 2);
    putLe(bytes, uint32_t(rateHz), 4);
    putLe(bytes, uint32_t(rateHz * channels * 3), 4);
    putLe(bytes, uint32_t(channels * 3), 2);
    putLe(bytes, 24, 2);
    bytes += "data";
    putLe(bytes, dataBytes, 4);
    for (float x : interleaved) {
        // The clamp matters at +1.0, which would round to 8388608, one more than 24 bits can hold.
        const long step = std::clamp(std::lround(double(x) * 8388608.0), -8388608L, 8388607L);
        putLe(bytes, uint32_t(step), 3);
    }
    // RIFF chunks are aligned to even sizes; the pad byte is left out of the data chunk's own
    // length.
    if (dataBytes & 1) bytes.push_back('\0');
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so the file is closed even after a short write, and its result counts
    // because buffered data may fail only then.
    return std::fclose(file) == 0 && written;
}

bool irWriteEncoded(const std::string& path, const std::vector<float>& interleaved, int channels, int rateHz)
{
    constexpr int32_t kEncodingNumber = 1;
    orummFileHandling file(wxString::FromUTF8(path.c_str()), ORUMM_KIND_RIFF, true);
    if (!file.isValid()) return false;
    // The encoding is chosen before any samples are written; the count passed next is frames per
    // channel, not values.
    file.setEncoding(kEncodingNumber, wxString());
    return file.writeFloatData(interleaved.data(), int32_t(interleaved.size() / size_t(channels)), channels, rateHz);
}
