// Every gain, level, mix and drive value a user steps glides instead of jumping: a step across
// the value's whole range, set between two blocks under a 440 Hz tone, keeps the output's third
// difference (what a click stands out in) within 2x its steady value on either side of the step.
// The amplifiers' built-in reverb runs on a short impulse in a temporary installation folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "amp_tavrelBrimstar.h"
#include "amp_tavrelCorvane.h"
#include "chorus.h"
#include "compressor_simple.h"
#include "delay.h"
#include "fx_gr8.h"
#include "oruAmpFixture.h"
#include "oruDirectories.h"
#include "oruPrecision.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "ped_screamer.h"
#include "power_01.h"
#include "power_tavrelCorvane.h"
#include "pre_tavrelCorvane.h"
#include "reverb_2.h"
#include "utl_levels.h"
#include "wah.h"

namespace {

template <typename P>
class SmoothedParameterTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Core = orucModuleCore<T, n>;
    using Factory = std::function<std::unique_ptr<Core>(II_miscNativeAccess*)>;

    template <template <typename, int> class Module>
    static Factory make()
    {
        return [](II_miscNativeAccess* host) -> std::unique_ptr<Core> { return std::make_unique<Module<T, n>>(host); };
    }

    // The largest |third difference| of `x` over [from, to).
    static double largestThirdDifference(const std::vector<double>& x, size_t from, size_t to)
    {
        double largest = 0.0;
        for (size_t i = std::max<size_t>(from, 3); i < to; ++i)
            largest = std::max(largest, std::fabs(x[i] - 3.0 * x[i - 1] + 3.0 * x[i - 2] - x[i - 3]));
        return largest;
    }

    SmoothedParameterTest()
    {
        oruSetDirectories(wxString(dir.path()), wxString(dir.path()), wxString(dir.path()));
        oruWriteTestImpulse(wxString(dir.path()));
    }
    ~SmoothedParameterTest() override { oruSetDirectories("", "", ""); }

    oruTempDir dir{"smoothed"};
    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(SmoothedParameterTest, oruPrecisions);

TYPED_TEST(SmoothedParameterTest, StepAcrossTheRangeMakesNoClick)
{
    using T = typename TestFixture::T;
    using Fixture = TestFixture;
    struct Case {
        const char* module;
        typename Fixture::Factory factory;
        int id;
        float low, high;
        int setupId = -1;  // a value set before the tone starts (the wah's mode), or none
        int setupValue = 0;
    };
    const Case cases[] = {
        {"amp_tavrelCorvane", Fixture::template make<amp_tavrelCorvane>(), 28, -32.0f, 32.0f},
        {"amp_tavrelCorvane", Fixture::template make<amp_tavrelCorvane>(), 248, -32.0f, 32.0f},
        {"amp_tavrelCorvane", Fixture::template make<amp_tavrelCorvane>(), 162, 0.0f, 100.0f},
        {"amp_tavrelBrimstar", Fixture::template make<amp_tavrelBrimstar>(), 28, -32.0f, 32.0f},
        {"amp_tavrelBrimstar", Fixture::template make<amp_tavrelBrimstar>(), 23, 0.0f, 10.0f},
        {"pre_tavrelCorvane", Fixture::template make<pre_tavrelCorvane>(), 28, -32.0f, 32.0f},
        {"pre_tavrelCorvane", Fixture::template make<pre_tavrelCorvane>(), 162, 0.0f, 100.0f},
        {"pre_tavrelCorvane", Fixture::template make<pre_tavrelCorvane>(), 106, 0.0f, 10.0f},  // Pre 1, clean channel
        {"pre_tavrelCorvane", Fixture::template make<pre_tavrelCorvane>(), 106, 0.0f, 10.0f, 4, 0},  // Pre 1, lead
        {"pre_tavrelCorvane", Fixture::template make<pre_tavrelCorvane>(), 107, 0.0f, 10.0f, 4, 0},  // lead volume
        {"amp_tavrelCorvane", Fixture::template make<amp_tavrelCorvane>(), 106, 0.0f, 10.0f},
        {"power_tavrelCorvane", Fixture::template make<power_tavrelCorvane>(), 248, -32.0f, 32.0f},
        {"power_01", Fixture::template make<power_01>(), 28, -32.0f, 32.0f},
        {"power_01", Fixture::template make<power_01>(), 23, 0.0f, 10.0f},
        {"ped_screamer", Fixture::template make<ped_screamer>(), 236, -32.0f, 32.0f},
        {"ped_screamer", Fixture::template make<ped_screamer>(), 241, 0.0f, 100.0f},
        {"ped_screamer", Fixture::template make<ped_screamer>(), 234, 0.0f, 10.0f},
        {"reverb_2", Fixture::template make<reverb_2>(), 162, 0.0f, 100.0f},
        {"delay", Fixture::template make<delay>(), 141, 0.0f, 100.0f},
        {"delay", Fixture::template make<delay>(), 191, 0.0f, 10.0f},  // the direct tap
        {"delay", Fixture::template make<delay>(), 192, 0.0f, 10.0f},  // the first echo, sounding at the step
        {"delay2", Fixture::template make<delay2>(), 192, 0.0f, 10.0f},
        {"chorus", Fixture::template make<chorus>(), 141, 0.0f, 100.0f},
        {"fx_gr8", Fixture::template make<fx_gr8>(), 12, -24.0f, 24.0f},  // low shelf at 115 Hz
        {"fx_gr8", Fixture::template make<fx_gr8>(), 65, -24.0f, 24.0f},  // peak at 500 Hz
        {"fx_gr8", Fixture::template make<fx_gr8>(), 102, -24.0f, 24.0f},  // high shelf at 6.2 kHz
        {"wah", Fixture::template make<wah>(), 243, 0.0f, 100.0f, 185, 3},  // in auto mode
        {"compressor_simple", Fixture::template make<compressor_simple>(), 113, -16.0f, 16.0f},
        {"utl_levels", Fixture::template make<utl_levels>(), 28, -32.0f, 32.0f},
    };
    constexpr int kBlock = 128;
    this->engine.setStreamRate(44100.0f);
    this->engine.setMaxBlockSize(512);
    for (const Case& c : cases) {
        for (const bool up : {true, false}) {
            SCOPED_TRACE(std::string(c.module) + " id " + std::to_string(c.id) + (up ? " up" : " down"));
            std::unique_ptr<typename Fixture::Core> m = c.factory(&this->engine);
            m->resetChannelMode();
            m->prepare();
            if (c.setupId >= 0) {
                ASSERT_TRUE(m->setParameterInt(c.setupId, c.setupValue));
            }
            ASSERT_TRUE(m->setParameterFloat(c.id, up ? c.low : c.high));
            const double rate = double(m->getSampleRate());
            // Half a second before the step and after it; the tone fades in over 50 ms, so
            // no echo or tail starts with a jump of its own.
            const int blocksEachSide = int(0.5 * rate) / kBlock;
            orucSampleBuffer<T> buffers[2];
            buffers[0].allocate(kBlock);
            buffers[1].allocate(kBlock);
            std::vector<double> out;
            for (int b = 0; b < 2 * blocksEachSide; ++b) {
                if (b == blocksEachSide) {
                    ASSERT_TRUE(m->setParameterFloat(c.id, up ? c.high : c.low));
                }
                for (int i = 0; i < kBlock; ++i) {
                    const double t = double(b * kBlock + i) / rate;
                    const double fade = t < 0.05 ? 0.5 - 0.5 * std::cos(M_PI * t / 0.05) : 1.0;
                    buffers[0].samples()[i] = buffers[1].samples()[i] = T(0.3 * fade * std::sin(2.0 * M_PI * 440.0 * t));
                }
                m->process(buffers, kBlock, 2);
                for (int i = 0; i < kBlock; ++i) out.push_back(double(buffers[0].samples()[i]));
            }
            const size_t step = size_t(blocksEachSide) * kBlock;
            const size_t window = size_t(0.05 * rate);
            const double steady = std::max(Fixture::largestThirdDifference(out, step - window, step),
                                           Fixture::largestThirdDifference(out, out.size() - window, out.size()));
            EXPECT_GT(steady, 0.0);
            const double ratio = Fixture::largestThirdDifference(out, step - 4, out.size()) / steady;
            EXPECT_LE(ratio, 2.0) << "the step's third difference against the louder steady one";
        }
    }
}

}  // namespace
