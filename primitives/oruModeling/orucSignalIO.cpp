/*
 * Turns a settings record into the state the per-sample code reads: input level, six band filters
 * and their switches. loadSignalIODefaults only fills a record, so its values take effect once
 * that record reaches setup or computeFilters. setup goes through computeFilters, which can also
 * run alone later and then uses the stored rate.
 */
#include "orucSignalIO.h"

#include "oruDecibel.h"

namespace {

// Frequency (Hz), gain (dB), Q, level (dB) and type of each default band.
struct DefaultBand {
    float frequencyHz, bandGainDb, q, levelDb;
    int32_t type;
};
constexpr DefaultBand kDefaultInputBands[3] = {
    {160.0f, 0.0f, 0.5f, 0.0f, 2},   // low shelf
    {550.0f, 0.0f, 0.4f, 0.0f, 1},   // peaking
    {4250.0f, 0.0f, 0.5f, 0.0f, 3},  // high shelf
};
constexpr DefaultBand kDefaultOutputBands[3] = {
    {50.0f, 0.0f, 0.5f, 0.0f, 2},
    {750.0f, 0.0f, 0.4f, 0.0f, 1},
    {4250.0f, 0.0f, 0.5f, 0.0f, 3},
};

void fillBand(orucFilterSettings& band, const DefaultBand& d)
{
    band.frequencyHz = d.frequencyHz;
    band.bandGainDb = d.bandGainDb;
    band.q = d.q;
    band.levelDb = d.levelDb;
    band.type = d.type;
}

}  // namespace

void loadSignalIODefaults(orucSignalIOSettings& settings)
{
    settings.nominalInputLevel = dbToLinear(-20.0f);
    for (int i = 0; i < 3; ++i) {
        fillBand(settings.inputBand[i], kDefaultInputBands[i]);
        fillBand(settings.outputBand[i], kDefaultOutputBands[i]);
        settings.inputBandOn[i] = false;
        settings.outputBandOn[i] = false;
    }
}

template <typename T, int n>
void orucSignalIO<T, n>::setup(float sampleRateHz, const orucSignalIOSettings& settings)
{
    // Stored first, because computeFilters reads the rate from the member.
    m_sampleRateHz = sampleRateHz;
    computeFilters(settings);
}

template <typename T, int n>
void orucSignalIO<T, n>::computeFilters(const orucSignalIOSettings& settings)
{
    m_inputLevel = T(settings.nominalInputLevel.get());
    const T rate = T(m_sampleRateHz);
    // Bands that are switched off are designed too; the flags alone decide whether a sample passes
    // through them.
    for (int i = 0; i < kBands; ++i) {
        m_inputFilters[i].configure(rate, settings.inputBand[i]);
        m_outputFilters[i].configure(rate, settings.outputBand[i]);
        m_bandOn[i] = settings.inputBandOn[i].isOn();
        // Output flags follow the input ones: output band 1 lands at index 3 + 1 = 4.
        m_bandOn[kBands + i] = settings.outputBandOn[i].isOn();
    }
    for (int side = 0; side < 2; ++side)
        m_anyBandOn[side] = m_bandOn[side * kBands] || m_bandOn[side * kBands + 1] || m_bandOn[side * kBands + 2];
}

template class orucSignalIO<float, 0>;
template class orucSignalIO<double, 1>;
