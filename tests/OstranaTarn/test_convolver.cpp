// The cabinet module: defaults and stored bytes, preset blocks, preparation (frequency repair,
// rates, trim), parameters, impulse-file resolution in private folders, and processing: the
// FIR against a direct convolution, the half-rate block sequence, block-split invariance and
// the stages that run without an impulse. Both precisions.
#include "convolver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <wx/string.h>

#include "impulseTestSupport.h"
#include "oruAllocationCounter.h"
#include "oruDirectories.h"
#include "oruTestEngine.h"
#include "oruUtf32Field.h"
#include "oruWorkDeadline.h"

namespace {

// The module's own ids, which the catalogue does not name.
constexpr int kImpulseName = convolver<float, 0>::kImpulseNameText;
constexpr int kHalfRate = oruCode(convolver<float, 0>::kHalfRateId);
constexpr int kInBaseDir = oruCode(convolver<float, 0>::kInBaseDirId);
constexpr int kHiRes = oruCode(convolver<float, 0>::kHiResId);

// The module with the core's half-rate carries in view.
template <typename T, int n>
class convolverProbe : public convolver<T, n> {
public:
    using convolver<T, n>::convolver;
    T& downCarry(int c) { return this->m_downCarry[c]; }
    bool& downPending(int c) { return this->m_downCarryPending[c]; }
    T& upCarry(int c) { return this->m_upCarry[c]; }
    bool& upPending(int c) { return this->m_upCarryPending[c]; }

    // With countLockWork set (before any thread uses the module), the processor time the
    // threads spend holding the chain lock through this module is summed in lockWorkNs.
    bool countLockWork = false;
    int64_t lockWorkNs = 0;
    void lock() override
    {
        convolver<T, n>::lock();
        if (countLockWork && m_iLockDepth++ == 0) m_iLockedAtNs = threadCpuNs();
    }
    void unlock() override
    {
        if (countLockWork && m_iLockDepth > 0 && --m_iLockDepth == 0) lockWorkNs += threadCpuNs() - m_iLockedAtNs;
        convolver<T, n>::unlock();
    }
    static int64_t threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

private:
    int m_iLockDepth = 0;
    int64_t m_iLockedAtNs = 0;
};

// Points the installation directory at a private folder for the test's life.
class InstallationFolder {
public:
    explicit InstallationFolder(const std::string& subfolder = "")
        : m_saved{oruGetInstallationDirectory(), oruGetDataRoot(), oruGetModuleDirectory()}
    {
        m_root = witness.folder() + subfolder;
        ::mkdir(m_root.c_str(), 0700);
        ::mkdir((m_root + "/impulses").c_str(), 0700);
        oruSetDirectories(wxString::FromUTF8(m_root.c_str()), m_saved[1], m_saved[2]);
    }
    ~InstallationFolder() { oruSetDirectories(m_saved[0], m_saved[1], m_saved[2]); }
    // Writes a mono float WAV at `rate` into the impulse folder; returns its full path.
    std::string impulse(const std::string& name, const std::vector<float>& taps, int rate)
    {
        const std::string path = m_root + "/impulses/" + name;
        writeBytes(path, floatWav(taps, 1, rate));
        return path;
    }
    const std::string& root() const { return m_root; }

    LoadWitness witness;

private:
    wxString m_saved[3];
    std::string m_root;
};

template <typename P>
class ConvolverTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = convolverProbe<T, n>;

    ConvolverTest() { engine.setStreamRate(48000.0f); }
    float rate() const { return 48000.0f * P::kRateFactor; }
    std::unique_ptr<Module> fresh()
    {
        auto m = std::make_unique<Module>(&engine);
        m->resetChannelMode();
        return m;
    }
    // A prepared module whose impulse is `taps` at the processing rate (file `name`).
    std::unique_ptr<Module> withImpulse(InstallationFolder& folder, const std::vector<float>& taps,
                                        const std::string& name = "ir.wav")
    {
        folder.impulse(name, taps, int(rate()));
        auto m = fresh();
        m->setParameterText(kImpulseName, wxString::FromUTF8(name.c_str()));
        m->prepare();
        return m;
    }
    static std::vector<T> signal(int count, int seed)
    {
        std::vector<T> x(static_cast<size_t>(count));
        uint32_t s = 12345u + uint32_t(seed);
        for (T& v : x) {
            s = s * 1664525u + 1013904223u;
            v = T(0.5) * T(int32_t(s >> 8) - (1 << 23)) / T(1 << 23);
        }
        return x;
    }
    // Runs `x` (one or two channels) through process in blocks of the given lengths, cycled.
    static void run(Module& m, std::vector<T> x[2], int channels, std::vector<int> blocks)
    {
        orucSampleBuffer<T> buffers[2];
        const int frames = int(x[0].size());
        buffers[0].allocate(frames);
        buffers[1].allocate(frames);
        for (int start = 0, b = 0; start < frames; ++b) {
            const int count = std::min(blocks[size_t(b) % blocks.size()], frames - start);
            playBlock(m, buffers, x, channels, start, count);
            start += count;
        }
    }
    // One block of `count` frames of x's `channels` channels from `start`, through `buffers`
    // (room for `count` frames), processed in place.
    static void playBlock(Module& m, orucSampleBuffer<T> buffers[2], std::vector<T> x[2], int channels, int start, int count)
    {
        for (int c = 0; c < channels; ++c) std::memcpy(buffers[c].samples(), x[c].data() + start, sizeof(T) * size_t(count));
        m.process(buffers, count, channels);
        for (int c = 0; c < channels; ++c) std::memcpy(x[c].data() + start, buffers[c].samples(), sizeof(T) * size_t(count));
    }

    // `count` seeded taps whose ends lie well above any trim threshold.
    template <typename S>
    static std::vector<S> tapsOf(int count)
    {
        std::vector<S> taps(static_cast<size_t>(count));
        const std::vector<T> noise = signal(count, 99);
        for (int i = 0; i < count; ++i) taps[size_t(i)] = S(noise[size_t(i)]);
        taps.front() = S(0.9);
        taps.back() = S(-0.7);
        return taps;
    }

    // Plays a 440 Hz tone through `m` on a thread of its own, in blocks of 64 under the chain
    // lock as the engine's walk does (`underLock` runs there before each block's process), calls
    // `change` from this thread after 0.2 s and plays 0.1 s more once it has returned. A change
    // that comes in without a jump keeps the output's third difference across it within 4x its
    // steady value on either side, and no sample passes the louder of the two steady outputs.
    void expectNoJumpAcross(Module& m, const std::function<void()>& change, const std::function<void()>& underLock = {})
    {
        const double rate = double(m.getSampleRate());
        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        std::vector<double> out;
        out.reserve(1 << 22);
        std::thread audio([&] {
            orucSampleBuffer<T> buffers[2];
            buffers[0].allocate(64);
            buffers[1].allocate(64);
            for (int64_t frame = 0; !stop.load();) {
                for (int i = 0; i < 64; ++i, ++frame)
                    buffers[0].samples()[i] = T(0.4 * std::sin(2.0 * M_PI * 440.0 * double(frame) / rate));
                m.lock();
                if (underLock) underLock();
                m.process(buffers, 64, 1);
                m.unlock();
                if (out.size() + 64 <= out.capacity()) out.insert(out.end(), buffers[0].samples(), buffers[0].samples() + 64);
                ++blocks;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        while (blocks.load() < int(0.2 * rate / 64)) std::this_thread::yield();
        const size_t from = size_t(blocks.load()) * 64;
        change();
        const size_t to = size_t(blocks.load() + 1) * 64;
        while (size_t(blocks.load()) * 64 < to + size_t(0.1 * rate)) std::this_thread::yield();
        stop = true;
        audio.join();
        auto largest = [&](size_t a, size_t b, bool third) {
            double v = 0.0;
            for (size_t i = std::max<size_t>(a, 3); i < b; ++i)
                v = std::max(v, third ? std::fabs(out[i] - 3.0 * out[i - 1] + 3.0 * out[i - 2] - out[i - 3]) : std::fabs(out[i]));
            return v;
        };
        const size_t window = size_t(0.05 * rate);
        const size_t end = out.size();
        const double steadyThird = std::max(largest(from - window, from, true), largest(end - window, end, true));
        const double steadyPeak = std::max(largest(from - window, from, false), largest(end - window, end, false));
        EXPECT_LE(largest(from, end, true), 4.0 * steadyThird);
        EXPECT_LE(largest(from, end, false), steadyPeak * 1.001);
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(ConvolverTest, Precisions);

uint32_t le32At(const unsigned char* b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

TYPED_TEST(ConvolverTest, NewModuleAnswersItsIdentityAndDefaults)
{
    auto m = this->fresh();
    EXPECT_STREQ(m->getTypeName(), "convolver");
    EXPECT_EQ(m->getCategory(), 3);
    EXPECT_EQ(m->getChannelMode(), 1);
    EXPECT_EQ(m->getPresetDataSize(), 1132);
    wxString name;
    m->getParameterText(kImpulseName, &name);
    EXPECT_EQ(name, "Default 4x12.ewav");
    const struct {
        int id;
        bool on;
    } switches[] = {{117, false}, {118, true}, {119, false}};
    for (const auto& s : switches) {
        bool b = !s.on;
        EXPECT_TRUE(m->getParameterBool(s.id, &b));
        EXPECT_EQ(b, s.on) << s.id;
    }
    const struct {
        int id;
        float value;
    } floats[] = {{150, 0.0f}, {152, 0.0f}, {173, 1.2f}, {174, 2.4f}};
    for (const auto& f : floats) {
        float v = -1;
        EXPECT_TRUE(m->getParameterFloat(f.id, &v));
        EXPECT_EQ(v, f.value) << f.id;
    }
    int untouched = 77;
    EXPECT_TRUE(m->getParameterInt(oruCode(oruStockId::BassAdjust), &untouched));  // answered, integer left alone
    EXPECT_EQ(untouched, 77);
    for (int id : {151, 114 + 1000, 0, 120}) {
        float v = -1;
        EXPECT_FALSE(m->setParameterFloat(id, 3.0f));
        EXPECT_FALSE(m->getParameterFloat(id, &v));
        EXPECT_EQ(v, -1);
    }
    EXPECT_FALSE(m->setParameterText(kHalfRate, "x"));
    m->getParameterText(kImpulseName, &name);
    EXPECT_EQ(name, "Default 4x12.ewav");
}

TYPED_TEST(ConvolverTest, StoredBlockHasTheDocumentedBytes)
{
    auto m = this->fresh();
    std::unique_ptr<unsigned char[]> block(m->copyPresetData());
    std::vector<unsigned char> expected(1132, 0);
    const char* text = "Default 4x12.ewav";
    for (size_t i = 0; i < std::strlen(text); ++i) expected[4 * i + 3] = static_cast<unsigned char>(text[i]);
    const struct {
        size_t at;
        uint32_t word;
    } words[] = {{1024, 0x7D6},      {1044, 0x3F99999A}, {1048, 0x4019999A}, {1076, 0x42A00000},
                 {1080, 0x4581B000}, {1084, 0x45DAC000}, {1088, 0x42A00000}};
    for (const auto& w : words)
        for (int b = 0; b < 4; ++b) expected[w.at + size_t(b)] = static_cast<unsigned char>(w.word >> (8 * b));
    EXPECT_EQ(std::vector<unsigned char>(block.get(), block.get() + 1132), expected);
    EXPECT_EQ(le32At(block.get(), 1024), 0x7D6u);  // D6 07 00 00
}

TYPED_TEST(ConvolverTest, PresetBlocksOfEverySize)
{
    std::vector<unsigned char> stored(1200);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<unsigned char>(i * 7 + 3);
    const struct {
        int size;
        size_t copied;
    } cases[] = {{1131, 1131}, {1132, 1132}, {1200, 1132}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto m = this->fresh();
        std::unique_ptr<unsigned char[]> before(m->copyPresetData());
        EXPECT_EQ(m->setPresetData(stored.data(), c.size), 1);
        std::unique_ptr<unsigned char[]> after(m->copyPresetData());
        // The switches, shelves and stresses (1024..1051) are held to their words and ranges;
        // every other byte is the stored one.
        for (size_t i = 0; i < 1132; ++i) {
            if (i >= 1024 && i < 1052) continue;
            ASSERT_EQ(after[i], i < c.copied ? stored[i] : before[i]) << "byte " << i;
        }
        for (size_t at : {1024u, 1028u, 1032u}) {
            const uint32_t word = le32At(after.get(), at);
            EXPECT_TRUE(word == 0x7D6u || word == 0u) << "switch at " << at;
        }
        const struct {
            size_t at;
            float low, high;
        } ranged[] = {{1036, -16.0f, 16.0f}, {1040, -16.0f, 16.0f}, {1044, 0.0f, 10.0f}, {1048, 0.0f, 10.0f}};
        for (const auto& r : ranged) {
            float value;
            std::memcpy(&value, after.get() + r.at, 4);
            EXPECT_TRUE(value >= r.low && value <= r.high) << "field at " << r.at << " holds " << value;
        }
    }
    // Defaults again: reserved bytes keep what was restored, every field is rewritten.
    auto m = this->fresh();
    std::unique_ptr<unsigned char[]> defaults(m->copyPresetData());
    m->setPresetData(stored.data(), 1132);
    m->setPresetData(nullptr, 0);
    std::unique_ptr<unsigned char[]> reset(m->copyPresetData());
    for (size_t i = 0; i < 1132; ++i) {
        const bool reserved = (i >= 1052 && i < 1068) || i >= 1092;
        ASSERT_EQ(reset[i], reserved ? stored[i] : defaults[i]) << "byte " << i;
    }
    // Through the core: a shorter block is refused after the defaults, and so is a longer one.
    const int header = ORUC_PRESET_HEADER_11;
    for (int data : {1131, 1200}) {
        SCOPED_TRACE(data);
        auto core = this->fresh();
        core->setParameterFloat(oruCode(oruStockId::BassAdjust), 5.0f);
        std::vector<unsigned char> block(size_t(header + data), 0);
        std::memcpy(block.data() + header, stored.data(), size_t(data));
        core->setPreset(block.data(), int(block.size()), ORUC_PRESET_FORMAT_11);
        std::unique_ptr<unsigned char[]> now(core->copyPresetData());
        EXPECT_EQ(std::memcmp(now.get(), defaults.get(), 1132), 0);
    }
}

TYPED_TEST(ConvolverTest, PreparationRepairsEveryCornerFrequency)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float bad[] = {9.99f, 0.0f, -80.0f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), denormal};
    const struct {
        oruParamFloat orucCabinetPreset::*field;
        float defaultHz;
    } fields[] = {{&orucCabinetPreset::bassHz, 80.0f}, {&orucCabinetPreset::trebleHz, 4150.0f},
                  {&orucCabinetPreset::spareHz1, 7000.0f}, {&orucCabinetPreset::spareHz2, 80.0f}};
    for (const auto& f : fields) {
        for (float value : bad) {
            SCOPED_TRACE(testing::Message() << f.defaultHz << " from " << value);
            auto m = this->fresh();
            m->preset().*f.field = value;
            m->prepare();
            EXPECT_EQ((m->preset().*f.field).raw(), f.defaultHz);
            if (f.field == &orucCabinetPreset::bassHz) { EXPECT_EQ(m->bassFilter().m_frequencyHz, T(80)); }
            m->unprepare();
        }
        auto kept = this->fresh();
        kept->preset().*f.field = 10.0f;
        kept->prepare();
        EXPECT_EQ((kept->preset().*f.field).raw(), 10.0f);
        if (f.field == &orucCabinetPreset::trebleHz) { EXPECT_EQ(kept->trebleFilter().m_frequencyHz, T(10)); }
    }
}

TYPED_TEST(ConvolverTest, RatesTrimAndCarriesAtPreparation)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    folder.impulse("ir.wav", {0.5f, 1.0f, 0.25f}, 48000);
    const struct {
        int32_t halfRate, hiRes;
        float readerFactor, trimDb;
    } cases[] = {{2006, 0, 0.5f, -32.0f}, {0, 2006, 1.0f, -48.0f}, {1, 1, 1.0f, -32.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.halfRate);
        auto m = this->fresh();
        m->setParameterText(kImpulseName, "ir.wav");
        m->preset().halfRate.stored = c.halfRate;
        m->preset().hiRes.stored = c.hiRes;
        for (int ch = 0; ch < 2; ++ch) {
            m->downCarry(ch) = T(3);
            m->downPending(ch) = false;
            m->upCarry(ch) = T(4);
            m->upPending(ch) = true;
        }
        m->prepare();
        EXPECT_EQ(m->halfRate(), c.halfRate == 2006);
        EXPECT_EQ(m->readerRateHz(), this->rate() * c.readerFactor);  // double at 48 kHz: 96 or 192 kHz
        EXPECT_EQ(m->readerTrimDb(), c.trimDb);
        EXPECT_EQ(m->bassFilter().m_sampleRateHz, T(this->rate()));
        EXPECT_EQ(m->trebleFilter().m_sampleRateHz, T(this->rate()));
        EXPECT_EQ(m->speaker().m_inputFilter.m_sampleRateHz, T(this->rate()));  // the stage's full rate
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(m->downCarry(ch), T(0));
            EXPECT_TRUE(m->downPending(ch));
            EXPECT_EQ(m->upCarry(ch), T(0));
            EXPECT_FALSE(m->upPending(ch));
        }
        ASSERT_TRUE(m->reader());
        EXPECT_EQ(m->reader()->m_iLength > 0, true);
        m->unprepare();
        EXPECT_EQ(m->reader(), nullptr);
        m->unprepare();  // twice does nothing
    }
}

TYPED_TEST(ConvolverTest, SwitchesAndGains)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    folder.impulse("ir.wav", {0.5f, 1.0f, 0.25f}, 48000);
    auto m = this->fresh();
    m->setParameterText(kImpulseName, "ir.wav");
    m->prepare();
    bool on = true;
    m->setParameterFloat(kHalfRate, 1.0f);  // a switch takes the boolean argument only
    m->getParameterBool(kHalfRate, &on);
    EXPECT_FALSE(on);
    m->setParameterBool(kHalfRate, true);
    EXPECT_EQ(m->preset().halfRate.raw(), 2006);
    EXPECT_TRUE(m->halfRate());
    EXPECT_EQ(m->readerRateHz(), this->rate() / 2);
    m->setParameterBool(kHiRes, true);
    EXPECT_EQ(m->readerTrimDb(), -48.0f);
    // 118 alone keeps the reader; the next reload reads the name as a full path.
    const auto* reader = m->reader();
    m->setParameterBool(kInBaseDir, false);
    EXPECT_EQ(m->reader(), reader);
    m->setParameterBool(kHiRes, false);
    EXPECT_EQ(m->readerPath(), "ir.wav");
    // Gains: stored unchanged, designed within ±1000 dB, read cleaned.
    const T flatC0 = m->bassFilter().m_c0, flatP = m->bassFilter().m_p;
    m->setParameterFloat(oruCode(oruStockId::BassAdjust), 6.0f);
    EXPECT_NE(m->bassFilter().m_c0, flatC0);
    EXPECT_EQ(m->bassFilter().m_bandGainDb, T(6));
    m->setParameterFloat(oruCode(oruStockId::BassAdjust), 2000.0f);
    float v = 0;
    m->getParameterFloat(oruCode(oruStockId::BassAdjust), &v);
    EXPECT_EQ(v, 2000.0f);
    EXPECT_EQ(m->bassFilter().m_c0, flatC0);  // designed as 0 dB
    EXPECT_EQ(m->bassFilter().m_p, flatP);
    m->setParameterFloat(oruCode(oruStockId::TrebleAdjust), std::numeric_limits<float>::quiet_NaN());
    m->getParameterFloat(oruCode(oruStockId::TrebleAdjust), &v);
    EXPECT_EQ(v, 0.5f);
    EXPECT_EQ(m->trebleFilter().m_bandGainDb, T(0.5));
    m->setParameterFloat(oruCode(oruStockId::StressTypeA), -1.0f);  // no clamping
    m->getParameterFloat(oruCode(oruStockId::StressTypeA), &v);
    EXPECT_EQ(v, -1.0f);
}

TYPED_TEST(ConvolverTest, MissingFilesFallBackToAMicrophoneSubstitution)
{
    const struct {
        const char* stored;
        const char* present;  // null: nothing to find
        const char* after;
    } cases[] = {
        {"Cab sm57 close.wav", "Cab sx57 close.wav", "Cab sx57 close.wav"},
        {"Cab SM57.wav", "Cab sx57.wav", "Cab sx57.wav"},
        {"NT2A room.wav", "nt2ax room.wav", "nt2ax room.wav"},
        {"sm57 and sm57.wav", "sx57 and sx57.wav", "sx57 and sx57.wav"},
        {"nt2ax.wav", "nt2axx.wav", "nt2axx.wav"},
        {"Cab sm57 far.wav", nullptr, "Cab sm57 far.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        InstallationFolder folder;
        const std::string present = c.present ? folder.impulse(c.present, {0.5f, 1.0f, 0.25f}, 48000) : "";
        auto m = this->fresh();
        m->setParameterText(kImpulseName, c.stored);
        wxString name;
        m->getParameterText(kImpulseName, &name);
        EXPECT_EQ(name, c.after);
        const std::string composed = folder.root() + "/impulses/" + c.stored;
        EXPECT_TRUE(folder.witness.logged(ORU_LOG_WARNING, "Speaker IR file does not exist: " + composed));
        if (c.present) {
            EXPECT_TRUE(folder.witness.logged(ORU_LOG_WARNING, "Found file: " + present));
            EXPECT_EQ(m->readerPath(), wxString::FromUTF8(present.c_str()));
            EXPECT_GT(m->reader()->m_iLength, 0);
            EXPECT_TRUE(folder.witness.boxes().empty());
        } else {
            EXPECT_EQ(m->readerPath(), wxString::FromUTF8(composed.c_str()));
            EXPECT_EQ(m->reader()->m_iLength, 0);
            EXPECT_EQ(folder.witness.boxes().size(), 1u);  // posted, never shown under the lock
        }
    }
}

TYPED_TEST(ConvolverTest, SubstitutionsLeaveTheInstallationFolderAlone)
{
    InstallationFolder folder("/rig sm57 u87");
    const std::string present = folder.impulse("Cab sx57.wav", {0.5f, 1.0f, 0.25f}, 48000);
    auto m = this->fresh();
    m->setParameterText(kImpulseName, "Cab sm57.wav");
    EXPECT_EQ(m->readerPath(), wxString::FromUTF8(present.c_str()));
    EXPECT_GT(m->reader()->m_iLength, 0);
    wxString name;
    m->getParameterText(kImpulseName, &name);
    EXPECT_EQ(name, "Cab sx57.wav");
}

TYPED_TEST(ConvolverTest, NamesEdgeCases)
{
    InstallationFolder folder;
    auto m = this->fresh();
    // An empty name names the folder itself: no file, an empty reader.
    m->setParameterText(kImpulseName, "");
    EXPECT_EQ(m->readerPath(), wxString::FromUTF8((folder.root() + "/impulses/").c_str()));
    EXPECT_EQ(m->reader()->m_iLength, 0);
    // A long name is kept to its first 255 characters.
    const std::string longName(300, 'a');
    m->setParameterText(kImpulseName, wxString::FromUTF8(longName.c_str()));
    wxString name;
    m->getParameterText(kImpulseName, &name);
    EXPECT_EQ(std::string(name.utf8_str()), longName.substr(0, 255));
    // A stored name without a terminating zero is never read past its field.
    std::memset(m->preset().name, 0, sizeof m->preset().name);
    for (size_t i = 0; i < 1024; i += 4) m->preset().name[i + 3] = 'b';
    m->getParameterText(kImpulseName, &name);
    EXPECT_EQ(name.length(), 256u);
    // The same name again reloads.
    const std::string path = folder.impulse("ir.wav", {0.5f, 1.0f, 0.25f}, 48000);
    m->setParameterText(kImpulseName, "ir.wav");
    const int loads = int(folder.witness.capture.rows().size());
    m->setParameterText(kImpulseName, "ir.wav");
    EXPECT_GT(int(folder.witness.capture.rows().size()), loads);
    EXPECT_EQ(m->readerPath(), wxString::FromUTF8(path.c_str()));
    // A full path with the folder switch off.
    m->setParameterBool(kInBaseDir, false);
    m->setParameterText(kImpulseName, wxString::FromUTF8(path.c_str()));
    EXPECT_EQ(m->readerPath(), wxString::FromUTF8(path.c_str()));
    EXPECT_GT(m->reader()->m_iLength, 0);
    // The default cabinet turns the folder switch back on.
    ::mkdir((folder.root() + "/impulses/Coll").c_str(), 0700);
    ::mkdir((folder.root() + "/impulses/Coll/Cab 4x12").c_str(), 0700);
    const std::string wanted = folder.impulse("Coll/Cab 4x12/md441 (a).wav", {0.5f, 1.0f}, 48000);
    m->loadDefaultCabinet("Coll/Cab 4x12/md441 (a).wav");
    bool inBase = false;
    m->getParameterBool(kInBaseDir, &inBase);
    EXPECT_TRUE(inBase);
    EXPECT_EQ(m->readerPath(), wxString::FromUTF8(wanted.c_str()));
}

TYPED_TEST(ConvolverTest, FirAgainstADirectConvolution)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    const struct {
        std::vector<float> taps;
        const char* what;
    } cases[] = {
        {{1.0f}, "unit"},
        {{0.0f, 1.0f}, "delay"},
        {TestFixture::template tapsOf<float>(7), "7"},
        {TestFixture::template tapsOf<float>(1024), "1024"},
        {TestFixture::template tapsOf<float>(4097), "4097"},
        {TestFixture::template tapsOf<float>(8820), "8820"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = this->withImpulse(folder, c.taps);
        const auto& r = *m->reader();
        const int length = r.m_iLength;
        ASSERT_EQ(length, int(c.taps.size()));
        std::vector<double> impulse(static_cast<size_t>(length));
        for (int k = 0; k < length; ++k) impulse[size_t(k)] = double(r.m_pTaps[0][length - 1 - k]);
        orucGenfilter<T, TestFixture::n> post = r.m_postFilter;
        const int frames = 2 * length + 300;
        const std::vector<T> x = this->signal(frames, 1);
        std::vector<T> y = x;
        for (int start = 0, b = 0; start < frames; ++b) {  // odd block lengths
            const int count = std::min(1 + (b * 37) % 301, frames - start);
            m->convolve(y.data() + start, count, 0);
            start += count;
        }
        const double tolerance = TestFixture::n == 0 ? 2e-5 : 1e-12;
        for (int i = 0; i < frames; ++i) {
            double acc = 0;
            for (int k = 0; k < length && k <= i; ++k) acc += impulse[size_t(k)] * double(x[size_t(i - k)]);
            const double expected = double(post.processSample(T(acc), 0));
            ASSERT_NEAR(double(y[size_t(i)]), expected, tolerance * (1 + std::abs(expected))) << "sample " << i;
        }
        EXPECT_EQ(r.isPartitioned(), length > r.kDirectTapsLimit);
        if (c.taps.size() == 1) { EXPECT_EQ(r.m_pTaps[0][0], T(1)); }
        if (c.taps.size() == 2) { EXPECT_EQ(r.m_iWritePos[0], frames % 2); }
    }
}

// The reader's post filter, a 0 dB shelf, passes its input unchanged in exact arithmetic: the
// cabinet leaves it out, so a channel's convolution is the FIR's own output bit for bit. A post
// filter that does not pass (redesigned here) still runs, and the stereo pair, which runs it in
// lanes, gives each channel what the channel gives alone either way.
TYPED_TEST(ConvolverTest, APassingPostFilterIsLeftOutAndAnyOtherRuns)
{
    using T = typename TestFixture::T;
    using Filter = orucGenfilter<T, TestFixture::n>;
    using Reader = orucConvolver<T, TestFixture::n>;
    InstallationFolder folder;
    const std::vector<float> taps = TestFixture::template tapsOf<float>(300);
    const int frames = 1500;
    const std::vector<int> blocks = {1, 64, 200, 37, 256};
    for (const bool passes : {true, false}) {
        SCOPED_TRACE(passes ? "0 dB shelf" : "6 dB shelf");
        // Module 0 convolves each channel on its own; 1 runs the stereo pair, 2 and 3 one channel
        // each; the twin's reader gives the FIR alone.
        std::unique_ptr<typename TestFixture::Module> m[4];
        for (auto& module : m) {
            module = this->withImpulse(folder, taps);
            Filter& post = const_cast<Filter&>(module->reader()->m_postFilter);  // redesigned by the test
            if (!passes) post.setupLowShelf(T(this->rate()), T(450), T(6), T(0.7));
            ASSERT_EQ(module->reader()->postFilterPasses(), passes);
        }
        auto twin = this->withImpulse(folder, taps);
        Filter model = m[0]->reader()->m_postFilter;
        Reader& fir = const_cast<Reader&>(*twin->reader());
        const std::vector<T> x[2] = {this->signal(frames, 5), this->signal(frames, 6)};
        std::vector<T> expected[2] = {x[0], x[1]}, single[2] = {x[0], x[1]};
        for (int start = 0, b = 0; start < frames; ++b) {
            const int count = std::min(blocks[size_t(b) % blocks.size()], frames - start);
            for (int c = 0; c < 2; ++c) {
                m[0]->convolve(single[c].data() + start, count, c);
                fir.convolve(expected[c].data() + start, count, c);
                if (!passes)
                    for (int i = start; i < start + count; ++i)
                        expected[c][size_t(i)] = model.processSample(expected[c][size_t(i)], c);
            }
            start += count;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(std::memcmp(&single[c][size_t(i)], &expected[c][size_t(i)], sizeof(T)), 0)
                    << "channel " << c << ", sample " << i;
        std::vector<T> pair[2] = {x[0], x[1]}, left[2] = {x[0], x[0]}, right[2] = {x[1], x[1]};
        TestFixture::run(*m[1], pair, 2, blocks);
        TestFixture::run(*m[2], left, 1, blocks);
        TestFixture::run(*m[3], right, 1, blocks);
        EXPECT_EQ(std::memcmp(pair[0].data(), left[0].data(), sizeof(T) * size_t(frames)), 0) << "channel 0";
        EXPECT_EQ(std::memcmp(pair[1].data(), right[0].data(), sizeof(T) * size_t(frames)), 0) << "channel 1";
    }
}

// A stereo module gives each channel, bit for bit, what a module running that channel alone
// gives it: over blocks of every odd length 1 … 513, for a short impulse (the direct form), one
// longer than the first partitions (the partitioned form, both channels side by side), and a
// switch from that one to another while the blocks run (the crossfade), with the speaker
// stressed and the shelves off 0 dB, at the full and at half rate.
TYPED_TEST(ConvolverTest, StereoGivesEachChannelItsMonoOutputOverOddBlocksAndImpulseSwitches)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    folder.impulse("short.wav", TestFixture::template tapsOf<float>(40), int(this->rate()));
    folder.impulse("long.wav", TestFixture::template tapsOf<float>(1500), int(this->rate()));
    folder.impulse("other.wav", TestFixture::template tapsOf<float>(300), int(this->rate()));
    std::vector<int> blocks;
    for (int length = 1; length <= 513; length += 2) blocks.push_back(length);
    const int frames = std::accumulate(blocks.begin(), blocks.end(), 0);
    struct Case {
        const char* first;
        const char* then;  // switched to halfway, or null
    };
    for (const Case c : {Case{"short.wav", nullptr}, Case{"long.wav", nullptr}, Case{"long.wav", "other.wav"}})
    for (const bool half : {false, true}) {
        SCOPED_TRACE(std::string(c.first) + (c.then ? std::string(" then ") + c.then : "") + (half ? ", half rate" : ""));
        // Module 0 runs both channels, 1 and 2 one channel each.
        std::unique_ptr<typename TestFixture::Module> m[3];
        for (auto& module : m) {
            module = this->fresh();
            module->setParameterText(kImpulseName, c.first);
            module->setParameterBool(kHalfRate, half);
            module->setParameterFloat(oruCode(oruStockId::StressTypeA), 4.0f);
            module->setParameterFloat(oruCode(oruStockId::StressTypeB), 6.0f);
            module->setParameterFloat(oruCode(oruStockId::BassAdjust), 5.0f);
            module->setParameterFloat(oruCode(oruStockId::TrebleAdjust), -3.0f);
            module->prepare();
            ASSERT_GT(module->reader()->m_iLength, 0);
        }
        ASSERT_EQ(m[0]->reader()->isPartitioned(), std::string(c.first) == "long.wav");
        const std::vector<T> x[2] = {this->signal(frames, 11), this->signal(frames, 12)};
        std::vector<T> pair[2] = {x[0], x[1]}, left[2] = {x[0], x[0]}, right[2] = {x[1], x[1]};
        orucSampleBuffer<T> buffers[2];
        buffers[0].allocate(513);
        buffers[1].allocate(513);
        for (int start = 0, b = 0; start < frames; start += blocks[size_t(b++)]) {
            if (c.then && b == int(blocks.size()) / 2)
                for (auto& module : m) module->setParameterText(kImpulseName, c.then);
            TestFixture::playBlock(*m[0], buffers, pair, 2, start, blocks[size_t(b)]);
            TestFixture::playBlock(*m[1], buffers, left, 1, start, blocks[size_t(b)]);
            TestFixture::playBlock(*m[2], buffers, right, 1, start, blocks[size_t(b)]);
        }
        if (c.then) {
            EXPECT_TRUE(m[0]->readerPath().EndsWith(c.then));
        }
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(std::memcmp(&pair[0][size_t(i)], &left[0][size_t(i)], sizeof(T)), 0) << "channel 0, sample " << i;
            ASSERT_EQ(std::memcmp(&pair[1][size_t(i)], &right[0][size_t(i)], sizeof(T)), 0) << "channel 1, sample " << i;
        }
    }
}

// Both shelves at their 0 dB default pass the signal unchanged and are left out: the output is
// the speaker stage's, flushed. Their histories stay on the signal (input and output the last
// sample), so a shelf moved off 0 dB runs from there.
TYPED_TEST(ConvolverTest, ShelvesAtZeroDecibelsAreLeftOutAndAShelfMovedOffStartsFromTheSignal)
{
    using T = typename TestFixture::T;
    using Filter = orucGenfilter<T, TestFixture::n>;
    InstallationFolder folder;
    const std::vector<float> taps = TestFixture::template tapsOf<float>(300);
    auto m = this->withImpulse(folder, taps);
    auto twin = this->withImpulse(folder, taps);   // stays at 0 dB
    auto stages = this->withImpulse(folder, taps); // the stages one by one
    auto& speaker = const_cast<speaker_dist<T, TestFixture::n>&>(stages->speaker());
    const int half = 1000;
    const std::vector<int> blocks = {256, 3, 100};
    std::vector<T> x[2] = {this->signal(half, 7), this->signal(half, 8)};
    std::vector<T> expected[2] = {x[0], x[1]};
    for (int c = 0; c < 2; ++c) {
        stages->convolve(expected[c].data(), half, c);
        for (T& v : expected[c]) v = oruFlushDenormal(speaker.processSample(c, oruFlushDenormal(v)));
    }
    std::vector<T> y[2] = {x[0], x[1]};
    this->run(*m, y, 2, blocks);
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(std::memcmp(y[c].data(), expected[c].data(), sizeof(T) * size_t(half)), 0) << "channel " << c;
        for (const Filter* shelf : {&m->bassFilter(), &m->trebleFilter()}) {
            EXPECT_EQ(shelf->m_history[c].x1, y[c][half - 1]) << "channel " << c;
            EXPECT_EQ(shelf->m_history[c].y1, y[c][half - 1]) << "channel " << c;
        }
    }
    this->run(*twin, x, 2, blocks);
    m->setParameterFloat(oruCode(oruStockId::BassAdjust), 6.0f);
    Filter bass = m->bassFilter(), treble = m->trebleFilter();
    ASSERT_FALSE(bass.firstOrderPasses());
    std::vector<T> next[2] = {this->signal(half, 9), this->signal(half, 10)};
    std::vector<T> shelved[2] = {next[0], next[1]};
    this->run(*m, shelved, 2, blocks);
    this->run(*twin, next, 2, blocks);  // the speaker stage's output alone
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < half; ++i) {
            const T want = treble.processFirstOrder(bass.processFirstOrder(next[c][size_t(i)], c), c);
            ASSERT_EQ(shelved[c][size_t(i)], want) << "channel " << c << ", sample " << i;
        }
}

TYPED_TEST(ConvolverTest, HalfRateBlocksOfFiveFourFive)
{
    using T = typename TestFixture::T;
    using Halfband = orucHalfbandFilter<T, TestFixture::n>;
    InstallationFolder folder;
    folder.impulse("ir.wav", {1.0f}, 48000);
    auto m = this->fresh();
    m->setParameterText(kImpulseName, "ir.wav");
    m->prepare();
    Halfband down, up;
    down.design(4, 0);
    up.design(4, 0);
    const auto pair = [&](T a, T b) {
        const T ha = down.processSample(a, 0);
        const T hb = down.processSample(b, 0);
        return T(0.5) * (ha + hb);
    };
    const std::vector<T> x = this->signal(14, 3);
    const T* b1 = x.data();
    const T* b2 = b1 + 5;
    const T* b3 = b2 + 4;
    // Expected half-rate samples and held sequences (before the interpolation filter).
    const std::vector<std::vector<T>> halves = {
        {pair(0, b1[0]), pair(b1[1], b1[2]), pair(b1[3], b1[4])},
        {pair(b2[0], b2[1]), pair(b2[2], b2[3])},
        {pair(b3[0], b3[1]), pair(b3[2], b3[3])},
    };
    const std::vector<std::vector<T>> held = {
        {halves[0][0], halves[0][0], halves[0][1], halves[0][1], halves[0][2]},
        {halves[0][2], halves[1][0], halves[1][0], halves[1][1]},
        {halves[1][1], halves[2][0], halves[2][0], halves[2][1], halves[2][1]},
    };
    const bool pendingAfter[3][2] = {{false, true}, {false, true}, {true, false}};  // down, up
    const T* blocks[3] = {b1, b2, b3};
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const int count = int(held[size_t(b)].size());
        std::vector<T> buffer(blocks[b], blocks[b] + count);
        const int half = m->decimate(buffer.data(), count, 0);
        ASSERT_EQ(half, int(halves[size_t(b)].size()));
        for (int k = 0; k < half; ++k) EXPECT_EQ(buffer[size_t(k)], halves[size_t(b)][size_t(k)]);
        m->interpolate(buffer.data(), half, count, 0);
        for (int j = 0; j < count; ++j) EXPECT_EQ(buffer[size_t(j)], up.processSample(held[size_t(b)][size_t(j)], 0));
        EXPECT_EQ(m->downPending(0), pendingAfter[b][0]);
        EXPECT_EQ(m->upPending(0), pendingAfter[b][1]);
    }
    // Blocks of one sample: the first emits (0, x0) once, the second only the carry.
    auto single = this->fresh();
    single->prepare();
    T one = x[0];
    EXPECT_EQ(single->decimate(&one, 1, 0), 1);
    single->interpolate(&one, 1, 1, 0);
    EXPECT_TRUE(single->upPending(0));
    const T carried = single->upCarry(0);
    T two = x[1];
    EXPECT_EQ(single->decimate(&two, 1, 0), 0);
    single->interpolate(&two, 0, 1, 0);
    EXPECT_FALSE(single->upPending(0));
    EXPECT_TRUE(single->downPending(0));
    EXPECT_EQ(single->upCarry(0), carried);
}

TYPED_TEST(ConvolverTest, ProcessRunsTheStagesInOrderAndAnySplitGivesTheSameOutput)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    for (int length : {64, 1025})  // the direct form and the partitioned one
    for (bool half : {false, true}) {
        SCOPED_TRACE(half);
        SCOPED_TRACE(length);
        const std::vector<float> taps = TestFixture::template tapsOf<float>(length);
        auto whole = this->withImpulse(folder, taps);
        auto split = this->withImpulse(folder, taps);
        auto stages = this->withImpulse(folder, taps);
        for (auto* m : {whole.get(), split.get(), stages.get()}) m->setParameterBool(kHalfRate, half);
        const int frames = 1500;
        std::vector<T> a[2] = {this->signal(frames, 1), this->signal(frames, 2)};
        std::vector<T> b[2] = {a[0], a[1]};
        std::vector<T> s[2] = {a[0], a[1]};
        this->run(*whole, a, 2, {frames});
        this->run(*split, b, 2, {1, 7, 64, 5, 4, 5, 511, 2});
        for (int c = 0; c < 2; ++c) {
            T* x = s[c].data();
            const int h = half ? stages->decimate(x, frames, c) : frames;
            stages->convolve(x, h, c);
            if (half) stages->interpolate(x, h, frames, c);
            for (int i = 0; i < frames; ++i) x[i] = oruFlushDenormal(x[i]);
            stages->speakerAndTone(x, frames, c);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) {
                ASSERT_EQ(a[c][size_t(i)], b[c][size_t(i)]) << "channel " << c << ", sample " << i;
                ASSERT_EQ(a[c][size_t(i)], s[c][size_t(i)]) << "channel " << c << ", sample " << i;
            }
    }
}

TYPED_TEST(ConvolverTest, AnEmptyReaderStillShapesTheSignalAndMonoLeavesChannelOne)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    for (bool half : {false, true}) {
        SCOPED_TRACE(half);
        auto m = this->fresh();
        m->setParameterText(kImpulseName, "missing.wav");
        m->setParameterBool(kHalfRate, half);
        m->prepare();
        ASSERT_EQ(m->reader()->m_iLength, 0);
        std::vector<T> x[2] = {this->signal(256, 5), this->signal(256, 6)};
        const std::vector<T> in[2] = {x[0], x[1]};
        this->run(*m, x, 1, {256});
        int changed = 0;
        for (int i = 0; i < 256; ++i) {
            changed += x[0][size_t(i)] != in[0][size_t(i)];
            ASSERT_TRUE(std::isfinite(double(x[0][size_t(i)])));
        }
        EXPECT_GT(changed, 200);
        EXPECT_EQ(x[1], in[1]);  // mono: channel 1 untouched
        EXPECT_EQ(m->speaker().m_prevInput[1], T(0));
        EXPECT_EQ(m->bassFilter().m_history[1].y1, T(0));
        EXPECT_TRUE(m->downPending(1));
        if (half) { EXPECT_EQ(m->upCarry(0) != T(0), true); }
        // Nothing to do: no sample, no channel.
        orucSampleBuffer<T> buffers[2];
        buffers[0].allocate(4);
        buffers[1].allocate(4);
        buffers[0].samples()[0] = T(0.25);
        const T before = m->speaker().m_prevInput[0];
        m->process(buffers, 0, 1);
        m->process(buffers, 4, 0);
        EXPECT_EQ(buffers[0].samples()[0], T(0.25));
        EXPECT_EQ(m->speaker().m_prevInput[0], before);
    }
}

TYPED_TEST(ConvolverTest, ANewImpulseMidStreamStartsFromSilence)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    auto m = this->withImpulse(folder, TestFixture::template tapsOf<float>(1025), "first.wav");
    ASSERT_TRUE(m->reader()->isPartitioned());
    std::vector<T> before = this->signal(3000, 1);
    m->convolve(before.data(), 3000, 0);
    std::vector<float> second = TestFixture::template tapsOf<float>(4097);
    std::reverse(second.begin(), second.end());
    folder.impulse("second.wav", second, int(this->rate()));
    m->setParameterText(kImpulseName, "second.wav");  // read aside, swapped in under the lock
    const auto& r = *m->reader();
    ASSERT_EQ(r.m_iLength, 4097);
    orucGenfilter<T, TestFixture::n> post = r.m_postFilter;
    const std::vector<T> x = this->signal(5000, 2);
    std::vector<T> y = x;
    for (int start = 0; start < 5000; start += 500) m->convolve(y.data() + start, 500, 0);
    // The first impulse plays out over the 15 ms crossfade; from then on the new one alone.
    const int crossfade = int(double(m->readerRateHz()) * 0.015) + 1;
    ASSERT_LT(crossfade, 5000);
    for (int i = 0; i < 5000; ++i) {
        double acc = 0;  // the new impulse over the new input only
        for (int k = 0; k < r.m_iLength && k <= i; ++k) acc += double(r.m_pTaps[0][r.m_iLength - 1 - k]) * double(x[size_t(i - k)]);
        const double expected = double(post.processSample(T(acc), 0));
        if (i < crossfade) continue;
        const double tolerance = TestFixture::n == 0 ? 2e-5 : 1e-12;
        ASSERT_NEAR(double(y[size_t(i)]), expected, tolerance * (1 + std::abs(expected))) << "sample " << i;
    }
}

TYPED_TEST(ConvolverTest, AFileReloadKeepsTheChainLockOnlyToSwap)
{
    // Reading and preparing a long impulse takes a while; the audio thread must not wait for it.
    InstallationFolder folder;
    this->engine.setStreamRate(TestFixture::n == 0 ? 192000.0f : 48000.0f);
    std::vector<float> big(100000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = float(std::exp(-double(i) / 20000.0) * std::sin(0.1 * double(i)));
    folder.impulse("big.wav", big, 44100);
    auto m = this->fresh();
    m->prepare();
    m->countLockWork = true;
    constexpr int kLoads = 8;
    int64_t loaderNs = 0;
    std::thread loader([&] {
        const int64_t start = TestFixture::Module::threadCpuNs();
        for (int i = 0; i < kLoads; ++i) m->setParameterText(kImpulseName, "big.wav");
        loaderNs = TestFixture::Module::threadCpuNs() - start;
    });
    loader.join();
    EXPECT_GT(m->reader()->m_iLength, 100000);
    // Counted in the loader's own processor time, which a busy machine's preemptions do not
    // add to: held for whole loads, nearly all of it would be spent holding the lock.
    ASSERT_GT(loaderNs, 0);
    EXPECT_LT(m->lockWorkNs, loaderNs / 4) << m->lockWorkNs << " of " << loaderNs << " ns of the loads' work held the lock";
}

// A new impulse while blocks run comes in over a short crossfade from the one it replaces:
// under a 440 Hz tone, the output's third difference across the change stays within 4x its
// steady value (the new reader alone would start from an empty history: a jump from the
// pass-through's output to the low-pass's first tap), and no sample passes the louder of the
// two steady outputs.
TYPED_TEST(ConvolverTest, AnImpulseChangeWhileBlocksRunCrossfades)
{
    InstallationFolder folder;
    auto m = this->withImpulse(folder, {1.0f}, "a.wav");
    // A short low-pass (a Hann window of 28 taps): 440 Hz comes out delayed and a little lower.
    std::vector<float> lowPass(28);
    for (size_t i = 0; i < lowPass.size(); ++i) lowPass[i] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i + 1) / 29.0));
    folder.impulse("b.wav", lowPass, int(this->rate()));
    this->expectNoJumpAcross(*m, [&] { m->setParameterText(kImpulseName, "b.wav"); });
    EXPECT_TRUE(m->readerPath().EndsWith("b.wav"));
}

// The half-rate switch (117) while blocks run, both ways, set from another thread and from the
// blocks' own thread (where the loader swaps): the new path comes in over the crossfade from the
// old one, halving and holding filters included, and never with a jump: under a 440 Hz tone the
// output's third difference across the change stays within 4x its steady value (the half-rate
// path alone would start from the halving filters' empty or stale past) and no sample passes
// the louder of the two steady outputs.
TYPED_TEST(ConvolverTest, AHalfRateSwitchWhileBlocksRunCrossfades)
{
    InstallationFolder folder;
    folder.impulse("a.wav", {1.0f, 0.3f}, int(this->rate()));
    for (const bool onBlocksThread : {false, true})
    for (const bool on : {true, false}) {
        SCOPED_TRACE(std::string(on ? "on" : "off") + (onBlocksThread ? ", on the blocks' thread" : ""));
        auto m = this->fresh();
        m->setParameterText(kImpulseName, "a.wav");
        m->setParameterBool(kHalfRate, !on);
        m->prepare();
        std::atomic<bool> asked{false};
        const auto change = [&] {
            if (!onBlocksThread) return void(m->setParameterBool(kHalfRate, on));
            asked = true;
            oruWorkDeadline swapped;
            while (swapped.wants(m->asideInstalls() == 0)) std::this_thread::yield();
        };
        this->expectNoJumpAcross(*m, change, [&] {
            if (asked.exchange(false)) m->setParameterBool(kHalfRate, on);
        });
        EXPECT_EQ(m->halfRate(), on);
        EXPECT_EQ(m->readerRateHz(), m->getSampleRate() * (on ? 0.5f : 1.0f));
    }
}

// A trim switch (119) that arrives on the audio thread only records the reload: the loader
// thread reads the file (the audio thread opens and allocates nothing) and swaps the new reader
// in between two blocks. Until then every block is exactly the old impulse's (a twin left on it
// plays the same input) and none is silent; from the swap on the module plays the new trim: its
// taps are a fresh module's that was prepared with it, and once the crossfade and the filters
// have settled so is its output. Three changes in one block make one reload of the newest. A file
// that meanwhile became unreadable is logged and the old impulse plays on. Set from another
// thread, the switch loads before its setter returns, as before.
TYPED_TEST(ConvolverTest, AnImpulseSwitchOnTheAudioThreadLoadsAsideAndSwapsAtABlockBoundary)
{
    using T = typename TestFixture::T;
    InstallationFolder folder;
    // A tail of 0.01 lies between the two thresholds (-32 dB: 0.0248, -48 dB: 0.0039): the
    // high-resolution trim keeps it, the other one cuts it.
    std::vector<float> taps(10, 0.01f);
    for (float v : {1.0f, -0.6f, 0.3f}) taps.push_back(v);
    taps.resize(taps.size() + 40, 0.01f);
    auto m = this->withImpulse(folder, taps, "cab.wav");
    auto twin = this->withImpulse(folder, taps, "cab.wav");
    auto fresh = this->fresh();
    fresh->setParameterText(kImpulseName, "cab.wav");
    fresh->setParameterBool(kHiRes, true);
    fresh->prepare();
    const int shortLength = m->reader()->m_iLength, longLength = fresh->reader()->m_iLength;
    ASSERT_LT(shortLength, longLength);

    constexpr int kBlock = 64;
    orucSampleBuffer<T> buffers[3][2];
    for (auto& pair : buffers)
        for (auto& b : pair) b.allocate(kBlock);
    int64_t frame = 0;
    // The reader the module's last block played through, read under that block's lock: the
    // loader swaps under the lock and counts the swap after it, so only this says which side of
    // the swap a block was on.
    decltype(m->reader()) blockReader = nullptr;
    // One block of a tone through all three modules (as the engine's walk: under the lock);
    // true when the module's block is the twin's to the bit.
    auto play = [&] {
        for (int i = 0; i < kBlock; ++i, ++frame) {
            const T x = T(0.4 * std::sin(0.031 * double(frame)) + 0.2 * std::sin(0.0071 * double(frame)));
            for (auto& pair : buffers) pair[0].samples()[i] = x;
        }
        int k = 0;
        for (auto* module : {m.get(), twin.get(), fresh.get()}) {
            module->lock();
            module->process(buffers[k++], kBlock, 1);
            if (module == m.get()) blockReader = module->reader();
            module->unlock();
        }
        return std::equal(buffers[0][0].samples(), buffers[0][0].samples() + kBlock, buffers[1][0].samples());
    };
    auto peak = [&](int k) {
        T v = T(0);
        for (int i = 0; i < kBlock; ++i) v = std::max(v, T(std::fabs(buffers[k][0].samples()[i])));
        return v;
    };
    for (int b = 0; b < 50; ++b) ASSERT_TRUE(play());

    const long allocations = oruAudioThreadScope::allocations(), opens = oruAudioThreadScope::opens();
    const auto* before = m->reader();
    int blocksBefore = 0, silent = 0, differentBefore = 0, blocksAfter = 0;
    double afterToFresh = 0.0, twinToFresh = 0.0;  // largest differences from the fresh module, once settled
    {
        oruAudioThreadScope audio;
        m->lock();  // values reach a module at the top of a block, under the walk's lock
        for (bool on : {true, false, true}) EXPECT_TRUE(m->setParameterBool(kHiRes, on));
        m->unlock();
        EXPECT_EQ(m->reader(), before) << "the setter swapped the reader itself";
        EXPECT_EQ(m->readerTrimDb(), -32.0f);
        bool hiResOn = false;
        m->getParameterBool(kHiRes, &hiResOn);
        EXPECT_TRUE(hiResOn) << "the stored value waits for nothing";
        // Blocks are played (a short pause after each, as a stream leaves) until one plays
        // through the new reader: a count of blocks, with a generous bound. That block is the
        // first after the swap.
        while (blocksBefore < 20000) {
            const bool same = play();
            silent += peak(0) == T(0) ? 1 : 0;
            if (blockReader != before) {
                ++blocksAfter;
                break;
            }
            differentBefore += same ? 0 : 1;
            ++blocksBefore;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The crossfade, then the new reader's history, the post filter, the speaker stage and
        // the shelves settle on the same input as the fresh module's.
        const int settle = (int(0.015 * double(m->readerRateHz())) + longLength + 8192) / kBlock;
        for (; blocksAfter < settle + 64; ++blocksAfter) {
            play();
            silent += peak(0) == T(0) ? 1 : 0;
            if (blocksAfter < settle) continue;
            for (int i = 0; i < kBlock; ++i) {
                const double want = double(buffers[2][0].samples()[i]);
                afterToFresh = std::max(afterToFresh, std::fabs(double(buffers[0][0].samples()[i]) - want));
                twinToFresh = std::max(twinToFresh, std::fabs(double(buffers[1][0].samples()[i]) - want));
            }
        }
    }
    ASSERT_LT(blocksBefore, 20000) << "the loader never swapped the new reader in";
    // The loader counts its swap once it has let go of the lock, and the requests it took up
    // once its reload has returned.
    oruWorkDeadline counted;
    while (counted.wants(m->asideInstalls() == 0 || m->reloadsTakenUp() < m->reloadsRequested()))
        std::this_thread::yield();
    EXPECT_EQ(oruAudioThreadScope::allocations() - allocations, 0);
    EXPECT_EQ(oruAudioThreadScope::opens() - opens, 0);
    EXPECT_EQ(differentBefore, 0) << "a block before the swap was not the old impulse's";
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(m->reloadsRequested(), 3u);
    EXPECT_EQ(m->reloadsTakenUp(), 3u);
    EXPECT_EQ(m->asideInstalls(), 1u) << "one reload for the three requests";
    EXPECT_EQ(m->readerTrimDb(), -48.0f);
    ASSERT_EQ(m->reader()->m_iLength, longLength);
    for (int k = 0; k < longLength; ++k) ASSERT_EQ(m->reader()->m_pTaps[0][k], fresh->reader()->m_pTaps[0][k]) << k;
    // The speaker stage remembers the different past for a long while, at about 1e-5 of a
    // signal of 0.6; the old impulse differs from the new one by tenths.
    EXPECT_LT(afterToFresh, 2e-4) << "after the swap the module does not play the new impulse";
    EXPECT_GT(twinToFresh, 1e-2);

    // The file made unreadable: the switch back asks for a reload that cannot be used.
    writeBytes(folder.root() + "/impulses/cab.wav", Bytes(64, 'x'));
    const auto* kept = m->reader();
    m->lock();
    m->setParameterBool(kHiRes, false);
    m->unlock();
    int blocks = 0;
    for (; m->reloadsTakenUp() < 4 && blocks < 20000; ++blocks) {
        play();
        silent += peak(0) == T(0) ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_LT(blocks, 20000) << "the loader never took the request up";
    for (int b = 0; b < 20; ++b) play(), silent += peak(0) == T(0) ? 1 : 0;
    EXPECT_EQ(m->asideFailures(), 1u);
    EXPECT_EQ(m->reader(), kept);
    EXPECT_EQ(m->readerTrimDb(), -48.0f);
    EXPECT_EQ(silent, 0);
    EXPECT_TRUE(folder.witness.logged(ORU_LOG_WARNING, "the current impulse stays"));

    // From a thread other than the blocks' the switch loads before the setter returns.
    folder.impulse("cab.wav", taps, int(this->rate()));
    std::thread([&] { m->setParameterBool(kHiRes, true); }).join();
    EXPECT_EQ(m->readerTrimDb(), -48.0f);
    EXPECT_EQ(m->reader()->m_iLength, longLength);
    EXPECT_EQ(m->reloadsRequested(), 4u);
}

// A name stored with '\' between its folders (a program made on another system) loads the
// file of the same path with '/'; the stored name stays as it was.
TYPED_TEST(ConvolverTest, BackslashesInAStoredNameReadAsSlashes)
{
    InstallationFolder folder;
    ::mkdir((folder.root() + "/impulses/Brand").c_str(), 0700);
    const std::string path = folder.impulse("Brand/cab.wav", {0.5f, 1.0f, 0.25f}, 48000);
    auto m = this->fresh();
    m->setParameterText(kImpulseName, "Brand\\cab.wav");
    EXPECT_EQ(m->readerPath(), wxString::FromUTF8(path.c_str()));
    EXPECT_GT(m->reader()->m_iLength, 0);
    wxString stored;
    m->getParameterText(kImpulseName, &stored);
    EXPECT_EQ(stored, "Brand\\cab.wav");
    EXPECT_TRUE(folder.witness.boxes().empty());
}
