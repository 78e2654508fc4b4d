// The generated impulse responses: both forms of each file load through the program's two
// loaders and agree to 24-bit rounding, sox reads the plain ones, the cabinets and the reverb
// have the shapes they are made for (measured here by direct DFT sums and envelopes, not by
// the generator's code), and a second run of the generator writes the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "II_fftconv.h"
#include "impulseTestSupport.h"
#include "orucConvolver.h"
#include "orummFileHandling.h"

namespace {

// Expected rate of all generated files; the tests also multiply seconds by it to get frame
// indexes, so 0.005 s is frame 240.
constexpr int kRate = 48000;
const std::string kRoot = OSTRANA_BUILD_ROOT;

// Stems without a suffix: the tests append .ewav or .wav to reach the two forms of one response.
const char* const kCabinets[] = {
    "impulses/Default 4x12",
    "impulses/Tavrel Collection/Corvane 4x12/sm57 (b)",
    "impulses/Tavrel Collection/Brimstar 4x12/md441 (a)",
};
const char* const kReverb = "reverbs/Amps/Corvane";

// Decoded audio that both readers produce, so the measurements below work on either form. A
// default Sound has no channels, and frames() then answers 0 instead of dividing by zero. at()
// does no range check.
struct Sound {
    int channels = 0;
    int rate = 0;
    std::vector<double> samples;  // interleaved
    double at(size_t frame, int c) const { return samples[frame * size_t(channels) + size_t(c)]; }
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// A file that cannot be opened comes back as an empty string, so callers have to check the size
// themselves.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Little-endian read of up to four bytes: 80 BB 00 00 gives 0xBB80 = 48000. The cast to uint8_t
// keeps bytes from 0x80 up from being sign-extended over the higher ones. The caller must make
// sure that at + bytes lies within the string.
uint32_t le(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
    return v;
}

// The plain file read by hand: canonical 44-byte header, 24-bit PCM, scaled by 2^-23.
Sound readPlain(const std::string& path)
{
    const std::string b = slurp(path);
    Sound s;
    EXPECT_GE(b.size(), 44u);
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so this return is what keeps the header reads below in range.
    if (b.size() < 44) return s;
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(b, 20, 2), 1u);   // PCM
    EXPECT_EQ(le(b, 34, 2), 24u);  // bits
    EXPECT_EQ(b.substr(36, 4), "data");
    s.channels = int(le(b, 22, 2));
    s.rate = int(le(b, 24, 4));
    // The declared data size is cut to the bytes really present, so a truncated file gives fewer
    // samples instead of a read past the end.
    const size_t bytes = std::min<size_t>(le(b, 40, 4), b.size() - 44);
    for (size_t i = 0; i + 3 <= bytes; i += 3) {
        int32_t v = int32_t(le(b, 44 + i, 3));
        // Sign extension from 24 to 32 bits: 0xFFFFFF is 16777215, less 16777216 gives -1.
        if (v & 0x800000) v -= 0x1000000;
        s.samples.push_back(double(v) / 8388608.0);
    }
    return s;
}

// Goes through the program's own file class, unlike readPlain, and insists on the encoding chunk,
// so a plain file under the .ewav name fails here.
Sound readEncoded(const std::string& path)
{
    orummFileHandling file(wxString::FromUTF8(path.c_str()), ORUMM_KIND_RIFF, false);
    Sound s;
    EXPECT_TRUE(file.isValid()) << path;
    int32_t number = 0;
    wxString text;
    EXPECT_TRUE(file.readEncodingChunk(number, text)) << path << " is not in the encoded form";
    EXPECT_NE(number, 0);
    s.channels = file.getChannels();
    s.rate = file.getSampleRate();
    int32_t frames = 0;
    const std::unique_ptr<float[]> data = file.readSamples(10000000, frames);
    // Without data the Sound stays empty, which the caller's length checks catch. The index is
    // 64-bit so that frames times channels cannot overflow.
    if (data)
        for (int64_t i = 0; i < int64_t(frames) * s.channels; ++i) s.samples.push_back(data[size_t(i)]);
    return s;
}

double peakOf(const Sound& s, int c)
{
    double peak = 0;
    for (size_t i = 0; i < s.frames(); ++i) peak = std::max(peak, std::abs(s.at(i, c)));
    return peak;
}

// |H(f)| in dB of channel 0 by a direct DFT sum.
double responseDb(const Sound& s, double hz)
{
    // The sum is not normalised: a single sample of 1.0 gives 0 dB at any frequency. The tests
    // therefore compare levels with a reference from the same file, not with absolute figures.
    // Each call walks the whole response.
    std::complex<double> sum = 0;
    for (size_t i = 0; i < s.frames(); ++i)
        sum += s.at(i, 0) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / s.rate);
    return 20.0 * std::log10(std::abs(sum));
}

// Seconds of the last sample at or above `db` re the channel's peak.
double lastAboveS(const Sound& s, int c, double db)
{
    // Amplitude decibels: -60 gives a thousandth of the peak. For db up to 0 the peak sample
    // itself passes, so the 0 at the end is reached only when there are no frames.
    const double threshold = peakOf(s, c) * std::pow(10.0, db / 20.0);
    for (size_t i = s.frames(); i-- > 0;)
        if (std::abs(s.at(i, c)) >= threshold) return double(i) / s.rate;
    return 0;
}

double firstAboveS(const Sound& s, int c, double db)
{
    const double threshold = peakOf(s, c) * std::pow(10.0, db / 20.0);
    for (size_t i = 0; i < s.frames(); ++i)
        if (std::abs(s.at(i, c)) >= threshold) return double(i) / s.rate;
    // Reached when there are no frames; the huge time makes upper-bound checks on the onset fail.
    return 1e9;
}

// Reverberation time from the slope of 50 ms energies (dB) between `from` and `to` seconds,
// after a one-pole low-pass at `lowHz`, or (lowHz 0) after three first differences, which
// weight the spectrum by f^6 so that the top octaves dominate.
double t60(const Sound& s, int c, double lowHz, double from, double to)
{
    std::vector<double> x(s.frames());
    for (size_t i = 0; i < x.size(); ++i) x[i] = s.at(i, c);
    if (lowHz > 0) {
        // The pole for 150 Hz at 48 kHz is exp(-0.0196), about 0.981. The factor 1 - p below keeps
        // the gain at 0 Hz at one.
        const double p = std::exp(-2.0 * std::numbers::pi * lowHz / s.rate);
        double state = 0;
        for (double& v : x) v = state = (1 - p) * v + p * state;
    } else {
        // Each pass runs from the end to the start, so x[i - 1] is still the value from before
        // this pass when it is subtracted. Going upwards would feed already changed samples into
        // the next difference.
        for (int pass = 0; pass < 3; ++pass)
            for (size_t i = x.size(); i-- > 1;) x[i] -= x[i - 1];
    }
    const size_t window = size_t(s.rate / 20);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    // Only whole windows count: 0.3 to 1.5 s at 48 kHz gives 24 windows of 2400 frames. The range
    // must contain signal, as a window of pure zeros has an energy of minus infinity dB and spoils
    // the fit.
    for (size_t start = size_t(from * s.rate); start + window <= size_t(to * s.rate); start += window) {
        double energy = 0;
        for (size_t i = start; i < start + window; ++i) energy += x[i] * x[i];
        const double t = (double(start) + window / 2.0) / s.rate, y = 10.0 * std::log10(energy);
        sx += t, sy += y, sxx += t * t, sxy += t * y, ++count;
    }
    // Least-squares slope in dB per second over the window centres; it takes at least two windows,
    // or the divisor is zero. A slope of -30 dB per second gives a time of 2 s.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

// The multiplication is meant to wrap at 64 bits, which is defined for unsigned types. The cast to
// uint8_t keeps a negative char from flipping the upper bits of the hash.
uint64_t fnv1a(const std::string& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (char ch : bytes) h = (h ^ uint8_t(ch)) * 0x100000001b3ull;
    return h;
}

// Paths relative to an output root, eight in all, so the same list serves the build tree and a
// fresh generator run.
std::vector<std::string> allFiles()
{
    std::vector<std::string> files;
    for (const char* stem : kCabinets) {
        files.push_back(std::string(stem) + ".ewav");
        files.push_back(std::string(stem) + ".wav");
    }
    files.push_back(std::string(kReverb) + ".ewav");
    files.push_back(std::string(kReverb) + ".wav");
    return files;
}

// Returns what the command printed to standard output, with trailing newlines and blanks cut so
// that callers can compare exact strings. Error output is included only if the command redirects
// it. The exit status is dropped, and a failed popen gives an empty string.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

TEST(GeneratedImpulses, BothFormsAgreeToTwentyFourBitRounding)
{
    for (const char* stem : {kCabinets[0], kCabinets[1], kCabinets[2], kReverb}) {
        SCOPED_TRACE(stem);
        const Sound encoded = readEncoded(kRoot + "/" + stem + ".ewav");
        const Sound plain = readPlain(kRoot + "/" + stem + ".wav");
        EXPECT_EQ(encoded.rate, kRate);
        EXPECT_EQ(plain.rate, kRate);
        // Comparing pointers is enough here, because the list holds the pointer kReverb itself.
        EXPECT_EQ(encoded.channels, stem == kReverb ? 2 : 1);
        EXPECT_EQ(plain.channels, encoded.channels);
        // Equal lengths are asserted, not just expected, since the loop below indexes both vectors
        // by the length of one.
        ASSERT_EQ(plain.samples.size(), encoded.samples.size());
        ASSERT_FALSE(plain.samples.empty());
        for (size_t i = 0; i < plain.samples.size(); ++i)
            ASSERT_LE(std::abs(plain.samples[i] - encoded.samples[i]), 0.5 / 8388608.0 + 1e-9) << "sample " << i;
        // The encoded payload is not the plain float bytes.
        const std::string raw = slurp(kRoot + "/" + stem + ".ewav");
        // The probe is taken about where channel 0 first reaches a tenth of its peak, as the four
        // zero bytes of a silent sample could turn up elsewhere in the file. Multiplying by the
        // channel count turns the frame into an interleaved index.
        const float first = float(encoded.samples[size_t(firstAboveS(encoded, 0, -20) * kRate) * size_t(encoded.channels)]);
        EXPECT_EQ(raw.find(std::string(reinterpret_cast<const char*>(&first), 4)), std::string::npos);
    }
}

TEST(GeneratedImpulses, SoxReadsThePlainFiles)
{
    ASSERT_FALSE(run("command -v soxi").empty()) << "sox is needed (scripts/packages.txt)";
    for (const char* stem : {kCabinets[0], kCabinets[1], kCabinets[2], kReverb}) {
        SCOPED_TRACE(stem);
        // The quotes are needed because the cabinet paths contain blanks and parentheses, which
        // the shell would interpret.
        const std::string quoted = "'" + kRoot + "/" + stem + ".wav'";
        const Sound plain = readPlain(kRoot + "/" + stem + ".wav");
        EXPECT_EQ(run("soxi -r " + quoted + " 2>&1"), "48000");
        EXPECT_EQ(run("soxi -c " + quoted + " 2>&1"), std::to_string(plain.channels));
        EXPECT_EQ(run("soxi -b " + quoted + " 2>&1"), "24");
        EXPECT_EQ(run("soxi -s " + quoted + " 2>&1"), std::to_string(plain.frames()));
        // sox decodes every sample: its peak equals ours.
        const std::string stat = run("sox " + quoted + " -n stat 2>&1 | grep 'Maximum amplitude' | tr -s ' ' | cut -d' ' -f3");
        // The largest signed sample, not the largest magnitude, because sox reports the minimum
        // amplitude separately.
        const double ours = *std::max_element(plain.samples.begin(), plain.samples.end());
        EXPECT_NEAR(std::atof(stat.c_str()), ours, 1e-5);
    }
}

TEST(GeneratedImpulses, BothFormsLoadThroughTheCabinetReader)
{
    for (const char* stem : kCabinets) {
        for (const char* suffix : {".ewav", ".wav"}) {
            SCOPED_TRACE(std::string(stem) + suffix);
            // Created before the convolvers and anew for each file, so a message box raised while
            // loading is caught and belongs to the file named in the trace.
            LoadWitness witness;
            const orucConvolver<float, 0> single(kRoot + "/" + stem + suffix, 48000.0f, -32.0f);
            const orucConvolver<double, 1> twice(kRoot + "/" + stem + suffix, 192000.0f, -48.0f);
            EXPECT_GT(single.m_iLength, 100);   // the first few ms lie above −32 dB
            EXPECT_LE(single.m_iLength, 2400);
            // 192 kHz needs four times the samples for the same duration, and the lower cut of -48
            // dB keeps at least as much of the tail; a factor of three leaves room for rounding
            // and resampling.
            EXPECT_GT(twice.m_iLength, 3 * single.m_iLength);
            EXPECT_TRUE(witness.boxes().empty());
        }
    }
}

TEST(GeneratedImpulses, BothReverbFormsLoadThroughTheReverbConvolver)
{
    for (const char* suffix : {".ewav", ".wav"}) {
        SCOPED_TRACE(suffix);
        LoadWitness witness;
        std::unique_ptr<II_fftconv<float, 0>> reverb(createFFTConvolver<float, 0>(9));
        ASSERT_TRUE(reverb);
        orucImpulseSettings settings{};
        const std::string name = std::string("Amps/Corvane") + suffix;
        // The extra byte copies the terminating zero. The name is relative to the reverbs folder
        // passed to loadImpulse, hence without the prefix that kReverb carries.
        std::memcpy(settings.name, name.c_str(), name.size() + 1);
        settings.inBaseDir = true;
        reverb->loadImpulse(48000.0f, settings, wxString::FromUTF8((kRoot + "/reverbs/").c_str()));
        EXPECT_TRUE(witness.boxes().empty());
        reverb->setMix(10.0f);
        reverb->setActive(true);
        std::vector<float> left(512, 0.0f), right(512, 0.0f);
        left[0] = right[0] = 1.0f;
        double energy = 0;
        // 40 blocks of 512 are 20480 frames, about 0.43 s, which reaches far beyond the 10 ms
        // pre-delay (480 frames). processBlock works in place, so the buffers are cleared after
        // each block; otherwise the output would go back in as input.
        for (int block = 0; block < 40; ++block) {
            float* channels[2] = {left.data(), right.data()};
            reverb->processBlock(channels, 512, 2);
            for (int i = 0; i < 512; ++i) energy += double(left[i]) * left[i] + double(right[i]) * right[i];
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
        }
        EXPECT_GT(energy, 0.0);
    }
}

TEST(GeneratedImpulses, CabinetsSoundLikeAClosedFourByTwelve)
{
    for (const char* stem : kCabinets) {
        SCOPED_TRACE(stem);
        const Sound h = readPlain(kRoot + "/" + stem + ".wav");
        ASSERT_EQ(h.channels, 1);
        EXPECT_NEAR(double(h.frames()) / kRate, 0.050, 0.005);
        // Reference: the median level between 300 Hz and 1 kHz.
        std::vector<double> mid;
        // Steps of 5 percent spread the points evenly over the octaves; equal steps in hertz would
        // give the upper part more weight in the median.
        for (double f = 300; f <= 1000; f *= 1.05) mid.push_back(responseDb(h, f));
        // Puts just the median in its place, which is all that is read; the rest of the vector
        // stays unsorted.
        std::nth_element(mid.begin(), mid.begin() + std::ptrdiff_t(mid.size() / 2), mid.end());
        const double ref = mid[mid.size() / 2];
        // Zero means not found and also keeps the scan going. Walking down from 300 Hz stops at
        // the first frequency 3 dB under the reference, and a response that never drops leaves 0,
        // which fails the lower bound.
        double low = 0;
        for (double f = 300; f > 20 && low == 0; f -= 1)
            if (responseDb(h, f) < ref - 3) low = f;
        EXPECT_GE(low, 80);
        EXPECT_LE(low, 120);
        double presence = -1e9;
        for (double f = 2000; f <= 4000; f += 50) presence = std::max(presence, responseDb(h, f));
        EXPECT_GT(presence, ref + 2);
        // The same scan upwards from 2 kHz in steps of 10 Hz; here too an unfound edge stays 0 and
        // fails.
        double high = 0;
        for (double f = 2000; f < 20000 && high == 0; f += 10)
            if (responseDb(h, f) < ref - 3) high = f;
        EXPECT_GE(high, 4500);
        EXPECT_LE(high, 7000);
        EXPECT_LT(responseDb(h, 10000), ref - 30);  // steep above 5 kHz
        // Minimum-phase: the peak comes first, most energy within 5 ms; down 60 dB within
        // 50 ms, but no bare click either.
        EXPECT_LT(firstAboveS(h, 0, -0.01), 0.002);
        // The first 5 ms are 240 frames. A silent file would make the ratio 0/0, which is not a
        // number and fails the comparison.
        double early = 0, total = 0;
        for (size_t i = 0; i < h.frames(); ++i) {
            total += h.at(i, 0) * h.at(i, 0);
            if (i < size_t(0.005 * kRate)) early += h.at(i, 0) * h.at(i, 0);
        }
        EXPECT_GT(early / total, 0.9);
        EXPECT_GE(lastAboveS(h, 0, -40), 0.003);
        EXPECT_LE(lastAboveS(h, 0, -60), 0.050);
    }
}

TEST(GeneratedImpulses, ReverbHasPreDelayReflectionsAndADecorrelatedDecayingTail)
{
    const Sound r = readPlain(kRoot + "/" + kReverb + ".wav");
    ASSERT_EQ(r.channels, 2);
    EXPECT_NEAR(double(r.frames()) / kRate, 2.0, 0.01);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(firstAboveS(r, c, -90), 0.010, 0.0002);  // silent pre-delay of 10 ms
        int early = 0;                                        // sparse: single reflections up to 30 ms
        // Comparing with exactly zero is sound, since a 24-bit sample of 0 decodes to exactly 0.0.
        // The range is 1440 frames and includes the silent pre-delay.
        for (size_t i = 0; i < size_t(0.030 * kRate); ++i) early += r.at(i, c) != 0;
        EXPECT_LE(early, 12);
        EXPECT_GE(early, 2);
        const double lowT60 = t60(r, c, 150, 0.3, 1.5);
        // The treble is measured earlier than the bass because it fades sooner: at 0.7 s for 60 dB
        // it loses about 39 dB over these 0.45 s. Both tolerances below are 20 percent of the
        // target time.
        const double highT60 = t60(r, c, 0, 0.05, 0.5);
        EXPECT_NEAR(lowT60, 2.0, 0.4);
        EXPECT_NEAR(highT60, 0.7, 0.14);
        EXPECT_LT(highT60, lowT60);
    }
    // Normalised correlation of the two channels between 0.1 and 1 s, past the early reflections.
    // Identical channels would give 1, unrelated noise a value near 0.
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = size_t(0.1 * kRate); i < size_t(1.0 * kRate); ++i) {
        xy += r.at(i, 0) * r.at(i, 1), xx += r.at(i, 0) * r.at(i, 0), yy += r.at(i, 1) * r.at(i, 1);
    }
    EXPECT_LT(std::abs(xy / std::sqrt(xx * yy)), 0.1);
}

TEST(GeneratedImpulses, ASecondRunWritesTheSameBytes)
{
    oruTempDir dir("oruIrgen");
    ASSERT_EQ(std::system(("'" + std::string(OSTRANA_IRGEN) + "' '" + dir.path() + "'").c_str()), 0);
    for (const std::string& file : allFiles()) {
        SCOPED_TRACE(file);
        const std::string built = slurp(kRoot + "/" + file), again = slurp(dir.path() + "/" + file);
        // Without this, two unreadable files would both be empty and compare as equal.
        ASSERT_FALSE(built.empty());
        EXPECT_EQ(fnv1a(built), fnv1a(again));
        // Compares all bytes, which the hash alone does not prove equal; as a plain truth value it
        // keeps the binary contents out of the failure message, while the hashes above give
        // something short to print.
        EXPECT_TRUE(built == again);
    }
}
