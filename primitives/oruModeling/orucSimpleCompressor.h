#pragma once
// Feed-forward level compressor for one channel. A first-order low-pass (one time constant for
// attack and release) smooths |x|; a static curve, tabulated as 2048 gains over the levels
// 0..20, gives the factor the sample is multiplied by. The curve follows the input up to the
// threshold T and grows logarithmically above it: y = T + ln(1 + c (x - T)) / c, a hard limit at
// T for c = 0. Per sample: one absolute value, three multiply-adds, one table interpolation.
//
// Threads: setup rebuilds the table (allocates the first time) and must not overlap
// processSample or getGain; owners call everything under the engine's chain lock.
// setDetectorTime, setCurve, finishTable and (on a computer that has a table) takeTable
// allocate nothing: an owner can sample a table aside in steps and hand it over.
#include <cstddef>
#include <cstdint>

#include "orucAutoLut.h"
#include "orucGenfilter.h"
#include "oruParam.h"

// Stored record (44 bytes) inside the preset blocks of its users.
struct orucCompressorSettings {
    oruParamFloat thresholdDb;     //  0 dB (8.656 scale); the lowest float means threshold 0
    oruParamFloat compression;     //  4 curvature c >= 0 above the threshold; 0 = hard limit
    oruParamFloat detectorTimeMs;  //  8 detector corner 1000 / ms Hz; <= 0 means 10 ms
    int32_t reserved[8];           // 12..43 zero, not read
};
static_assert(sizeof(orucCompressorSettings) == 44);
static_assert(offsetof(orucCompressorSettings, detectorTimeMs) == 8);

template <typename T, int n>
class orucSimpleCompressor : public orucLutTransferFunction<T, n> {
public:
    static constexpr int kPoints = 2048;
    static constexpr float kMaxLevel = 20.0f;  // upper end of the table and of the detector input

    orucSimpleCompressor() = default;
    virtual ~orucSimpleCompressor() = default;
    orucSimpleCompressor(const orucSimpleCompressor&) = delete;
    orucSimpleCompressor& operator=(const orucSimpleCompressor&) = delete;

    // Output level of the static curve for an input level; sampled by the table build.
    T transferFunction(T x) override;
    // Control side: rate, detector and curve from the record, then the table is rebuilt.
    // resetEnvelope clears the reported envelope (the detector history always carries on).
    // `sameCurve`: a computer set up from the same record just before (another channel), whose
    // table is copied instead of built again.
    void setup(T sampleRateHz, const orucCompressorSettings& settings, bool resetEnvelope,
               const orucSimpleCompressor* sameCurve = nullptr);
    // Moves the detector corner to 1000 / ms Hz (ms <= 0 means 10); the same value changes nothing.
    void setDetectorTime(T ms);
    // The curve's threshold and compression from the record, for the next table sampled from
    // this computer (transferFunction); the table in use stays. Allocates nothing.
    void setCurve(const orucCompressorSettings& settings);
    // The table sampled from this computer's curve (raw curve values, as m_gainTable.build or a
    // finished spread build leaves them) turned into gains. Allocates nothing.
    void finishTable();
    // Takes over the curve and the finished table of `designed` (a computer used to build a
    // table aside); allocates only the first time this computer has a table.
    void takeTable(const orucSimpleCompressor& designed);

    // Audio thread: one sample through detector and gain curve.
    T processSample(T x)
    {
        T e = x < T(0) ? -x : x;
        if (e >= T(kMaxLevel))
            e = T(kMaxLevel);
        m_envelope = m_detector.processFirstOrder(e, 0);
        return x * getGain(m_envelope);
    }
    // Zeroes the detector's history and the envelope when either went non-finite.
    void clearNonFiniteState()
    {
        if (m_detector.clearNonFiniteHistory() || !std::isfinite(m_envelope)) m_envelope = T(0);
    }
    // Gain of the curve at a detected level (no detector update).
    T getGain(T level) const { return m_gainTable.lookup(level, 0); }
    T getEnvelope() const { return m_envelope; }
    bool isTableReady() const { return m_bTableReady; }

    // --- state ------------------------------------------------------------------------------
    T m_envelope = T(0);          // last detector output
    T m_compression = T(0);       // curvature c
    T m_invCompression = T(1);    // 1 / c, or 1 for c = 0
    T m_threshold = T(0);         // linear level
    T m_sampleRate = T(0);        // Hz
    bool m_bTableReady = false;
    orucAutoLut<kPoints, 1, T, n> m_gainTable;  // gains over [0, 20); empty until setup
    orucGenfilter<T, n> m_detector;             // first-order section, channel 0 state only
};

extern template class orucSimpleCompressor<float, 0>;
extern template class orucSimpleCompressor<double, 1>;
