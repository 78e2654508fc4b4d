// Small-signal gain and distortion of the three-channel amplifier amp_tavrelBrimstar: a plain
// program (no timing) that prints one table row per engine, channel type, gain knob and input
// level. Each row: a fresh module with the output level at unity (32 dB), the selected channel
// and gain, half a second of silence in which the supply charges, half a second of a 1 kHz sine
// at the level, then one second of it analysed. Gain is the output's 1 kHz component over the
// input's (dB); THD is the root sum of squares of harmonics 2 to 10 over the fundamental (%).
// The last column is the feedback coefficient the road applies.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "amp_tavrelBrimstar.h"
#include "oruStubEngine.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 1000.0;

// The module with its applied feedback in view.
template <typename T, int n>
class Probe : public amp_tavrelBrimstar<T, n> {
public:
    using amp_tavrelBrimstar<T, n>::amp_tavrelBrimstar;
    double applied() const { return double(this->m_feedbackApplied); }
};

template <typename T, int n>
void runBlocks(amp_tavrelBrimstar<T, n>& m, std::vector<T>& signal)
{
    constexpr int kBlock = 512;
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(kBlock);
    buffers[1].allocate(kBlock);
    for (size_t start = 0; start < signal.size(); start += kBlock) {
        const int count = int(std::min<size_t>(kBlock, signal.size() - start));
        std::memcpy(buffers[0].samples(), signal.data() + start, sizeof(T) * size_t(count));
        m.process(buffers, count, 1);
        std::memcpy(signal.data() + start, buffers[0].samples(), sizeof(T) * size_t(count));
    }
}

// The complex amplitude of harmonic k of kToneHz in `x` (a whole number of periods).
template <typename T>
std::complex<double> harmonic(const std::vector<T>& x, double rate, int k)
{
    std::complex<double> sum = 0;
    const double w = 2 * kPi * k * kToneHz / rate;
    for (size_t i = 0; i < x.size(); ++i)
        sum += double(x[i]) * std::polar(1.0, -w * double(i));
    return 2.0 * sum / double(x.size());
}

struct Figures {
    double gainDb, thdPercent, applied;
};

template <typename T, int n>
Figures measure(int channel, float gain, double levelDbfs)
{
    oruStubEngine<T, n> engine(44100.0f);
    engine.setMaxBlockSize(512);
    Probe<T, n> m(&engine);
    m.prepare();
    m.setParameterBool(channel, true);
    m.setParameterFloat(106, gain);
    m.setParameterFloat(248, 32.0f);
    const double rate = m.getSampleRate();
    const int second = int(rate);
    std::vector<T> silence(size_t(second / 2), T(0));
    runBlocks(m, silence);

    const double amp = std::pow(10.0, levelDbfs / 20.0);
    std::vector<T> tone(size_t(second / 2 + second));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = T(amp * std::sin(2 * kPi * kToneHz * double(i) / rate));
    std::vector<T> out = tone;
    runBlocks(m, out);
    const std::vector<T> window(out.end() - second, out.end());

    const double fundamental = std::abs(harmonic(window, rate, 1));
    double harmonics = 0;
    for (int k = 2; k <= 10; ++k)
        harmonics += std::norm(harmonic(window, rate, k));
    return {20 * std::log10(fundamental / amp), 100 * std::sqrt(harmonics) / fundamental, m.applied()};
}

template <typename T, int n>
void table(const char* engineName)
{
    const struct {
        int id;
        const char* name;
    } channels[] = {{180, "A"}, {181, "B"}, {182, "C"}};
    for (const auto& c : channels)
        for (float gain : {0.0f, 5.0f, 10.0f}) {
            std::printf("%-6s %-4s %4.0f", engineName, c.name, double(gain));
            double applied = 0;
            for (double level : {-45.0, -30.0, -12.0}) {
                const Figures f = measure<T, n>(c.id, gain, level);
                std::printf("  %+7.2f %8.3f", f.gainDb, f.thdPercent);
                applied = f.applied;
            }
            std::printf("   %.4f\n", applied);
        }
}

}  // namespace

int main()
{
    std::printf("1 kHz sine, output level 32 dB (unity); gain dB and THD %% (harmonics 2-10) per input level\n");
    std::printf("%-6s %-4s %4s  %16s  %16s  %16s   %s\n", "engine", "type", "gain", "-45 dBFS", "-30 dBFS",
                "-12 dBFS", "feedback applied");
    std::printf("%-6s %-4s %4s  %7s %8s  %7s %8s  %7s %8s\n", "", "", "", "dB", "THD%", "dB", "THD%", "dB", "THD%");
    table<float, 0>("float");
    table<double, 1>("double");
    return 0;
}
