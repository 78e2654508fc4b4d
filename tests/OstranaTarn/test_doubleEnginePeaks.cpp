// The double engine's first note against the float engine's. A chain of amplifier stages is
// loaded as a program (from the thread that plays the blocks, as a host's program change on the
// audio thread or the bank test loads it: the new modules meet the first note fresh, since the
// silence before it is skipped), a plucked note follows a second of silence and comes again 1.5 s later, and the product
// engine of each precision plays it. The double engine, which runs the modules at four times the
// rate, peaks on the note's attack within a stated tolerance of the float engine, and neither
// engine's first attack (nor the block that wakes the chain before it) rises above the same
// note's peak played again later by more than that: a fresh stage that thumps as its feedback
// comes to rest fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TarnixNative_lumr.h"
#include "engineChunkHarness.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
// The double engine's first attack against the float engine's.
constexpr double kEnginesDb = 1.0;
// A chain's first attack against the same note later: power_01's compressor, fully released
// by the second of silence the chain now plays through, and its supply let the first note
// through up to some 3 dB louder in both engines (a stage's thump on waking came to 6 to 16 dB).
constexpr double kFirstNoteDb = 3.5;

// A plucked low E (a delay line with a two-point average in its loop, excited by softened
// noise from a fixed seed) peaking at -6 dBFS, struck at each of `starts` (frames) and left to
// ring until the next.
std::vector<float> pluckedNotes(const std::vector<std::size_t>& starts, std::size_t frames)
{
    std::vector<double> mix(frames, 0.0);
    for (std::size_t note = 0; note < starts.size(); ++note) {
        uint32_t seed = 0x0571a5u;
        const auto random = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
        };
        std::vector<double> line(std::size_t(std::lround(kRate / 82.41)));
        double burst = 0.0;
        for (double& v : line) {
            burst += 0.3 * (random() - burst);
            v = burst;
        }
        const std::size_t end = note + 1 < starts.size() ? starts[note + 1] : frames;
        for (std::size_t i = starts[note], k = 0; i < end; ++i, ++k) {
            const std::size_t at = k % line.size(), next = (k + 1) % line.size();
            mix[i] = line[at];
            line[at] = 0.999 * 0.5 * (line[at] + line[next]);
        }
    }
    double peak = 0.0;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    std::vector<float> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) out[i] = float(mix[i] * std::pow(10.0, -6.0 / 20.0) / peak);
    return out;
}

double dbOf(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// One value set on a module of the chain before it is stored as a program.
struct Setting {
    int module;
    int id;
    float value;
    const char* text = nullptr;  // a text parameter (then `value` is not used)
};

struct Chain {
    const char* name;
    std::vector<const char*> modules;
    std::vector<Setting> settings;
};

struct Peaks {
    double attackDb = -240.0;  // the first note's 100 ms, with the block that wakes the chain
    double steadyDb = -240.0;  // the same of the second note, the chain in its steady state
};

constexpr int kOn = 118, kImpulse = 116, kDrive = 23, kClean = 4, kPreGain = 106, kVolume = 107;

// The chain as a program, loaded into a running engine of the product, then the note.
template <typename T, int n>
Peaks play(const Chain& chain)
{
    using Engine = TarnixNative_lumr<T, n>;
    engineChunkUseOwnDataRoot();
    const wxString root = wxString::FromUTF8(engineChunkDataRoot().c_str());
    oruSetDirectories(wxString::FromUTF8(OSTRANA_BUILD_ROOT), root, root);  // the generated impulses
    auto engine = std::make_unique<Engine>(nullptr);
    engine->postCtor(-1, -1);
    engine->setExternalSampleRate(kRate);
    engine->setMaxBlockSize(kBlock);
    engine->prepareProcessing();
    engine->clearPreset();
    for (const char* name : chain.modules) engine->insertModuleLast(engine->getModuleCoreIndex(name));
    EXPECT_EQ(engine->getModuleCount(), int(chain.modules.size()));
    for (const Setting& s : chain.settings) {
        II_miscCoreAccess* module = engine->getModuleChain()[std::size_t(s.module)];
        if (s.text)
            EXPECT_TRUE(module->setParameterText(s.id, wxString::FromUTF8(s.text)) ||
                        (module->getParameterText(s.id, nullptr), true));
        else if (s.id == kOn || s.id == kClean)
            module->setParameterBool(s.id, s.value != 0.0f);
        else
            EXPECT_TRUE(module->setParameterFloat(s.id, s.value));
    }
    void* data = nullptr;
    int size = 0;
    EXPECT_TRUE(engine->getPreset(&data, &size));
    const std::vector<uint8_t> program(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<uint8_t*>(data);

    float in[2][kBlock] = {}, out[2][kBlock];
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    for (int b = 0; b < 20; ++b) engine->processPlanar(inputs, outputs, kBlock);
    EXPECT_TRUE(engine->setPreset(program.data(), int(program.size()), false));
    EXPECT_EQ(engine->getModuleCount(), int(chain.modules.size()));

    // The first note after a second of silence, the same note again 1.5 s later.
    const std::size_t first = std::size_t(kRate), second = std::size_t(2.5 * kRate), attack = std::size_t(0.1 * kRate);
    const std::vector<float> notes = pluckedNotes({first, second}, std::size_t(3 * kRate));
    Peaks peaks;
    for (std::size_t done = 0; done + kBlock <= notes.size(); done += kBlock) {
        for (int i = 0; i < kBlock; ++i) in[0][i] = in[1][i] = notes[done + std::size_t(i)];
        engine->processPlanar(inputs, outputs, kBlock);
        for (int i = 0; i < kBlock; ++i) {
            const std::size_t at = done + std::size_t(i);
            const double v = dbOf(std::max(std::fabs(out[0][i]), std::fabs(out[1][i])));
            if (at + kBlock >= first && at < first + attack) peaks.attackDb = std::max(peaks.attackDb, v);
            if (at >= second && at < second + attack) peaks.steadyDb = std::max(peaks.steadyDb, v);
        }
    }
    return peaks;
}

}  // namespace

TEST(doubleEnginePeaks, FirstAttackOfAFreshChainMatchesTheFloatEngine)
{
    // The generated default cabinet as the third module.
    const Setting cabinet[] = {{2, kOn, 1.0f}, {2, kImpulse, 0.0f, "Default 4x12.ewav"}};
    const Chain chains[] = {
        {"power_01 drive 4", {"power_01"}, {{0, kDrive, 4.0f}}},
        {"power_01 drive 5", {"power_01"}, {{0, kDrive, 5.0f}}},
        {"power_01 drive 5, level meter, cabinet", {"power_01", "utl_levels", "convolver"}, {{0, kDrive, 5.0f}, cabinet[0], cabinet[1]}},
        {"pre_tavrelCorvane lead", {"pre_tavrelCorvane"}, {{0, kClean, 0.0f}, {0, kPreGain, 6.0f}, {0, kVolume, 5.0f}}},
        {"pre_tavrelCorvane lead, power_01 drive 5, cabinet",
         {"pre_tavrelCorvane", "power_01", "convolver"},
         {{0, kClean, 0.0f}, {0, kPreGain, 6.0f}, {0, kVolume, 5.0f}, {1, kDrive, 5.0f}, cabinet[0], cabinet[1]}},
    };
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.name);
        const Peaks f = play<float, 0>(c);
        const Peaks d = play<double, 1>(c);
        std::printf("%-46s float: attack %6.1f dBFS, steady %6.1f | double: attack %6.1f, steady %6.1f\n", c.name,
                    f.attackDb, f.steadyDb, d.attackDb, d.steadyDb);
        EXPECT_GT(f.steadyDb, -60.0) << "the chain plays the note";
        EXPECT_NEAR(d.attackDb, f.attackDb, kEnginesDb) << "the double engine's first attack against the float engine's";
        EXPECT_NEAR(d.steadyDb, f.steadyDb, kEnginesDb) << "the engines' steady peaks";
        EXPECT_LE(d.attackDb, f.steadyDb + kFirstNoteDb) << "the double engine's first attack against the float's steady peak";
        EXPECT_LE(f.attackDb, f.steadyDb + kFirstNoteDb) << "the float engine's first attack against its steady peak";
    }
}
