/*
 * Checks a gate whose diode resistance follows the level of a detector signal. Setup works out
 * filter coefficients for rows 0 to 499, one per millivolt of envelope, and two coefficient sets
 * for the envelope itself. Each processed sample moves its channel's envelope with the attack or
 * release set, picks the row for it and filters the input with that row. Envelope, previous
 * detector and previous output are kept per channel and survive another setup, so the tests can
 * set them directly or compare them afterwards.
 */
#include "orucDiodeGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "circuitTestTypes.h"

namespace {

constexpr float kRate = 44100.0f;

orucDiodeGateSettings gateRecord(float potPosition = 0.0f, float loadGainDb = 0.0f)
{
    orucDiodeGateSettings record;
    // The defaults leave the reserved bytes as they were, so the record is cleared first to give
    // those bytes a known value.
    std::memset(&record, 0, sizeof record);
    loadDiodeGateDefaults(record);
    record.potPosition = potPosition;
    record.loadGainDb = loadGainDb;
    return record;
}

template <typename T>
class DiodeGateTest : public ::testing::Test {
protected:
    static constexpr int n = CircuitPrecision<T>::n;
    using Gate = orucDiodeGate<T, n>;
};
TYPED_TEST_SUITE(DiodeGateTest, oruSampleTypes);

TEST(DiodeGateSettings, Defaults)
{
    orucDiodeGateSettings record;
    // A nonzero pattern shows that the fields whose default is 0 are really written, and that the
    // reserved bytes are not.
    std::memset(&record, 0xA5, sizeof record);
    loadDiodeGateDefaults(record);
    EXPECT_EQ(record.networkResistance.get(), 1680000.0f);
    EXPECT_EQ(record.potResistance.get(), 1000000.0f);
    EXPECT_EQ(record.potPosition.get(), 0.0f);
    EXPECT_EQ(record.capacitance.get(), 1e-9f);
    EXPECT_EQ(record.detectorGainDb.get(), 0.0f);
    EXPECT_EQ(record.attackFrequency.get(), 1000.0f);
    EXPECT_EQ(record.releaseFrequency.get(), 10.0f);
    EXPECT_EQ(record.loadGainDb.get(), 0.0f);
    for (uint8_t b : record.reserved)
        EXPECT_EQ(b, 0xA5);
}

TEST(DiodeGateCurve, PiecewiseLinearWithHeldEnds)
{
    struct Case {
        float volts, ohms;
    };
    // The resistances span a factor of 1200, so the bound is relative: 120 ohms at 12 megohms, 0.1
    // ohm at 10 kilohms.
    for (const Case c : {Case{0, 12e6f}, Case{0.04f, 12e6f}, Case{0.05f, 10e6f}, Case{0.08f, 6.25e6f},
                         Case{0.25f, 575e3f}, Case{0.45f, 10e3f}, Case{0.499f, 10e3f}})
        EXPECT_NEAR(oruDiodeResistance(c.volts), c.ohms, c.ohms * 1e-5) << c.volts;
}

// Rows 0 and 499 at 44100 Hz: path resistance, corner (0: held at 0.49 x rate) and gain.
TYPED_TEST(DiodeGateTest, RowsFollowTheDiodeAndThePotNetwork)
{
    struct Case {
        float pot, loadDb;
        int row;
        double pathOhm, cornerHz, gain;
    };
    // The corner is 1 / (6.283 * path * capacitance). With 1 nF, 595.7 kilohms gives 267.2 Hz,
    // while 2495.8 ohms would give about 63.8 kHz, above the limit of 21609 Hz, and is therefore
    // held there.
    const Case cases[] = {
        {0, 0, 0, 2495.8, 0, 0.99852},       {0, 0, 499, 1997.6, 0, 0.99881},
        {10, 0, 0, 595.7e3, 267.2, 0.7382},  {10, 0, 499, 9.843e3, 16.17e3, 0.9942},
        {5, -3.5f, 0, 48.36e3, 3.291e3, 0.9587}, {5, -3.5f, 499, 8.292e3, 19.19e3, 0.9927},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pot " << c.pot << " row " << c.row);
        typename TestFixture::Gate gate;
        gate.setup(kRate, gateRecord(c.pot, c.loadDb));
        const auto& s = gate.m_rows[c.row];
        // The coefficients are turned back into circuit values: this is the row's gain at 0 Hz,
        // and the next line inverts pole = exp(-6.283 * corner / rate).
        const double gain = (double(s.b0) + double(s.b1)) / (1.0 - double(s.pole));
        const double cornerHz = -std::log(double(s.pole)) * kRate / double(6.283f);
        const double load = 1.68e6 * std::exp(c.loadDb / 8.656);
        EXPECT_NEAR(gain, c.gain, 6e-5);
        // Path and load form a divider, gain = load / (load + path), solved here for the path. A
        // gain of 0.7382 into 1.68 megohms gives about 596 kilohms.
        EXPECT_TRUE(nearRelative(load * (1 - gain) / gain, c.pathOhm, 3e-4));
        EXPECT_TRUE(nearRelative(cornerHz, c.cornerHz > 0 ? c.cornerHz : 0.49 * kRate, 4e-4));
        EXPECT_NEAR(s.b1, 0.12 * s.b0, 1e-6);
    }
}

TYPED_TEST(DiodeGateTest, RowSelection)
{
    using T = TypeParam;
    using Gate = typename TestFixture::Gate;
    struct Case {
        T envelope;
        int row;
    };
    // Inside the range the envelope is truncated, not rounded, so 199.9 stays in row 199. The
    // value 3e9 is beyond a 32-bit integer, so the limit has to be applied before the conversion.
    const Case cases[] = {
        {T(0), 0},      {T(0.7), 0},    {T(-3), 0},      {T(199.9), 199},
        {T(498.99), 498}, {T(499), 499}, {T(12000), 499}, {T(3e9), 499},
        {std::numeric_limits<T>::max(), 499}, {std::numeric_limits<T>::infinity(), 499},
        {std::numeric_limits<T>::quiet_NaN(), 0}, {-std::numeric_limits<T>::infinity(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gate::rowFor(c.envelope), c.row) << c.envelope;
}

// A detector far beyond the rows must still pick the last row, and a NaN detector the first:
// the row index is never the integer conversion of an out-of-range float.
TYPED_TEST(DiodeGateTest, ExtremeDetectorsSelectEndRows)
{
    using T = TypeParam;
    typename TestFixture::Gate huge, nan;
    huge.setup(kRate, gateRecord(10));
    nan.setup(kRate, gateRecord(10));
    const T y = huge.processSample(T(1), T(1e10), 0);
    EXPECT_GT(huge.m_envelope[0], T(3e9));
    // Both histories start at zero, so the first output for an input of 1 is the chosen row's b0
    // and reveals which row was used.
    EXPECT_EQ(y, huge.m_rows[499].b0);
    const T z = nan.processSample(T(1), std::numeric_limits<T>::quiet_NaN(), 1);
    EXPECT_TRUE(std::isnan(nan.m_envelope[1]));
    EXPECT_EQ(z, nan.m_rows[0].b0);
    // The other channel is untouched.
    EXPECT_EQ(nan.m_envelope[0], T(0));
}

// A steady 0.2 V detector: the envelope rises with the attack set towards 200 mV from below;
// back to silence it decays with the release set.
TYPED_TEST(DiodeGateTest, EnvelopeAttackAndRelease)
{
    using T = TypeParam;
    typename TestFixture::Gate gate;
    gate.setup(kRate, gateRecord());
    T last = T(0);
    for (int i = 0; i < 4410; ++i) {
        gate.processSample(T(0.2), T(0.2), 0);
        EXPECT_GE(gate.m_envelope[0], last);
        last = gate.m_envelope[0];
    }
    // The envelope counts in millivolts and approaches 200 from below, so truncation selects row
    // 199 even after 4410 samples, a tenth of a second.
    EXPECT_LT(last, T(200));
    EXPECT_GT(last, T(199));
    EXPECT_EQ(TestFixture::Gate::rowFor(last), 199);
    // Silence: the first step still sees the previous detector; then pure release decay.
    gate.processSample(T(0), T(0), 0);
    const T releasePole = std::exp(-T(10) * T(6.283f) / T(kRate));
    for (int i = 0; i < 100; ++i) {
        const T before = gate.m_envelope[0];
        gate.processSample(T(0), T(0), 0);
        EXPECT_NEAR(gate.m_envelope[0] / before, releasePole, 1e-5);
    }
}

// A detector equal to the envelope counts as falling: the release set runs.
TYPED_TEST(DiodeGateTest, EqualDetectorUsesRelease)
{
    using T = TypeParam;
    typename TestFixture::Gate gate;
    gate.setup(kRate, gateRecord());
    gate.m_envelope[0] = T(100);
    // The previous detector differs from the envelope on purpose. With 100 here as well, either
    // set would leave the envelope near 100 and the test could not tell them apart.
    gate.m_detectorPrev[0] = T(80);
    gate.processSample(T(0), T(0.1), 0);
    const auto& r = gate.m_envelopeSets[TestFixture::Gate::kRelease];
    EXPECT_NEAR(gate.m_envelope[0], r.pole * T(100) + r.b0 * T(100) + r.b1 * T(80), 1e-4);
}

TYPED_TEST(DiodeGateTest, ChannelsAndSetupKeepTheirState)
{
    using T = TypeParam;
    typename TestFixture::Gate gate;
    gate.setup(kRate, gateRecord(5));
    for (int i = 0; i < 100; ++i) {
        gate.processSample(T(0.3), T(0.3), 0);
        EXPECT_EQ(gate.processSample(T(0), T(0), 1), T(0));
    }
    EXPECT_EQ(gate.m_envelope[1], T(0));
    const T envelope = gate.m_envelope[0];
    const T output = gate.m_outputPrev[0];
    // A new rate and pot position replace the coefficients only; the running state carries on, so
    // a change of settings does not restart the envelope or the output.
    gate.setup(2 * kRate, gateRecord(8));
    EXPECT_EQ(gate.m_envelope[0], envelope);
    EXPECT_EQ(gate.m_outputPrev[0], output);
    EXPECT_EQ(gate.m_sampleRateHz, 2 * kRate);
}

// Degenerate parts: no network resistance mutes the gate; no capacitance holds the corner at
// the limit; a release of 0 Hz holds the envelope; the silence level removes the detector.
TYPED_TEST(DiodeGateTest, DegenerateRecords)
{
    using T = TypeParam;
    orucDiodeGateSettings record = gateRecord(5);
    record.networkResistance = 0.0f;
    typename TestFixture::Gate muted;
    muted.setup(kRate, record);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(muted.processSample(T(0.5), T(0.5), 0), T(0));

    record = gateRecord(5);
    record.capacitance = 0.0f;
    record.releaseFrequency = 0.0f;
    record.detectorGainDb = -3.4028235e38f;
    typename TestFixture::Gate open;
    open.setup(kRate, record);
    EXPECT_EQ(open.m_detectorScale, 0.0f);
    EXPECT_NEAR(open.m_rows[0].pole, std::exp(-0.49 * double(6.283f)), 1e-6);
    // The detector of 7 is scaled to 0, which lies below 42, so the release set runs. At 0 Hz its
    // pole is exp(0) = 1 and nothing is added, which keeps 42 exactly.
    open.m_envelope[0] = T(42);
    open.processSample(T(1), T(7), 0);
    EXPECT_EQ(open.m_envelope[0], T(42));
}

}  // namespace
