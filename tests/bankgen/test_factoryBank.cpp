// The factory bank as the build writes it: a second run of the generator gives the same bytes;
// every program loads in both engines and turns a tone into a sound that is finite, not silent
// and audibly not the dry input, and plays a reference guitar phrase at one loudness (printed as a
// level table) without two programs that sound alike; a first start without banks selects its first program (an
// amplifier and a cabinet), and a start that finds banks of the user's changes none of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TarnixNative_lumr.h"
#include "factoryPrograms.h"
#include "oruBankFormat.h"
#include "oruDirectories.h"
#include "oruPrecision.h"
#include "oruTempDir.h"
#include "oruUtf32Field.h"

namespace {

namespace fs = std::filesystem;

const std::string kRoot = OSTRANA_BUILD_ROOT;
const std::string kBuiltBank = OSTRANA_FACTORY_BANK;

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// An installation folder as `cmake --install` lays it out, minus the skins: the build's
// impulses and reverbs, and the factory bank unless `withFactory` is false.
void makeInstallation(const std::string& folder, bool withFactory)
{
    fs::create_directory_symlink(kRoot + "/impulses", folder + "/impulses");
    fs::create_directory_symlink(kRoot + "/reverbs", folder + "/reverbs");
    if (withFactory) spill(folder + "/factory/factory.bank", slurp(kBuiltBank));
}

// An installation with the factory bank in `folder`, taken for the process's installation, data
// root and module folder: an engine made next starts on the bank's first program.
void takeFactoryInstallation(const std::string& folder)
{
    makeInstallation(folder, true);
    const wxString path = wxString::FromUTF8(folder);
    oruSetDirectories(path, path, path);
}

// An engine of the product ready to play blocks of up to `block` frames at `rate`.
template <typename T, int n>
void startEngine(TarnixNative_lumr<T, n>& engine, float rate, int block)
{
    engine.postCtor(-1, -1);
    engine.setExternalSampleRate(rate);
    engine.setMaxBlockSize(block);
    engine.prepareProcessing();
}

// A bank file of the user's: a name and no program.
std::string userBank(const char* name)
{
    oruBankHeader header;
    header.iVersion = 2;
    header.iBankID = 3;
    oruStringToUtf32Buffer(name, header.name, ORU_BANK_NAME_SIZE);
    const std::vector<uint8_t> bytes = oruEncodeBank(header, {});
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(FactoryBank, ASecondRunOfTheGeneratorWritesTheSameBytes)
{
    const std::string built = slurp(kBuiltBank);
    ASSERT_GT(built.size(), 1032u);
    for (int run = 0; run < 2; ++run) {
        oruTempDir dir("oruBankgen");
        fs::create_directory_symlink(kRoot + "/impulses", dir.path() + "/impulses");
        fs::create_directory_symlink(kRoot + "/reverbs", dir.path() + "/reverbs");
        const std::string bank = dir.path() + "/factory.bank";
        ASSERT_EQ(std::system(("'" + std::string(OSTRANA_BANKGEN) + "' '" + dir.path() + "' '" + bank + "' 2>&1").c_str()), 0);
        EXPECT_TRUE(slurp(bank) == built) << "run " << run;
    }
}

TEST(FactoryBank, HoldsTheProgramsOfTheTableInSlotOrder)
{
    const std::string bytes = slurp(kBuiltBank);
    oruMemoryByteSource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    oruBankHeader header;
    std::vector<oruProgramRecord> records;
    ASSERT_EQ(oruReadBank(source, header, &records), oruBankReadResult::Ok);
    EXPECT_EQ(header.iVersion, 2);
    EXPECT_EQ(oruUtf32BufferToString(header.name, ORU_BANK_NAME_SIZE), kFactoryBankName);
    const std::vector<oruFactoryProgram>& programs = oruFactoryPrograms();
    EXPECT_GE(programs.size(), 8u);
    EXPECT_LE(programs.size(), 16u);
    ASSERT_EQ(records.size(), programs.size());
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        EXPECT_EQ(records[slot].head.iSlot, int32_t(slot));
        EXPECT_EQ(oruUtf32BufferToString(records[slot].head.name, ORU_PROGRAM_NAME_SIZE), programs[slot].name);
        EXPECT_LE(std::string(programs[slot].name).size(), 24u) << programs[slot].name;
    }
}

// A first start in a fresh folder, with and without the factory bank and with a bank of the
// user's already there.
struct FirstStartCase {
    const char* what;
    bool factoryInstalled;
    bool userBank;
    int bank;          // selected at start
    int modules;       // in the chain after the start
    bool factoryCopy;  // banks/0.bank is the factory bank afterwards
};

class FactoryBankFirstStart : public ::testing::TestWithParam<FirstStartCase> {};

TEST_P(FactoryBankFirstStart, SelectsTheFactoryBankOnlyWhenTheUserHasNone)
{
    const FirstStartCase& c = GetParam();
    oruTempDir installation("oruFactoryInstall");
    oruTempDir data("oruFactoryData");
    makeInstallation(installation.path(), c.factoryInstalled);
    const std::string mine = userBank("Mine");
    if (c.userBank) spill(data.path() + "/banks/3.bank", mine);
    oruSetDirectories(wxString::FromUTF8(installation.path()), wxString::FromUTF8(data.path()),
                      wxString::FromUTF8(installation.path()));
    {
        TarnixNative_lumr<float, 0> engine(nullptr);
        engine.postCtor(-1, -1);
        EXPECT_EQ(engine.getCurrentBank(), c.bank);
        EXPECT_EQ(engine.getModuleCount(), c.modules);
        if (c.factoryCopy) {
            EXPECT_EQ(engine.getCurrentProgramId(), 0);
            EXPECT_EQ(engine.getProgramNameString(), oruFactoryPrograms()[0].name);
            std::vector<std::string> types;
            for (auto* module : engine.getModuleChain()) types.push_back(module->getTypeName());
            EXPECT_EQ(types, (std::vector<std::string>{"amp_tavrelCorvane", "convolver"}));
        }
    }
    EXPECT_EQ(fs::exists(data.path() + "/banks/0.bank"), c.factoryCopy);
    if (c.factoryCopy) {
        EXPECT_TRUE(slurp(data.path() + "/banks/0.bank") == slurp(kBuiltBank));
    }
    if (c.userBank) {
        EXPECT_TRUE(slurp(data.path() + "/banks/3.bank") == mine) << "the user's bank changed";
        EXPECT_EQ(std::distance(fs::directory_iterator(data.path() + "/banks"), fs::directory_iterator()), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FactoryBankFirstStart,
    ::testing::Values(FirstStartCase{"fresh", true, false, 0, 2, true},
                      FirstStartCase{"user_bank_there", true, true, 3, 0, false},
                      FirstStartCase{"no_factory_bank_installed", false, false, -1, 0, false}),
    [](const ::testing::TestParamInfo<FirstStartCase>& info) { return std::string(info.param.what); });

// Every program through the engine of each precision, as a program change loads it.
template <typename P>
class FactoryBankPrograms : public ::testing::Test {};
TYPED_TEST_SUITE(FactoryBankPrograms, oruPrecisions);

TYPED_TEST(FactoryBankPrograms, EveryProgramPlaysAToneThatIsNotTheDryInput)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    constexpr float kRate = 48000.0f;
    constexpr int kBlock = 512;
    constexpr int kPeriod = 240;         // 200 Hz: whole periods in every measured stretch
    constexpr int kSettle = 48000;       // the load's fade-in, the echoes' and the reverb's build-up
    constexpr int kMeasure = 100 * kPeriod;
    constexpr double kAmplitude = 0.25;  // -12 dBFS, a guitar's level into an interface
    oruTempDir installation("oruFactoryPlay");
    takeFactoryInstallation(installation.path());
    TarnixNative_lumr<T, n> engine(nullptr);
    startEngine(engine, kRate, kBlock);
    const std::vector<oruFactoryProgram>& programs = oruFactoryPrograms();
    ASSERT_EQ(engine.getProgramsInBank(), int(programs.size()));
    for (std::size_t slot = 0; slot < programs.size(); ++slot) {
        SCOPED_TRACE(programs[slot].name);
        engine.setProgram(int(slot));
        ASSERT_EQ(engine.getModuleCount(), int(programs[slot].chain.size()));
        float in[2][kBlock], out[2][kBlock];
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        double inEnergy = 0, outEnergy = 0, cosSum = 0, sinSum = 0;
        bool finite = true;
        for (int done = 0; done < kSettle + kMeasure; done += kBlock) {
            for (int i = 0; i < kBlock; ++i)
                in[0][i] = in[1][i] = float(kAmplitude * std::sin(2 * M_PI * (done + i) / kPeriod));
            engine.processPlanar(inputs, outputs, kBlock);
            for (int i = 0; i < kBlock; ++i) {
                const int at = done + i;
                for (int c = 0; c < 2; ++c) finite = finite && std::isfinite(out[c][i]);
                if (at < kSettle || at >= kSettle + kMeasure) continue;
                const double phase = 2 * M_PI * at / kPeriod;
                inEnergy += double(in[0][i]) * in[0][i];
                outEnergy += double(out[0][i]) * out[0][i];
                cosSum += out[0][i] * std::cos(phase);
                sinSum += out[0][i] * std::sin(phase);
            }
        }
        ASSERT_TRUE(finite);
        const double levelDb = 10 * std::log10(outEnergy / inEnergy);
        // Energy of the fundamental over the stretch (whole periods): (a^2 + b^2) / 2 * N with
        // a, b the projections' amplitudes 2/N * sum.
        const double fundamental = (cosSum * cosSum + sinSum * sinSum) * 2.0 / kMeasure;
        const double rest = std::max(0.0, outEnergy - fundamental) / outEnergy;
        EXPECT_GT(levelDb, -30.0) << "close to silent";
        EXPECT_LT(levelDb, 20.0) << "far louder than the input";
        EXPECT_TRUE(std::fabs(levelDb) > 1.0 || rest > 0.01)
            << "sounds like the dry input: level " << levelDb << " dB, non-fundamental share " << rest;
    }
}

namespace {

constexpr float kLevelRate = 48000.0f;

// The reference recording of the level table: a guitar phrase made by a plucked-string model
// (a delay line of one period with a two-point average and a loss in its loop, excited by a burst
// of noise from a fixed seed): single notes from the low E up, a dyad, a strummed chord and a low
// riff, each left to ring, 8 s at 48 kHz, scaled to peak at -6 dBFS (its RMS, about -21.7 dBFS,
// is printed with the table).
std::vector<float> referenceGuitar()
{
    struct Note {
        double start, hz, velocity;
    };
    const Note notes[] = {
        {0.00, 82.41, 1.0},  {0.50, 110.00, 0.8}, {1.00, 146.83, 0.9}, {1.50, 196.00, 0.7}, {2.00, 246.94, 0.8},
        {2.50, 329.63, 0.9}, {3.00, 392.00, 0.6}, {3.25, 440.00, 0.7}, {3.50, 523.25, 0.8}, {4.00, 164.81, 0.9},
        {4.00, 246.94, 0.8}, {5.00, 82.41, 0.5},  {5.00, 123.47, 0.5}, {5.00, 164.81, 0.5}, {5.00, 207.65, 0.5},
        {5.00, 246.94, 0.5}, {5.00, 329.63, 0.5}, {6.50, 82.41, 1.0},  {6.75, 82.41, 0.9},  {7.00, 98.00, 1.0},
        {7.25, 110.00, 1.0},
    };
    const std::size_t frames = std::size_t(8.0 * kLevelRate);
    std::vector<double> mix(frames, 0.0);
    uint32_t seed = 0x0571a5u;
    const auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    };
    for (const Note& note : notes) {
        const std::size_t period = std::size_t(std::lround(kLevelRate / note.hz));
        // The pick's burst, softened (a one-pole low pass over the noise).
        std::vector<double> line(period);
        double burst = 0.0;
        for (double& v : line) {
            burst += 0.3 * (random() - burst);
            v = note.velocity * burst;
        }
        // The strings of a strum up to 25 ms apart.
        const std::size_t start = std::size_t(note.start * kLevelRate) + std::size_t(600.0 * (1.0 + random()));
        for (std::size_t i = start, k = 0; i < frames; ++i, ++k) {
            const std::size_t at = k % period, next = (k + 1) % period;
            const double out = line[at];
            line[at] = 0.999 * 0.5 * (line[at] + line[next]);
            mix[i] += out;
        }
    }
    double peak = 0.0;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    const double scale = std::pow(10.0, -6.0 / 20.0) / peak;
    std::vector<float> signal(frames);
    for (std::size_t i = 0; i < frames; ++i) signal[i] = float(mix[i] * scale);
    return signal;
}

double dbOf(double linear) { return 20.0 * std::log10(std::max(linear, 1e-12)); }

struct ProgramLevel {
    double rmsDb = 0.0;   // both channels over the phrase
    double peakDb = 0.0;  // the largest sample of the phrase and its 2 s tail
    std::vector<float> left;  // the phrase's first 2 s as heard, left channel
};

// One program of the bank through the engine as a program change loads it: 1 s of silence past
// the load's fade-in, then the phrase and 2 s of its tail.
template <typename T, int n>
ProgramLevel playReference(TarnixNative_lumr<T, n>& engine, int slot, const std::vector<float>& phrase)
{
    constexpr int kBlock = 512;
    const std::size_t lead = std::size_t(kLevelRate), tail = std::size_t(2 * kLevelRate);
    engine.setProgram(slot);
    ProgramLevel level;
    double energy = 0.0, peak = 0.0;
    float in[2][kBlock], out[2][kBlock];
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    const std::size_t total = lead + phrase.size() + tail;
    for (std::size_t done = 0; done < total; done += kBlock) {
        for (std::size_t i = 0; i < std::size_t(kBlock); ++i) {
            const std::size_t at = done + i;
            in[0][i] = in[1][i] = at >= lead && at - lead < phrase.size() ? phrase[at - lead] : 0.0f;
        }
        engine.processPlanar(inputs, outputs, kBlock);
        for (std::size_t i = 0; i < std::size_t(kBlock); ++i) {
            const std::size_t at = done + i;
            if (at < lead) continue;
            for (int c = 0; c < 2; ++c) peak = std::max(peak, double(std::fabs(out[c][i])));
            if (at - lead >= phrase.size()) continue;
            energy += double(out[0][i]) * out[0][i] + double(out[1][i]) * out[1][i];
            if (at - lead < std::size_t(2 * kLevelRate)) level.left.push_back(out[0][i]);
        }
    }
    level.rmsDb = dbOf(std::sqrt(energy / double(2 * phrase.size())));
    level.peakDb = dbOf(peak);
    return level;
}

}  // namespace

// The bank at one loudness, in both engines: every program within 1.5 dB RMS of -18 dBFS on the
// reference phrase (peaking at -6 dBFS), no sample above -1 dBFS at the engine's output (the
// plug-in's, without the standalone's limiter), and no two programs that sound alike once their
// levels are matched. The table is printed.
TYPED_TEST(FactoryBankPrograms, EveryProgramPlaysTheReferenceAtOneLoudness)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    constexpr double kTargetDb = -18.0, kToleranceDb = 1.5, kPeakCeilingDb = -1.0;
    const std::vector<float> phrase = referenceGuitar();
    double energy = 0.0, peak = 0.0;
    for (float v : phrase) {
        energy += double(v) * v;
        peak = std::max(peak, double(std::fabs(v)));
    }
    ASSERT_NEAR(dbOf(peak), -6.0, 1e-3);
    oruTempDir installation("oruFactoryLevels");
    takeFactoryInstallation(installation.path());
    TarnixNative_lumr<T, n> engine(nullptr);
    startEngine(engine, kLevelRate, 512);
    ASSERT_FALSE(engine.getOutputLimiter());
    const std::vector<oruFactoryProgram>& programs = oruFactoryPrograms();
    ASSERT_EQ(engine.getProgramsInBank(), int(programs.size()));
    std::printf("reference phrase (%s engine): RMS %.1f dBFS, peak %.1f dBFS\n", n ? "double" : "float",
                dbOf(std::sqrt(energy / double(phrase.size()))), dbOf(peak));
    std::printf("%-24s %9s %9s\n", "program", "RMS dBFS", "peak dBFS");
    std::vector<ProgramLevel> levels;
    for (std::size_t slot = 0; slot < programs.size(); ++slot) {
        levels.push_back(playReference(engine, int(slot), phrase));
        std::printf("%-24s %9.1f %9.1f\n", programs[slot].name, levels.back().rmsDb, levels.back().peakDb);
    }
    for (std::size_t slot = 0; slot < programs.size(); ++slot) {
        SCOPED_TRACE(programs[slot].name);
        EXPECT_NEAR(levels[slot].rmsDb, kTargetDb, kToleranceDb);
        EXPECT_LE(levels[slot].peakDb, kPeakCeilingDb);
    }
    // Distinct in character: between any two programs, level-matched, the difference of what is
    // heard is at least a third of the sound.
    for (std::size_t a = 0; a < levels.size(); ++a)
        for (std::size_t b = a + 1; b < levels.size(); ++b) {
            double diff = 0.0, ref = 0.0;
            const double ga = std::pow(10.0, -levels[a].rmsDb / 20.0), gb = std::pow(10.0, -levels[b].rmsDb / 20.0);
            for (std::size_t i = 0; i < levels[a].left.size() && i < levels[b].left.size(); ++i) {
                const double d = ga * levels[a].left[i] - gb * levels[b].left[i];
                diff += d * d;
                ref += ga * levels[a].left[i] * ga * levels[a].left[i];
            }
            EXPECT_GT(std::sqrt(diff / ref), 0.33) << programs[a].name << " and " << programs[b].name << " sound alike";
        }
}
