// The amplifiers' gain and harmonic distortion at three input levels and five frequencies,
// against figures measured once on the tree the figures were taken from: a change of how the
// amplifiers compute (faster tube look-ups, contracted multiply-adds, channels side by side)
// may move the sound only within 0.1 dB of gain and 2 % (relative) of distortion.
//
// OSTRANA_PRINT_HARMONICS=1 prints the measured table in the form the figures below take.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "amp_tavrelBrimstar.h"
#include "amp_tavrelCorvane.h"
#include "oruAmpFixture.h"
#include "oruCpuFeatures.h"
#include "oruDirectories.h"
#include "oruPrecision.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "power_01.h"
#include "power_tavrelCorvane.h"
#include "pre_tavrelCorvane.h"

namespace {

constexpr int kLevels = 3, kFrequencies = 5;
constexpr double kLevelPeaks[kLevels] = {0.02, 0.1, 0.5};
constexpr double kFrequenciesHz[kFrequencies] = {100, 300, 1000, 3000, 6000};

// Gain of the fundamental (dB) and total harmonic distortion (harmonics 2..9 below half the
// rate, as a fraction of the fundamental) at one level and frequency.
struct Harmonics {
    double gainDb, thd;
};
using Table = Harmonics[kLevels][kFrequencies];

// Amplitude of the component at `cycles` whole periods over the window (a rectangular window
// over whole periods: no leakage between harmonics of a periodic output).
double amplitudeAt(const std::vector<double>& window, int cycles)
{
    double re = 0, im = 0;
    const double step = 2 * M_PI * cycles / double(window.size());
    for (size_t i = 0; i < window.size(); ++i) {
        re += window[i] * std::cos(step * double(i));
        im += window[i] * std::sin(step * double(i));
    }
    return 2 * std::hypot(re, im) / double(window.size());
}

// A fresh module at 48 kHz (four times that in the double engine) is fed 0.3 s of silence (its
// supply charges), then a sine of peak `level` on both channels for 0.3 s; the last 0.1 s of
// each channel is analysed. Both channels must give the same figures, and a second module fed
// the same sine in mono blocks must give its gain within 0.01 dB and its distortion within 5 %:
// in the single-precision entry with fused multiply-adds the mono road rounds otherwise than the
// two-channel one, which moves the low-level distortion of the clean channel by up to 3 %.
template <class Module, typename T, int n>
Harmonics measure(oruTestEngine<T, n>& engine, double level, double hz)
{
    std::unique_ptr<Module> modules[2];
    for (auto& module : modules) {
        module = std::make_unique<Module>(&engine);
        module->resetChannelMode();
        module->prepare();
    }
    const double rate = modules[0]->getSampleRate();
    const int settle = int(rate * 0.3), window = int(rate * 0.1), block = 256;
    std::vector<double> out[3];  // the stereo module's channels, then the mono module's
    orucSampleBuffer<T> buffers[3];
    for (auto& b : buffers) b.allocate(block);
    for (int start = 0; start < 2 * settle; start += block) {
        const int count = std::min(block, 2 * settle - start);
        for (int i = 0; i < count; ++i) {
            const int t = start + i - settle;
            const T x = t < 0 ? T(0) : T(level * std::sin(2 * M_PI * hz * t / rate));
            buffers[0].samples()[i] = buffers[1].samples()[i] = buffers[2].samples()[i] = x;
        }
        modules[0]->process(buffers, count, 2);
        modules[1]->process(buffers + 2, count, 1);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < count; ++i)
                if (start + i >= 2 * settle - window) out[c].push_back(double(buffers[c].samples()[i]));
    }
    Harmonics h[3];
    const int cycles = int(std::lround(hz * 0.1));
    for (int c = 0; c < 3; ++c) {
        const double fundamental = amplitudeAt(out[c], cycles);
        double sum = 0;
        for (int k = 2; k <= 9 && k * hz < rate / 2; ++k) sum += std::pow(amplitudeAt(out[c], k * cycles), 2);
        h[c] = {20 * std::log10(fundamental / level), std::sqrt(sum) / fundamental};
    }
    EXPECT_NEAR(h[1].gainDb, h[0].gainDb, 1e-3) << "the channels differ";
    EXPECT_NEAR(h[1].thd, h[0].thd, 1e-3 * h[0].thd + 1e-7) << "the channels differ";
    EXPECT_NEAR(h[2].gainDb, h[0].gainDb, 0.01) << "mono differs from stereo";
    EXPECT_NEAR(h[2].thd, h[0].thd, 0.05 * h[0].thd + 1e-7) << "mono differs from stereo";
    if (std::getenv("OSTRANA_PRINT_HARMONICS"))
        std::printf("mono against stereo: %.5f dB, distortion x %.5f\n", h[2].gainDb - h[0].gainDb, h[2].thd / h[0].thd);
    return h[0];
}

// The table of one amplifier through the entry the processor takes and through the generic one.
template <class Module, typename T, int n>
void expectTable(const char* name, const Table& expected)
{
    oruTempDir dir{"harmonics"};  // no built-in reverb impulse: the dry road is measured
    oruSetDirectories(wxString(dir.path()), wxString(dir.path()), wxString(dir.path()));
    oruTestEngine<T, n> engine;
    engine.setStreamRate(48000.0f);
    engine.setMaxBlockSize(256);
    for (const bool generic : {false, true}) {
        oruForceGenericKernels(generic);
        std::string table = std::string("// ") + name + (n == 0 ? ", float\n{\n" : ", double\n{\n");
        char figures[64];
        for (int l = 0; l < kLevels; ++l) {
            table += "    {";
            for (int f = 0; f < kFrequencies; ++f) {
                const Harmonics h = measure<Module, T, n>(engine, kLevelPeaks[l], kFrequenciesHz[f]);
                std::snprintf(figures, sizeof figures, "{%.4f, %.6g}%s", h.gainDb, h.thd,
                              f + 1 < kFrequencies ? ", " : "},\n");
                table += figures;
                const Harmonics& e = expected[l][f];
                const std::string where = std::string(name) + (generic ? " (generic)" : "") + " at " +
                                          std::to_string(kLevelPeaks[l]) + ", " +
                                          std::to_string(int(kFrequenciesHz[f])) + " Hz";
                EXPECT_NEAR(h.gainDb, e.gainDb, 0.1) << where;
                EXPECT_NEAR(h.thd, e.thd, 0.02 * e.thd) << where;
            }
        }
        if (!generic && std::getenv("OSTRANA_PRINT_HARMONICS")) std::printf("%s},\n", table.c_str());
    }
    oruForceGenericKernels(false);
    oruSetDirectories("", "", "");
}

template <typename P>
class AmpHarmonicsTest : public ::testing::Test {};
TYPED_TEST_SUITE(AmpHarmonicsTest, oruPrecisions);

// Measured on the tree before the amplifiers' inner loops were reworked for speed (power_01's
// taken again once its stages came to rest on silence at a preparation, without its start-up swing;
// its distortion at the lowest level and 6 kHz, where the two entries differ most, is their mean).
// clang-format off
const Table kCorvane[2] = {
{
    {{-1.8732, 0.00969847}, {-9.2519, 0.00259374}, {3.8970, 0.0164942}, {19.9853, 0.238311}, {24.8761, 0.123223}},
    {{-1.9848, 0.0448145}, {-9.2718, 0.0136431}, {3.4820, 0.122234}, {12.4803, 0.376419}, {13.2102, 0.0259596}},
    {{-3.6150, 0.285137}, {-9.8724, 0.120186}, {-1.6272, 0.37124}, {-2.0612, 0.442722}, {-1.8975, 0.0436947}},
},
{
    {{-0.6718, 0.00474948}, {-8.8366, 0.00148167}, {3.2884, 0.00777741}, {20.3680, 0.0894284}, {26.9722, 0.117606}},
    {{-0.7047, 0.0238087}, {-8.8385, 0.00692618}, {3.2291, 0.0406941}, {12.8544, 0.400416}, {14.3506, 0.040831}},
    {{-2.6813, 0.197463}, {-8.9416, 0.0382208}, {-1.5767, 0.334065}, {-1.5727, 0.483356}, {-0.6752, 0.0781769}},
},
};
const Table kBrimstar[2] = {
{
    {{25.6205, 0.153718}, {27.3308, 0.361328}, {27.6587, 0.428598}, {27.7269, 0.372537}, {28.1503, 0.0336798}},
    {{11.0924, 0.17917}, {13.2866, 0.363325}, {13.6632, 0.427749}, {13.7411, 0.369919}, {14.1867, 0.0392324}},
    {{-3.1591, 0.206417}, {-0.7523, 0.367331}, {-0.3264, 0.427041}, {-0.2414, 0.368778}, {0.1811, 0.0438721}},
},
{
    {{25.9167, 0.163719}, {27.6664, 0.363994}, {28.0358, 0.461347}, {28.3559, 0.437821}, {29.3648, 0.0865628}},
    {{11.3896, 0.185117}, {13.6170, 0.366855}, {14.0370, 0.461702}, {14.3818, 0.438715}, {15.4247, 0.0855046}},
    {{-2.8711, 0.212117}, {-0.4223, 0.370669}, {0.0465, 0.461218}, {0.4022, 0.438115}, {1.4439, 0.0857064}},
},
};
const Table kPreamp[2] = {
{
    {{-8.4490, 0.00122808}, {-3.5564, 0.00240403}, {5.7650, 0.000449351}, {11.8408, 0.000482272}, {11.7153, 0.000579526}},
    {{-8.4590, 0.000403373}, {-3.5562, 0.000528979}, {5.7646, 0.00130026}, {11.8407, 0.00248296}, {11.7137, 0.00245602}},
    {{-8.4591, 0.0012308}, {-3.5560, 0.00209542}, {5.7631, 0.00648348}, {11.8336, 0.0125419}, {11.7032, 0.0123761}},
},
{
    {{-8.5155, 8.11583e-05}, {-3.6799, 3.4304e-05}, {5.6264, 0.000251324}, {11.6920, 0.000490849}, {11.4358, 0.00044073}},
    {{-8.5155, 0.000283547}, {-3.6797, 0.00042101}, {5.6265, 0.00127876}, {11.6919, 0.0024445}, {11.4354, 0.00219401}},
    {{-8.5153, 0.00123614}, {-3.6796, 0.0020692}, {5.6253, 0.006385}, {11.6853, 0.0122671}, {11.4258, 0.0110333}},
},
};
const Table kPower[2] = {
{
    {{14.2644, 0.0360795}, {13.9775, 0.0301813}, {13.3834, 0.0280629}, {14.3825, 0.0564811}, {18.7946, 0.0379021}},
    {{10.8900, 0.257412}, {11.0445, 0.238481}, {11.0334, 0.243518}, {11.4732, 0.350231}, {12.4491, 0.0653581}},
    {{-2.9886, 0.45002}, {-2.7556, 0.446451}, {-2.7081, 0.478541}, {-2.5890, 0.442514}, {-1.7615, 0.018045}},
},
{
    {{14.2610, 0.0360711}, {13.9792, 0.0302622}, {13.4394, 0.0287076}, {14.7100, 0.063355}, {19.7392, 0.0542671}},
    {{10.8947, 0.257423}, {11.0530, 0.239283}, {11.0780, 0.25204}, {11.7581, 0.378143}, {13.3546, 0.0969175}},
    {{-2.9819, 0.450388}, {-2.7456, 0.450062}, {-2.6675, 0.506917}, {-2.2824, 0.471915}, {-0.7996, 0.0438977}},
},
};
const Table kPower01[2] = {
{
    {{-2.9527, 0.000516526}, {-2.7200, 0.000308968}, {-4.0293, 0.000346072}, {-4.3475, 0.000318809}, {-5.9888, 0.0001561}},
    {{-5.2952, 0.00197058}, {-5.0655, 0.00120877}, {-6.3761, 0.00133535}, {-6.6941, 0.00124731}, {-8.3321, 0.000604763}},
    {{-11.0637, 0.00420121}, {-10.8407, 0.00302109}, {-12.1535, 0.00344995}, {-12.4708, 0.00323101}, {-14.1016, 0.00157423}},
},
{
    {{-2.9636, 0.000523577}, {-2.7723, 0.000317444}, {-4.1053, 0.000351932}, {-4.1732, 0.000361439}, {-5.1001, 0.000149715}},
    {{-5.3063, 0.00196445}, {-5.1180, 0.00120405}, {-6.4519, 0.00134278}, {-6.5196, 0.0013461}, {-7.4439, 0.000547619}},
    {{-11.0746, 0.00418238}, {-10.8929, 0.00299622}, {-12.2289, 0.00346441}, {-12.2961, 0.00347813}, {-13.2138, 0.00140936}},
},
};
// clang-format on

TYPED_TEST(AmpHarmonicsTest, AmplifiersKeepTheirGainAndDistortion)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    expectTable<amp_tavrelCorvane<T, n>, T, n>("amp_tavrelCorvane", kCorvane[n]);
    expectTable<amp_tavrelBrimstar<T, n>, T, n>("amp_tavrelBrimstar", kBrimstar[n]);
    expectTable<pre_tavrelCorvane<T, n>, T, n>("pre_tavrelCorvane", kPreamp[n]);
    expectTable<power_tavrelCorvane<T, n>, T, n>("power_tavrelCorvane", kPower[n]);
    expectTable<power_01<T, n>, T, n>("power_01", kPower01[n]);
}

// The entry built for fused multiply-adds against the generic one: two modules alike, each fed
// the same random stereo blocks of every length 1..513 in turn (each channel its own signal),
// one through each entry. Contracted multiply-adds round differently, and a tube stage's output
// is a small difference of plate values, so the outputs agree within a bound rather than bit for
// bit: the largest difference stays below kEntryBound[n] of the generic output's RMS.
constexpr double kEntryBound[2] = {1e-2, 1e-10};

template <class Module, typename T, int n>
void expectEntriesAgree(const char* name)
{
    if (!oruHasAvx2Fma()) GTEST_SKIP() << "this processor has no fused multiply-add entry";
    oruTempDir dir{"entries"};
    oruSetDirectories(wxString(dir.path()), wxString(dir.path()), wxString(dir.path()));
    oruTestEngine<T, n> engine;
    engine.setStreamRate(48000.0f);
    engine.setMaxBlockSize(513);
    std::unique_ptr<Module> modules[2];
    for (auto& m : modules) {
        m = std::make_unique<Module>(&engine);
        m->resetChannelMode();
        m->prepare();
    }
    orucSampleBuffer<T> buffers[2][2];
    for (auto& pair : buffers)
        for (auto& b : pair) b.allocate(513);
    unsigned seed = 2024u;
    double worst = 0, sum = 0;
    long samples = 0;
    for (int length = 1; length <= 513; ++length) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const T x = T(0.5 * (double(seed >> 8) / double(1u << 24) - 0.5)) * T(c == 0 ? 1.0 : 0.6);
                buffers[0][c].samples()[i] = buffers[1][c].samples()[i] = x;
            }
        for (int entry = 0; entry < 2; ++entry) {
            oruForceGenericKernels(entry == 1);
            modules[entry]->process(buffers[entry], length, 2);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i) {
                const double fast = double(buffers[0][c].samples()[i]), generic = double(buffers[1][c].samples()[i]);
                ASSERT_TRUE(std::isfinite(fast)) << name << " length " << length;
                worst = std::max(worst, std::abs(fast - generic));
                sum += generic * generic;
                ++samples;
            }
    }
    oruForceGenericKernels(false);
    oruSetDirectories("", "", "");
    const double rms = std::sqrt(sum / double(samples));
    ASSERT_GT(rms, 1e-4) << name << " passes the signal";
    EXPECT_LE(worst, kEntryBound[n] * rms) << name;
    if (std::getenv("OSTRANA_PRINT_HARMONICS"))
        std::printf("%s %s: largest difference %.3g of the RMS\n", name, n == 0 ? "float" : "double", worst / rms);
}

TYPED_TEST(AmpHarmonicsTest, EntriesAgreeOnRandomBlocksOfEveryLength)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    expectEntriesAgree<amp_tavrelCorvane<T, n>, T, n>("amp_tavrelCorvane");
    expectEntriesAgree<amp_tavrelBrimstar<T, n>, T, n>("amp_tavrelBrimstar");
    expectEntriesAgree<power_tavrelCorvane<T, n>, T, n>("power_tavrelCorvane");
    expectEntriesAgree<power_01<T, n>, T, n>("power_01");
}

// An engine at 48 kHz for blocks of up to 513 frames, with no built-in reverb impulse to load
// (or, with `impulse`, the test impulse of the Corvane's reverb); its end puts the kernel entry
// and the folders back.
template <typename T, int n>
struct BlockRig {
    explicit BlockRig(const char* name, bool impulse = false) : dir{name}
    {
        oruSetDirectories(wxString(dir.path()), wxString(dir.path()), wxString(dir.path()));
        if (impulse) oruWriteTestImpulse(wxString(dir.path()));
        engine.setStreamRate(48000.0f);
        engine.setMaxBlockSize(513);
    }
    ~BlockRig()
    {
        oruForceGenericKernels(false);
        oruSetDirectories("", "", "");
    }
    oruTempDir dir;
    oruTestEngine<T, n> engine;
};

// A module in stereo against the same module type run in mono on each channel's signal alone:
// each part keeps its state per channel, so running both channels in one pass must give each
// channel what the mono road gives it, through either entry, on random blocks of every length
// 1..513 (each channel its own signal). The first sample is silence on both: a tube stage takes
// the idle level both channels share from the first sample it sees. Bit for bit, but where a
// module's two-lane form runs in the single-precision entry with fused multiply-adds
// (`contracted`): there the compiler contracts the lane form of a stage otherwise than the
// one-channel form, so the channels may differ from mono by a few roundings; the largest
// difference stays below kStereoBound of the mono output's RMS, ten times below what the two
// entries may differ by (kEntryBound).
constexpr double kStereoBound = 1e-3;

// `adjust(module, length)`, when given, runs on each of the three modules before every block (a
// channel setting at the first, a knob turned on the way).
template <class Module, typename T, int n>
void expectStereoAsMono(const char* name, bool contracted = false, double amplitude = 1.0,
                        void (*adjust)(Module&, int length) = nullptr)
{
    BlockRig<T, n> rig{"channels"};
    oruTestEngine<T, n>& engine = rig.engine;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    for (const bool generic : {false, true}) {
        oruForceGenericKernels(generic);
        const bool exact = !contracted || n == 1 || generic || !oruHasAvx2Fma();
        // 0 runs both channels, 1 and 2 the left and the right one alone.
        std::unique_ptr<Module> modules[3];
        orucSampleBuffer<T> buffers[3][2];
        for (int m = 0; m < 3; ++m) {
            modules[m] = std::make_unique<Module>(&engine);
            modules[m]->resetChannelMode();
            modules[m]->prepare();
            for (auto& b : buffers[m]) b.allocate(513);
        }
        unsigned seed = 77u;
        double energy = 0, worst = 0;
        long samples = 0;
        for (int length = 1; length <= 513; ++length) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    const T x = T(amplitude * 0.5 * (double(seed >> 8) / double(1u << 24) - 0.5)) * T(c == 0 ? 1.0 : 0.6);
                    buffers[0][c].samples()[i] = buffers[1 + c][0].samples()[i] = length == 1 ? T(0) : x;
                }
            if (adjust)
                for (auto& module : modules) adjust(*module, length);
            modules[0]->process(buffers[0], length, 2);
            modules[1]->process(buffers[1], length, 1);
            modules[2]->process(buffers[2], length, 1);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i) {
                    const T stereo = buffers[0][c].samples()[i], mono = buffers[1 + c][0].samples()[i];
                    if (exact) {
                        ASSERT_EQ(std::bit_cast<Bits>(stereo), std::bit_cast<Bits>(mono))
                            << name << (generic ? " (generic)" : "") << " channel " << c << " length " << length
                            << " at " << i << ": " << stereo << " against " << mono;
                    }
                    ASSERT_TRUE(std::isfinite(stereo)) << name << " channel " << c << " length " << length;
                    worst = std::max(worst, std::abs(double(stereo) - double(mono)));
                    energy += double(mono) * double(mono);
                    ++samples;
                }
        }
        ASSERT_GT(energy, 1e-3) << name << " passes the signal";
        const double rms = std::sqrt(energy / double(samples));
        EXPECT_LE(worst, kStereoBound * rms) << name << (generic ? " (generic)" : "");
        if (std::getenv("OSTRANA_PRINT_HARMONICS"))
            std::printf("%s %s%s: stereo against mono, largest difference %.3g of the RMS\n", name,
                        n == 0 ? "float" : "double", generic ? " (generic)" : "", worst / rms);
    }
}

// The same signal on both channels of a stereo module gives the same output on both, bit for
// bit, through either entry: the two channels run the same operations in the same order, lanes
// of one register or one after the other.
template <class Module, typename T, int n>
void expectChannelsAlike(const char* name)
{
    BlockRig<T, n> rig{"alike"};
    oruTestEngine<T, n>& engine = rig.engine;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    for (const bool generic : {false, true}) {
        oruForceGenericKernels(generic);
        auto module = std::make_unique<Module>(&engine);
        module->resetChannelMode();
        module->prepare();
        orucSampleBuffer<T> buffers[2];
        for (auto& b : buffers) b.allocate(513);
        unsigned seed = 5u;
        double energy = 0;
        for (int length = 1; length <= 513; length += 16) {
            for (int i = 0; i < length; ++i) {
                seed = seed * 1664525u + 1013904223u;
                buffers[0].samples()[i] = buffers[1].samples()[i] = T(0.5 * (double(seed >> 8) / double(1u << 24) - 0.5));
            }
            module->process(buffers, length, 2);
            for (int i = 0; i < length; ++i) {
                const T left = buffers[0].samples()[i], right = buffers[1].samples()[i];
                ASSERT_EQ(std::bit_cast<Bits>(left), std::bit_cast<Bits>(right))
                    << name << (generic ? " (generic)" : "") << " length " << length << " at " << i << ": " << left
                    << " against " << right;
                energy += double(left) * double(left);
            }
        }
        ASSERT_GT(energy, 1e-3) << name << " passes the signal";
    }
}

TYPED_TEST(AmpHarmonicsTest, SameSignalOnBothChannelsGivesTheSameOutput)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    expectChannelsAlike<amp_tavrelCorvane<T, n>, T, n>("amp_tavrelCorvane");
    expectChannelsAlike<amp_tavrelBrimstar<T, n>, T, n>("amp_tavrelBrimstar");
    expectChannelsAlike<pre_tavrelCorvane<T, n>, T, n>("pre_tavrelCorvane");
    expectChannelsAlike<power_tavrelCorvane<T, n>, T, n>("power_tavrelCorvane");
    expectChannelsAlike<power_01<T, n>, T, n>("power_01");
}

TYPED_TEST(AmpHarmonicsTest, StereoGivesEachChannelWhatMonoGivesIt)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    expectStereoAsMono<amp_tavrelCorvane<T, n>, T, n>("amp_tavrelCorvane", true);
    expectStereoAsMono<amp_tavrelBrimstar<T, n>, T, n>("amp_tavrelBrimstar");
    expectStereoAsMono<pre_tavrelCorvane<T, n>, T, n>("pre_tavrelCorvane");
    expectStereoAsMono<power_tavrelCorvane<T, n>, T, n>("power_tavrelCorvane", true);
    expectStereoAsMono<power_01<T, n>, T, n>("power_01");
    // Driven far past the stages' tables: look-ups leave the table on some lanes and not on
    // others, and take the table's own continuation lane by lane.
    expectStereoAsMono<power_01<T, n>, T, n>("power_01 driven hard", false, 400.0);
    expectStereoAsMono<amp_tavrelBrimstar<T, n>, T, n>("amp_tavrelBrimstar driven hard", false, 400.0);
    // The Corvane's double engine runs one channel in the lanes as well: its look-ups and its
    // driver's rows must not hang on what the other lane does. (The single-precision entry with
    // fused multiply-adds contracts its lane form otherwise than its one-channel form, which
    // driven this hard moves past kStereoBound.)
    if constexpr (n == 1) {
        expectStereoAsMono<amp_tavrelCorvane<T, n>, T, n>("amp_tavrelCorvane driven hard", false, 400.0);
        expectStereoAsMono<power_tavrelCorvane<T, n>, T, n>("power_tavrelCorvane driven hard", false, 400.0);
    }
}

// The reverb's send, convolver and return with the output filters of a stereo block in one pass
// (reverbAndOutputPair) against each channel's block in turn (reverbAndOutputBlock): two
// channel sets and reverbs alike, the Corvane defaults with the test impulse sounding, fed the
// same random blocks of every length 1..513 (each channel its own signal), agree bit for bit.
template <typename T, int n>
void expectReverbPairAsBlocks()
{
    BlockRig<T, n> rig{"reverbpair", true};
    orucAmpPreset preset;
    amp_tavrelCorvane<T, n>::loadDefaults(preset);
    orucCorvanePreamp<T, n> channels[2];
    orucAmpReverb<T, n> reverbs[2];
    for (int k = 0; k < 2; ++k) {
        reverbs[k].prepare(48000.0f, preset.reverbImpulse);
        reverbs[k].setAmount(5.0f);
        ASSERT_TRUE(reverbs[k].isActive()) << "the reverb sounds";
        channels[k].setup(T(48000), preset);
        channels[k].update(preset, T(48000));
    }
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    std::vector<T> pair[2] = {std::vector<T>(513), std::vector<T>(513)};
    std::vector<T> alone[2] = {std::vector<T>(513), std::vector<T>(513)};
    unsigned seed = 31u;
    for (int length = 1; length <= 513; ++length) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i) {
                seed = seed * 1664525u + 1013904223u;
                pair[c][i] = alone[c][i] = T(0.5 * (double(seed >> 8) / double(1u << 24) - 0.5)) * T(c == 0 ? 1.0 : 0.6);
            }
        T* const both[2] = {pair[0].data(), pair[1].data()};
        channels[0].reverbAndOutputPair(both, length, reverbs[0]);
        for (int c = 0; c < 2; ++c) channels[1].reverbAndOutputBlock(alone[c].data(), length, c, 2, reverbs[1]);
        for (auto& reverb : reverbs) reverb.endBlock(2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i) {
                const T a = pair[c][i], b = alone[c][i];
                ASSERT_EQ(std::bit_cast<Bits>(a), std::bit_cast<Bits>(b))
                    << "channel " << c << " length " << length << " at " << i << ": " << a << " against " << b;
            }
    }
}

TYPED_TEST(AmpHarmonicsTest, ReverbReturnOfBothChannelsInOnePassEqualsEachInTurn)
{
    expectReverbPairAsBlocks<typename TypeParam::Sample, TypeParam::n>();
}

// The preamplifier's channel roads in stereo against mono beyond the defaults: the lead channel
// plain and with both boosts, and the clean channel with bright off; the first gain turned every
// 97 blocks, so the clean volume glides through the bright network and the lead gain glides.
template <class Module>
void turnGain(Module& m, int length)
{
    if (length % 97 == 2) m.setParameterFloat(oruCode(oruStockId::GainType1), float(length % 11));
}
template <class Module>
void leadChannel(Module& m, int length)
{
    if (length == 1) m.setParameterBool(oruCode(oruStockId::Clean), false);
    turnGain(m, length);
}
template <class Module>
void leadBoosted(Module& m, int length)
{
    if (length == 1) {
        m.setParameterBool(oruCode(oruStockId::EnableOrDisableFeature2), true);
        m.setParameterBool(oruCode(oruStockId::EnableOrDisableFeature3), true);
    }
    leadChannel(m, length);
}
template <class Module>
void brightOff(Module& m, int length)
{
    if (length == 1) m.setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), false);
    turnGain(m, length);
}

TYPED_TEST(AmpHarmonicsTest, PreampRoadsInStereoGiveEachChannelWhatMonoGivesIt)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    using Pre = pre_tavrelCorvane<T, n>;
    expectStereoAsMono<Pre, T, n>("pre_tavrelCorvane lead", false, 1.0, &leadChannel<Pre>);
    expectStereoAsMono<Pre, T, n>("pre_tavrelCorvane lead boosted", false, 1.0, &leadBoosted<Pre>);
    expectStereoAsMono<Pre, T, n>("pre_tavrelCorvane clean gliding", false, 1.0, &turnGain<Pre>);
    expectStereoAsMono<Pre, T, n>("pre_tavrelCorvane clean, bright off", false, 1.0, &brightOff<Pre>);
}

}  // namespace
