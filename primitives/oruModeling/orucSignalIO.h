#pragma once
// How the signal enters and leaves an amplifier model. On the way in each sample is scaled by
// the nominal input level (the voltage at the first tube grid that a full-scale sample stands
// for) and runs through up to three shaping biquads; on the way out, at the very end of the
// amplifier's per-sample path and before its output gain, through up to three more. Each band
// is a generic filter (orucGenfilter) designed from its 36-byte band record; a band runs only
// while its switch word holds 2006, and a band of type 0 passes the signal unchanged.
//
// Units: nominal input level in volts per unit sample (a linear gain); band frequencies in Hz,
// gains in dB as orucFilterSettings says; sample rate in Hz.
//
// Threads: processInput / processOutput run on the audio thread and allocate nothing. setup runs
// at preparation; computeFilters also on the GUI thread when the signal input/output editor
// applies an edited record, and that caller holds the module's lock around it
// (orucApplySignalIO). Designs touch coefficients only: histories carry on.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "oruParam.h"
#include "orucGenfilter.h"

// Stored record of the block (244 bytes, little-endian, inside the owning module's preset block).
struct orucSignalIOSettings {
    oruParamFloat nominalInputLevel;    //   0 V per unit sample, the linear input gain
    orucFilterSettings inputBand[3];    //   4 input shaping bands, run in index order
    orucFilterSettings outputBand[3];   // 112 output shaping bands, run in index order
    oruParamBool inputBandOn[3];        // 220 2006 = the input band is applied
    oruParamBool outputBandOn[3];       // 232 2006 = the output band is applied
};
static_assert(sizeof(orucSignalIOSettings) == 244);
static_assert(offsetof(orucSignalIOSettings, inputBand) == 4);
static_assert(offsetof(orucSignalIOSettings, outputBand) == 112);
static_assert(offsetof(orucSignalIOSettings, inputBandOn) == 220);
static_assert(offsetof(orucSignalIOSettings, outputBandOn) == 232);

// Fills the record's defaults: input level e^(-20/8.656) V, the first five fields of every band
// (low shelf, peaking, high shelf at 0 dB) and all six switches off. The four trailing words of
// each band are left as they are.
void loadSignalIODefaults(orucSignalIOSettings& settings);

// The road by which the tweak dialog's editor applies an edited record to a module's block.
class II_orucSignalIO {
public:
    // Rebuilds the block's level, filters and switches from `settings` at the rate of the last
    // setup; the filter histories carry on.
    virtual void computeFilters(const orucSignalIOSettings& settings) = 0;
    virtual ~II_orucSignalIO() = default;
};

// GUI thread: the editor's "Apply". Runs computeFilters between owner.lock() and owner.unlock()
// (the module core's pair, which takes the engine's chain lock), so that no block runs with
// half-written coefficients. `owner` is anything with lock() and unlock().
template <typename Lockable>
void orucApplySignalIO(Lockable& owner, II_orucSignalIO& block, const orucSignalIOSettings& settings)
{
    std::lock_guard<Lockable> guard(owner);
    block.computeFilters(settings);
}

template <typename T, int n>
class orucSignalIO : public II_orucSignalIO {
public:
    using Filter = orucGenfilter<T, n>;
    static constexpr int kBands = 3;

    orucSignalIO() = default;

    // Control side, at preparation: stores the rate (Hz) and runs computeFilters.
    void setup(float sampleRateHz, const orucSignalIOSettings& settings);
    // Zeroes every band's history that holds a NaN or an infinity; allocates nothing.
    void clearNonFiniteState()
    {
        for (Filter& f : m_inputFilters) f.clearNonFiniteHistory();
        for (Filter& f : m_outputFilters) f.clearNonFiniteHistory();
    }
    void computeFilters(const orucSignalIOSettings& settings) override;

    // Audio thread: input side of one sample of channel 0 or 1.
    T processInput(T x, int channel)
    {
        x *= m_inputLevel;
        if (m_anyBandOn[0])
            for (int i = 0; i < kBands; ++i)
                if (m_bandOn[i])
                    x = m_inputFilters[i].processSample(x, channel);
        return x;
    }

    // Audio thread: processInput over `count` samples of a channel in place, band after band,
    // with the same values bit for bit.
    void processInputBlock(T* samples, int count, int channel)
    {
        const T level = m_inputLevel;
        for (int i = 0; i < count; ++i) samples[i] *= level;
        for (int i = 0; i < kBands; ++i)
            if (m_bandOn[i])
                m_inputFilters[i].processBlock(samples, count, channel);
    }

    // Audio thread: output side of one sample of channel 0 or 1; no gain on this side.
    T processOutput(T x, int channel)
    {
        if (m_anyBandOn[1])
            for (int i = 0; i < kBands; ++i)
                if (m_bandOn[kBands + i])
                    x = m_outputFilters[i].processSample(x, channel);
        return x;
    }

    // --- state --------------------------------------------------------------------------------
    T m_inputLevel = T(0);                // V per unit sample, cleaned
    Filter m_inputFilters[kBands];        // two channels of history each
    Filter m_outputFilters[kBands];
    bool m_bandOn[2 * kBands] = {};       // input bands 0..2, then output bands 0..2
    bool m_anyBandOn[2] = {};             // some input band is on, some output band is on
    float m_sampleRateHz = 44100.0f;      // rate of the last setup
};

extern template class orucSignalIO<float, 0>;
extern template class orucSignalIO<double, 1>;
