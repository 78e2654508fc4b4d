#pragma once
// The typed fixture of the amplifier modules' tests (amp_tavrelCorvane, amp_tavrelBrimstar,
// pre_tavrelCorvane, power_tavrelCorvane), over a precision P (oruPrecision) and the test's
// probe of the module (a subclass with its inner state in view):
//
//   template <typename P> using CorvaneTest = oruAmpFixture<P, CorvaneProbe>;
//   TYPED_TEST_SUITE(CorvaneTest, Precisions);
//
// The test engine streams at 44.1 kHz in blocks of up to 512. For a module with the built-in
// reverb (its probe shows m_reverbFactory) the installation, preset and user folders are a
// fresh temporary folder (`dir`; writeImpulse puts a reverb impulse there), the convolver
// counters start at zero and made() hands the module a counting convolver (oruCountingConvolver).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/string.h>

#include "oruCountingConvolver.h"
#include "oruDirectories.h"
#include "oruGoldenOutput.h"
#include "oruModuleRun.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "orummFileHandling.h"

// Writes a short decaying stereo impulse to reverbs/<name> under the folder `installation`.
inline void oruWriteTestImpulse(const wxString& installation, const std::string& name = "Amps/Corvane.ewav")
{
    const wxString path = installation + "/reverbs/" + name;
    ASSERT_TRUE(wxFileName::Mkdir(wxFileName(path).GetPath(), 0755, wxPATH_MKDIR_FULL));
    std::vector<float> samples(2 * 2000);
    for (int i = 0; i < 2000; ++i)
        samples[2 * i] = samples[2 * i + 1] = float(std::exp(-i / 300.0) * ((i * 7919) % 13 - 6) / 6.0);
    orummFileHandling file(path, ORUMM_KIND_RIFF, true);
    ASSERT_TRUE(file.writeFloatData(samples.data(), 2000, 2, 44100));
}

template <typename P, template <typename, int> class Probe>
class oruAmpFixture : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = Probe<T, n>;
    using Counting = oruCountingConvolver<T, n>;
    // The module has the built-in reverb.
    static constexpr bool kReverb = requires(Module& m) { m.m_reverbFactory; };

    oruAmpFixture()
    {
        engine.setStreamRate(44100.0f);
        engine.setMaxBlockSize(512);
        if constexpr (kReverb) {
            oruSetDirectories(wxString(dir.path()), wxString(dir.path()), wxString(dir.path()));
            Counting::loads = Counting::created = Counting::destroyed = 0;
        }
    }
    ~oruAmpFixture() override
    {
        if constexpr (kReverb) oruSetDirectories("", "", "");
    }

    // A module on the test engine; with the reverb, a counting convolver unless `counting` is false.
    std::unique_ptr<Module> made(bool counting = true)
    {
        auto m = std::make_unique<Module>(&engine);
        if constexpr (kReverb) {
            if (counting) m->m_reverbFactory = &Counting::make;
        }
        return m;
    }
    std::unique_ptr<Module> prepared(bool counting = true)
    {
        auto m = made(counting);
        m->prepare();
        return m;
    }
    // Prepares an already prepared module again (as a rate change or an editor closing does).
    static void reprepare(Module& m)
    {
        m.unprepare();
        m.prepare();
    }
    static Counting* counting(Module& m) { return static_cast<Counting*>(m.m_reverb.convolver()); }

    // `count` samples of a 110 Hz sine (amplitude `amp`) in one block on one or two channels
    // (the right at half the left); the left channel's output comes back.
    static std::vector<T> run(Module& m, int count, int channels = 1, T amp = T(0.4))
    {
        orucSampleBuffer<T> buffers[2];
        buffers[0].allocate(std::max(count, 1));
        buffers[1].allocate(std::max(count, 1));
        for (int i = 0; i < count; ++i) {
            buffers[0].samples()[i] = amp * T(std::sin(2 * M_PI * 110 * i / 44100.0));
            buffers[1].samples()[i] = T(0.5) * buffers[0].samples()[i];
        }
        m.process(buffers, count, channels);
        return std::vector<T>(buffers[0].samples(), buffers[0].samples() + count);
    }
    // `count` samples of fixed noise (amplitude `amp`, the same sequence for the same seed) in
    // one block on `channels` channels; channel 0's output comes back.
    static std::vector<T> runNoise(Module& m, int count, int channels = 1, T amp = T(0.4), unsigned seed = 1u)
    {
        return oruRunModule<T, n>(m, oruNoiseInput(count, amp, seed), channels, std::max(count, 1));
    }

    // A short decaying stereo impulse at reverbs/<name> under the installation folder.
    void writeImpulse(const std::string& name = "Amps/Corvane.ewav") { oruWriteTestImpulse(wxString(dir.path()), name); }

    oruTempDir dir{"ampfixture"};
    oruTestEngine<T, n> engine;
};
