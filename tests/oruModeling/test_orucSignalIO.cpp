/*
 * Tests a signal block that scales its input by a level and sends input and output through three
 * switchable filter bands a side. Most cases take the default record, change a few fields, call
 * setup and then check processInput and processOutput sample by sample. Where bands are on,
 * standalone filters configured from the same band settings often serve as the reference. Filters
 * carry a history per channel, so a reference has to see the same samples on the same channel as
 * the block. The last case applies edited settings through orucApplySignalIO and checks that the
 * owner's lock is held meanwhile.
 */
#include "orucSignalIO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "circuitTestTypes.h"

namespace {

// The memset comes first because loadSignalIODefaults leaves the reserved words of a band
// untouched; without it they would hold indeterminate values.
orucSignalIOSettings defaultRecord()
{
    orucSignalIOSettings record;
    std::memset(&record, 0, sizeof record);
    loadSignalIODefaults(record);
    return record;
}

// The on switch is a separate field of the record, so a caller must also set inputBandOn or
// outputBandOn before the band has an effect.
void setBand(orucFilterSettings& band, float hz, float db, float q, int32_t type)
{
    band.frequencyHz = hz;
    band.bandGainDb = db;
    band.q = q;
    band.levelDb = 0.0f;
    band.type = type;
}

// A repeatable test signal that stays below 0.9 in magnitude. At 44100 Hz its two sines lie near
// 351 Hz and 9.1 kHz, so both low and high bands have something to act on.
double signal(int i)
{
    return 0.7 * std::sin(0.05 * i) + 0.2 * std::sin(1.3 * i);
}

// Block and Filter share T and n, which lets a standalone filter be compared with a band of the
// block by exact equality.
template <typename T>
class SignalIOTest : public ::testing::Test {
protected:
    static constexpr int n = CircuitPrecision<T>::n;
    using Block = orucSignalIO<T, n>;
    using Filter = orucGenfilter<T, n>;
};
TYPED_TEST_SUITE(SignalIOTest, oruSampleTypes);

TEST(SignalIOSettings, DefaultsFillFiveFieldsOfEachBand)
{
    orucSignalIOSettings record;
    // A nonzero fill shows up fields the loader fails to write. After a zero fill, the gains,
    // levels and switches expected to be 0 would pass without being set.
    std::memset(&record, 0x5A, sizeof record);
    loadSignalIODefaults(record);
    EXPECT_NEAR(record.nominalInputLevel.get(), 0.099208, 1e-6);
    struct Band {
        const orucFilterSettings* band;
        float hz, q;
        int32_t type;
    };
    const Band bands[] = {
        {&record.inputBand[0], 160, 0.5f, 2},  {&record.inputBand[1], 550, 0.4f, 1},
        {&record.inputBand[2], 4250, 0.5f, 3}, {&record.outputBand[0], 50, 0.5f, 2},
        {&record.outputBand[1], 750, 0.4f, 1}, {&record.outputBand[2], 4250, 0.5f, 3},
    };
    for (const Band& b : bands) {
        EXPECT_EQ(b.band->frequencyHz.get(), b.hz);
        EXPECT_EQ(b.band->bandGainDb.get(), 0.0f);
        EXPECT_EQ(b.band->q.get(), b.q);
        EXPECT_EQ(b.band->levelDb.get(), 0.0f);
        EXPECT_EQ(b.band->type.get(), b.type);
        // Four untouched 0x5A bytes read back as this word, so the check proves that the loader
        // leaves the reserved area alone.
        for (int32_t word : b.band->reserved)
            EXPECT_EQ(word, 0x5A5A5A5A);
    }
    for (int i = 0; i < 3; ++i) {
        // The raw word is checked because other values than 2006 also count as off, so a leftover
        // 0x5A5A5A5A would pass a plain on/off test.
        EXPECT_EQ(record.inputBandOn[i].raw(), 0);
        EXPECT_EQ(record.outputBandOn[i].raw(), 0);
    }
}

TYPED_TEST(SignalIOTest, DefaultRecordScalesInputAndPassesOutput)
{
    using T = TypeParam;
    typename TestFixture::Block block;
    block.setup(44100.0f, defaultRecord());
    for (int i = 0; i < 64; ++i) {
        const T x = T(signal(i));
        EXPECT_NEAR(block.processInput(x, i & 1), 0.099208 * x, 1e-6);
        // With the bands off the output side does no arithmetic, so equality is exact; the input
        // side needs a tolerance for the rounded level.
        EXPECT_EQ(block.processOutput(x, i & 1), x);
    }
}

// A band runs only with its switch word at 2006; type 0 passes unchanged when switched on.
TYPED_TEST(SignalIOTest, SwitchWords)
{
    using T = TypeParam;
    // The value 1 shows that an ordinary true is not enough, 2005 that a near miss fails, and
    // -2006 that the sign counts.
    for (int32_t word : {0, 1, 2005, -2006, 2006}) {
        orucSignalIOSettings record = defaultRecord();
        record.nominalInputLevel = 1.0f;
        setBand(record.inputBand[1], 1000, 12, 1, 1);
        setBand(record.outputBand[2], 3000, -9, 0.7f, 1);
        // Writes the stored word directly, since assigning a bool can't produce arbitrary words
        // such as 2005.
        record.inputBandOn[1].stored = word;
        record.outputBandOn[2].stored = word;
        typename TestFixture::Block block;
        block.setup(48000.0f, record);
        // New filters for each word, so their histories start out empty like those of the new
        // block.
        typename TestFixture::Filter in, out;
        in.configure(T(48000), record.inputBand[1]);
        out.configure(T(48000), record.outputBand[2]);
        for (int i = 0; i < 32; ++i) {
            const T x = T(signal(i));
            const bool on = word == 2006;
            EXPECT_EQ(block.processInput(x, 0), on ? in.processSample(x, 0) : x) << word;
            EXPECT_EQ(block.processOutput(x, 0), on ? out.processSample(x, 0) : x) << word;
        }
    }
    orucSignalIOSettings record = defaultRecord();
    record.nominalInputLevel = 1.0f;
    for (int i = 0; i < 3; ++i) {
        record.inputBand[i].type = 0;
        record.outputBand[i].type = 0;
        record.inputBandOn[i] = true;
        record.outputBandOn[i] = true;
    }
    typename TestFixture::Block block;
    block.setup(44100.0f, record);
    for (int i = 0; i < 32; ++i) {
        const T x = T(signal(i));
        EXPECT_NEAR(block.processInput(x, 1), x, 1e-6);
        EXPECT_NEAR(block.processOutput(x, 1), x, 1e-6);
    }
}

// Three peaking bands on each side equal the three filters in series, in index order.
TYPED_TEST(SignalIOTest, BandsRunInSeriesInIndexOrder)
{
    using T = TypeParam;
    orucSignalIOSettings record = defaultRecord();
    const float hz[3] = {200, 1500, 6000};
    const float db[3] = {6, -8, 4};
    for (int i = 0; i < 3; ++i) {
        setBand(record.inputBand[i], hz[i], db[i], 0.8f, 1);
        // The output side takes the frequencies in reverse (6000, 1500, 200) and another q, so
        // mixing up the two sides would change the result.
        setBand(record.outputBand[i], hz[2 - i], db[i], 1.5f, 1);
        record.inputBandOn[i] = true;
        record.outputBandOn[i] = true;
    }
    typename TestFixture::Block block;
    block.setup(96000.0f, record);
    typename TestFixture::Filter in[3], out[3];
    for (int i = 0; i < 3; ++i) {
        in[i].configure(T(96000), record.inputBand[i]);
        out[i].configure(T(96000), record.outputBand[i]);
    }
    const T level = T(record.nominalInputLevel.get());
    for (int i = 0; i < 200; ++i) {
        const T x = T(signal(i));
        // The level applies on the input side, ahead of the first band; the output chain starts
        // from the bare sample.
        T a = x * level, b = x;
        for (int k = 0; k < 3; ++k) {
            // Linear filters in series agree in either order up to rounding, so it takes the exact
            // comparison below to expose a changed order.
            a = in[k].processSample(a, 1);
            b = out[k].processSample(b, 1);
        }
        EXPECT_EQ(block.processInput(x, 1), a);
        EXPECT_EQ(block.processOutput(x, 1), b);
    }
}

// The editor's Apply: the rate of the last setup stays, the histories carry on.
TYPED_TEST(SignalIOTest, ComputeFiltersKeepsRateAndHistories)
{
    using T = TypeParam;
    orucSignalIOSettings record = defaultRecord();
    record.inputBandOn[0] = true;
    record.outputBandOn[1] = true;
    setBand(record.inputBand[0], 120, 6, 0.7f, 2);
    setBand(record.outputBand[1], 900, -4, 0.7f, 1);
    typename TestFixture::Block block;
    block.setup(176400.0f, record);
    // Fills the histories first; if they were still zero, a reset in computeFilters would go
    // unnoticed.
    for (int i = 0; i < 50; ++i) {
        block.processInput(T(signal(i)), 0);
        block.processOutput(T(signal(i)), 0);
    }
    // Taken by value, because a reference would follow the block and the later comparison would
    // test the history against itself.
    const orucFilterHistory<T> inBefore = block.m_inputFilters[0].m_history[0];
    const orucFilterHistory<T> outBefore = block.m_outputFilters[1].m_history[0];
    record.inputBand[0].frequencyHz = 300.0f;
    record.outputBand[1].bandGainDb = 5.0f;
    block.computeFilters(record);
    EXPECT_EQ(block.m_sampleRateHz, 176400.0f);
    EXPECT_EQ(block.m_inputFilters[0].m_sampleRateHz, T(176400));
    EXPECT_EQ(block.m_inputFilters[0].m_frequencyHz, T(300));
    EXPECT_EQ(block.m_outputFilters[1].m_bandGainDb, T(5));
    EXPECT_EQ(std::memcmp(&inBefore, &block.m_inputFilters[0].m_history[0], sizeof inBefore), 0);
    EXPECT_EQ(std::memcmp(&outBefore, &block.m_outputFilters[1].m_history[0], sizeof outBefore), 0);
}

TYPED_TEST(SignalIOTest, ChannelsFilterIndependently)
{
    using T = TypeParam;
    orucSignalIOSettings record = defaultRecord();
    setBand(record.inputBand[2], 2000, 9, 0.7f, 1);
    record.inputBandOn[2] = true;
    typename TestFixture::Block block;
    block.setup(44100.0f, record);
    // One impulse leaves channel 0 ringing while channel 1 gets zeros; a shared history would leak
    // that ringing into channel 1.
    block.processInput(T(1), 0);
    for (int i = 0; i < 20; ++i) {
        block.processInput(T(0), 0);
        EXPECT_EQ(block.processInput(T(0), 1), T(0));
    }
}

TYPED_TEST(SignalIOTest, UncleanInputLevel)
{
    using T = TypeParam;
    struct Case {
        float stored, level;
    };
    // A NaN or infinite level is replaced by 0.5 and a denormal one by 0. With the bands off, an
    // input of 0.5 therefore gives 0.25, 0.25 and 0.
    for (const Case c : {Case{std::numeric_limits<float>::quiet_NaN(), 0.5f},
                         Case{std::numeric_limits<float>::infinity(), 0.5f},
                         Case{std::numeric_limits<float>::denorm_min(), 0.0f}}) {
        orucSignalIOSettings record = defaultRecord();
        record.nominalInputLevel = c.stored;
        typename TestFixture::Block block;
        block.setup(44100.0f, record);
        EXPECT_EQ(block.processInput(T(0.5), 0), T(0.5) * T(c.level));
    }
}

// A lock that records whether it is held; the block checks it while applying.
struct RecordingLock {
    // The counts complement the flag, which would look the same after a second lock and unlock
    // pair.
    int locks = 0, unlocks = 0;
    bool held = false;
    void lock()
    {
        ++locks;
        held = true;
    }
    void unlock()
    {
        ++unlocks;
        held = false;
    }
};

// Overrides computeFilters to note the lock state on entry, then forwards to the base so the
// settings still take effect. The watched pointer is read without a null check, so set it before
// computeFilters can run.
template <typename T, int n>
struct WatchedBlock : orucSignalIO<T, n> {
    const RecordingLock* watched = nullptr;
    bool heldDuringApply = false;
    void computeFilters(const orucSignalIOSettings& settings) override
    {
        heldDuringApply = watched->held;
        // The qualified name calls the base version; an unqualified call would recurse.
        orucSignalIO<T, n>::computeFilters(settings);
    }
};

TYPED_TEST(SignalIOTest, ApplyRunsUnderTheOwnersLock)
{
    using T = TypeParam;
    RecordingLock lock;
    WatchedBlock<T, TestFixture::n> block;
    block.watched = &lock;
    block.setup(48000.0f, defaultRecord());
    orucSignalIOSettings edited = defaultRecord();
    edited.nominalInputLevel = 0.08f;
    // Applying through the interface reference relies on virtual dispatch to reach the override.
    II_orucSignalIO& road = block;
    orucApplySignalIO(lock, road, edited);
    // Nothing takes the lock before orucApplySignalIO, so a true flag here must come from that
    // call and not from setup.
    EXPECT_TRUE(block.heldDuringApply);
    EXPECT_EQ(lock.locks, 1);
    EXPECT_EQ(lock.unlocks, 1);
    EXPECT_EQ(block.m_inputLevel, T(0.08f));
    EXPECT_EQ(block.m_sampleRateHz, 48000.0f);
}

}  // namespace
