// The cabinet's impulse reader: trimming at one threshold, conversion, the ½(Σ|x| + |Σx|)
// level, reversed taps, zeroed histories, and an empty reader after every failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <numeric>
#include <unistd.h>
#include <vector>

#include "impulseTestSupport.h"
#include "oruFile.h"
#include "orucConvolver.h"
#include "oruPrecision.h"

namespace {

// Feeds generated WAV files to the cabinet impulse reader and checks what its constructor leaves
// in the public fields: length, taps, histories, write positions and post filter. A LoadWitness
// supplies the scratch folder and records log lines and message boxes, so a test can tell a quiet
// load from a failed one. One test goes on to convolve, running the same input through the
// partitioned form and then the direct form of a single reader.
template <typename T>
class CabinetReader : public ::testing::Test {
public:
    using Reader = orucConvolver<T, oruPrecisionOf<T>::n>;
    // The 0 dB pre-filter changes samples by rounding only; the files hold floats.
    static double tolerance() { return 1e-6; }

    static std::vector<double> taps(const Reader& r, int c)
    {
        // Widening to double is exact, so one table of expected values serves float and double
        // readers alike.
        std::vector<double> t;
        for (int k = 0; k < r.m_iLength; ++k) t.push_back(double(r.m_pTaps[c][k]));
        return t;
    }
};
TYPED_TEST_SUITE(CabinetReader, oruSampleTypes);

}  // namespace

TYPED_TEST(CabinetReader, OneThresholdTrimsBothEnds)
{
    // e^(dB/8.656): −32 dB ≈ 0.0248013, −48 dB ≈ 0.0039058 (not 10^(dB/20)).
    const struct {
        // Each pair brackets its threshold closely: 0.0247 < 0.0248013 < 0.0249 at −32 dB. A
        // threshold computed as 10^(dB/20), about 0.0251, would trim the sample that has to stay.
        float trimDb, below, above;
    } cases[] = {{-32, 0.0247f, 0.0249f}, {-48, 0.00389f, 0.00392f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trimDb);
        LoadWitness witness;
        // The first sample above the threshold is at index 2 and the last at index 4, so 4 − 2 + 1
        // = 3 remain. File and target rate are equal, so conversion does not alter that count.
        const std::vector<float> mono = {0, c.below, c.above, 0.5f, c.above, c.below, 0};
        const std::string path = witness.write("ir.wav", floatWav(mono, 1, 44100));
        const typename TestFixture::Reader reader(path, 44100, c.trimDb);
        EXPECT_EQ(reader.m_iLength, 3);
        EXPECT_TRUE(witness.logged(ORU_LOG_VERBOSE, "Triming impulse file to 3 samples"));
        EXPECT_TRUE(witness.boxes().empty());
    }
}

TYPED_TEST(CabinetReader, LevelTapOrderAndHistories)
{
    // Each tap is the sample divided by the level g. For 0.3, 0.6, 0.9 both sums are 1.8, so g =
    // 1.8 and the last sample becomes the first tap, 0.9 / 1.8 = 0.5. For 1, −1 the level is ½(2 +
    // 0) = 1 and the values stay.
    const struct {
        std::vector<float> impulse;
        std::vector<double> taps;  // reversed and levelled
    } cases[] = {
        {{0.3f, 0.6f, 0.9f}, {0.5, 1 / 3.0, 1 / 6.0}},        // non-negative: sums to 1
        {{0.5f, 0.5f}, {0.5, 0.5}},                          // sums to 1 already
        {{1.0f, -1.0f}, {-1.0, 1.0}},                        // sums to 0: magnitudes sum to 2
        {{0.5f, -0.25f, 0.75f}, {0.6, -0.2, 0.4}},           // g = ½(1.5 + 1.0) = 1.25
        {{0.01f, 0.9f, 0.01f, 0.0f}, {0.0, 0.01, 0.9, 0.01}},  // one sample above: whole, unscaled
    };
    for (const auto& c : cases) {
        LoadWitness witness;
        // Different rates: the one-sample case must stay unconverted, the others are
        // compared at equal rates.
        const bool whole = c.impulse.size() == 4;
        // The four-sample case is the one with a single sample above −32 dB. Converted from 22050
        // to 48000 Hz it would have about eight taps, so the length check below also shows that it
        // was left alone.
        const std::string path = witness.write("ir.wav", floatWav(c.impulse, 1, whole ? 22050 : 48000));
        const typename TestFixture::Reader reader(path, 48000, -32);
        ASSERT_EQ(reader.m_iLength, int(c.taps.size()));
        for (int ch = 0; ch < 2; ++ch) {
            const auto t = TestFixture::taps(reader, ch);
            for (std::size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], c.taps[k], TestFixture::tolerance()) << k;
            // Leftover values here would sound in the first outputs, because the direct form
            // multiplies the taps by this history.
            for (int k = 0; k < reader.m_iLength; ++k) EXPECT_EQ(reader.m_pHistory[ch][k], 0);
            EXPECT_EQ(reader.m_iWritePos[ch], 0);
        }
    }
}

TYPED_TEST(CabinetReader, StereoChannelsAreLevelledApartAndConverted)
{
    LoadWitness witness;
    std::vector<float> stereo;
    for (int i = 0; i < 1000; ++i) {
        stereo.push_back(0.5f);
        // The right channel swings between 0.3 and 0.7, far above the −48 dB threshold, so nothing
        // is trimmed and 1000 frames at four times the rate give 4000 taps.
        stereo.push_back(0.5f + 0.2f * std::sin(0.05f * float(i)));
    }
    const std::string path = witness.write("ir.wav", floatWav(stereo, 2, 11025));
    const typename TestFixture::Reader reader(path, 44100, -48);
    ASSERT_EQ(reader.m_iLength, 4000);
    for (int ch = 0; ch < 2; ++ch) {
        const auto t = TestFixture::taps(reader, ch);
        // Neither channel has negative samples, so Σ|x| and |Σx| agree and the level is the plain
        // sum. A level shared by the channels would move at least one of these sums away from 1.
        EXPECT_NEAR(std::accumulate(t.begin(), t.end(), 0.0), 1.0, 1e-4) << ch;
    }
    EXPECT_NE(reader.m_pTaps[0][1], reader.m_pTaps[1][1]);

    // The exact length is 918.75, so rounding to the nearest integer would give 919 and fail here.
    const std::string slower = witness.write("slow.wav", floatWav(std::vector<float>(1000, 0.5f), 1, 48000));
    EXPECT_EQ(typename TestFixture::Reader(slower, 44100, -32).m_iLength, 918);  // 1000 × 0.91875, truncated
}

TYPED_TEST(CabinetReader, OnlyTheChosenFormsStateIsAllocated)
{
    using T = TypeParam;
    LoadWitness witness;
    for (int length : {64, 65, 1025}) {  // the longest direct-form impulse, then partitioned ones
        SCOPED_TRACE(length);
        std::vector<float> impulse(static_cast<size_t>(length));
        // The sign flips at every index with i % 3 == 1 give the impulse positive and negative
        // taps. Its first and last samples have to exceed the −48 dB threshold, or trimming would
        // shorten it and the length would no longer select the intended form.
        for (int i = 0; i < length; ++i) impulse[size_t(i)] = 0.5f * std::cos(0.37f * float(i)) * (i % 3 == 1 ? -1.0f : 1.0f);
        const std::string path = witness.write("ir.wav", floatWav(impulse, 1, 44100));
        typename TestFixture::Reader reader(path, 44100, -48);
        ASSERT_EQ(reader.m_iLength, length);
        const bool partitioned = length > TestFixture::Reader::kDirectTapsLimit;
        EXPECT_EQ(reader.isPartitioned(), partitioned);
        for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(reader.m_pHistory[ch] == nullptr, partitioned) << ch;
        if (!partitioned) continue;

        std::vector<T> x(3000);
        for (size_t i = 0; i < x.size(); ++i) x[i] = T(std::sin(0.011 * double(i * i % 977)));
        // convolve works in place, so each form gets its own copy of the input.
        std::vector<T> fast = x, direct = x;
        reader.convolve(fast.data(), int(fast.size()), 0);
        reader.useDirectForm();  // starts afresh in the direct form
        EXPECT_FALSE(reader.isPartitioned());
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_NE(reader.m_pHistory[ch], nullptr);
            // The partitioned run came first on this same reader. Anything it left behind would
            // enter the direct output and spoil the comparison.
            for (int k = 0; k < length; ++k) ASSERT_EQ(reader.m_pHistory[ch][k], T(0));
            EXPECT_EQ(reader.m_iWritePos[ch], 0);
        }
        reader.convolve(direct.data(), int(direct.size()), 0);
        double peak = 0, worst = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            peak = std::max(peak, std::abs(double(direct[i])));
            worst = std::max(worst, std::abs(double(fast[i]) - double(direct[i])));
        }
        // Both forms round in float: the direct form over 1025 products, hence the wider float bound.
        EXPECT_LE(worst, (std::is_same_v<T, float> ? 1e-5 : 1e-12) * peak);
    }
}

TYPED_TEST(CabinetReader, ReadsAtMostOneHundredThousandFrames)
{
    LoadWitness witness;
    // One frame more than the limit, and every sample above the threshold, so the missing frame
    // can only come from the cap and not from trimming.
    const std::string path = witness.write("long.wav", floatWav(std::vector<float>(100001, 0.5f), 1, 44100));
    const typename TestFixture::Reader reader(path, 44100, -32);
    EXPECT_EQ(reader.m_iLength, 100000);
    EXPECT_TRUE(witness.logged(ORU_LOG_VERBOSE, "Loading impulse file with 100000 impulses."));
    EXPECT_TRUE(witness.boxes().empty());
}

TYPED_TEST(CabinetReader, EveryFailureLeavesItEmptyWithOneBox)
{
    LoadWitness witness;
    const std::string fifo = witness.folder() + "/fifo.wav";
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opens
    // whatever path it is given would hang on this one.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = witness.folder() + "/sub";
    std::filesystem::create_directory(dir);
    // 12-bit PCM is no sample format the reader converts.
    const Bytes odd = riff(chunk("fmt ", fmtPayload(1, 1, 44100, 12)) + chunk("data", Bytes(200, '\x10')));
    const struct {
        const char* what;
        std::string path;
        float targetRate;
    } cases[] = {
        {"missing", witness.folder() + "/none.wav", 44100},
        {"directory", dir, 44100},
        {"three channels", witness.write("three.wav", floatWav(std::vector<float>(30, 0.3f), 3, 44100)), 44100},
        {"sample format", witness.write("odd.wav", odd), 44100},
        {"rate 1 at 192 kHz", witness.write("rate1.wav", floatWav(std::vector<float>(300, 0.3f), 1, 1)), 192000},
        {"FIFO", fifo, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh witness for each case keeps the log lines and boxes of earlier cases out of the
        // counts below; the outer one owns the folder with the files.
        LoadWitness after;
        // The load runs on its own thread so that a hang becomes a test failure after ten seconds
        // instead of stopping the whole run.
        auto build = std::async(std::launch::async, [&] {
            return std::make_unique<typename TestFixture::Reader>(c.path, c.targetRate, -32.0f);
        });
        if (build.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Opening the write end releases a reader blocked on the FIFO; without that,
            // build.wait() would never return. O_NONBLOCK makes this open fail at once when nobody
            // is reading, so the rescue itself cannot hang.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            build.wait();
            FAIL() << "the load hung";
        }
        const auto reader = build.get();
        EXPECT_EQ(reader->m_iLength, 0);
        EXPECT_TRUE(reader->isEmpty());
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(reader->m_pTaps[ch], nullptr);
            EXPECT_EQ(reader->m_pHistory[ch], nullptr);
        }
        // A filter built with these arguments is the reference: equal coefficients show that a
        // failed load did not go on to set up the post filter.
        const orucGenfilter<TypeParam, oruPrecisionOf<TypeParam>::n> constructed(1, TypeParam(44100));
        const auto& post = reader->m_postFilter;
        EXPECT_TRUE(post.m_B0 == constructed.m_B0 && post.m_B1 == constructed.m_B1 && post.m_B2 == constructed.m_B2 &&
                    post.m_A1 == constructed.m_A1 && post.m_A2 == constructed.m_A2)
            << "the post filter stays as constructed";
        EXPECT_TRUE(after.logged(ORU_LOG_ERROR, "Could not open file"));
        const auto boxes = after.boxes();
        // This has to be an ASSERT, because the next line reads boxes[0].
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], std::string(oruFileOpenErrorText(c.path).utf8_str()));
    }
}
