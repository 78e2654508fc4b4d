/*
 * Converts between the values a circuit record stores and what an editor's sliders, choice lists
 * and labels show. The conversions mostly come in pairs, one to fill a control and one to take the
 * edit back, and they keep no state between calls. The level gain writer and the microphone list
 * store differ in that they write into memory the caller owns.
 */
#include "oruCircuitEditorRules.h"

#include <atomic>
#include <cmath>

#include "oruDecibel.h"
#include "oruEditorRules.h"
#include "orucMikeSettings.h"
#include "orucSpeakerSettings.h"

namespace {

// The atomic_ref lets an ordinary array element be stored whole while another thread reads it.
// Relaxed order ties no two elements together, so a reader may briefly meet a new gain beside an
// old inverse.
template <typename T>
void storeRelaxed(T& element, T value)
{
    std::atomic_ref<T>(element).store(value, std::memory_order_relaxed);
}

}  // namespace

// ---- Transformer.

float oruTransformerDefaultMatching(int32_t matchingInteger)
{
    if (matchingInteger <= 0) return 0.5f;
    // For 3 the logarithm is 0 and the result 0.5; for 6 it is 0.693 / 6 + 0.5, about 0.616.
    return float(std::log(double(matchingInteger) / 3.0) / 6.0 + 0.5);
}

const char* oruTransformerMatchingWord(float matching)
{
    // Widening keeps the float's rounding: 0.7f is slightly below 0.7 and reads "Overmatched",
    // while 0.15f is slightly above 0.15 and reads "Breakup". A NaN fails every test and reads
    // "Transparent".
    const double v = matching;
    if (v < 0.15) return "Dropout";
    if (v < 0.25) return "Breakup";
    if (v < 0.35) return "Crunch";
    if (v < 0.45) return "Undermatched";
    if (v < 0.55) return "Matched";
    if (v < 0.7) return "Overmatched";
    if (v < 0.85) return "Solid";
    return "Transparent";
}

std::string oruTransformerMatchingFormat(float matching)
{
    // The %0.2f stays unexpanded for the slider to fill in, so no word may contain a percent sign.
    return std::string("(") + oruTransformerMatchingWord(matching) + ") %0.2f";
}

// ---- Level.

float oruLevelGain(float levelDb) { return dbToLinear(levelDb); }

float oruLevelInverseGain(float levelDb) { return 1.0f / oruLevelGain(levelDb); }

void oruWriteLevelGains(float levelDb, int count, float* gains, float* inverseGains, double* gainsDouble,
                        double* inverseGainsDouble)
{
    if (count < 1) return;
    const float gain = oruLevelGain(levelDb);
    const float inverse = 1.0f / gain;
    for (int i = 0; i < count; ++i) {
        if (gains) storeRelaxed(gains[i], gain);
        if (gainsDouble) storeRelaxed(gainsDouble[i], double(gain));
        if (inverseGains) storeRelaxed(inverseGains[i], inverse);
        if (inverseGainsDouble) storeRelaxed(inverseGainsDouble[i], double(inverse));
    }
}

// ---- Microphone.

float oruMikeDistanceToSlider(float distance) { return float(double(distance) * 100.0 / 20.0); }

float oruMikeDistanceFromSlider(float sliderValue) { return float(double(sliderValue) * 20.0 / 100.0); }

float oruMikeConeToSlider(float conePosition) { return conePosition * 100.0f; }

float oruMikeConeFromSlider(float sliderValue) { return sliderValue / 100.0f; }

int oruMikeListEntry(int32_t hasModel, int32_t modelIndex)
{
    if (hasModel == 0) return 0;
    if (modelIndex < 0 || modelIndex >= kOrucMikeModelCount) return -1;
    return modelIndex + 1;
}

void oruMikeStoreListEntry(int entry, int32_t& hasModel, int32_t& modelIndex)
{
    if (entry < 0 || entry > kOrucMikeModelCount) return;
    if (entry == 0) {
        hasModel = 0;
        return;
    }
    // Entry 3 stores index 2, which oruMikeListEntry turns back into 3.
    modelIndex = entry - 1;
    hasModel = 1;
}

// ---- Feedback.

float oruFeedbackCoefficient(float magnitude, bool inverted) { return inverted ? 0.0f - magnitude : magnitude; }

float oruFeedbackMagnitude(float coefficient) { return std::fabs(coefficient); }

bool oruFeedbackInverted(float coefficient) { return coefficient < 0.0f; }

// ---- Speakers.

int oruSpeakerCountListPosition(int32_t speakerCount)
{
    switch (speakerCount) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
    }
}

int32_t oruSpeakerCountFromListPosition(int position, int32_t stored)
{
    switch (position) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    // A stored count of 3 shows as no selection, and this keeps it at 3 when the editor writes
    // back.
    default: return stored;
    }
}

int oruSpeakerTypeListPosition(int32_t typeIndex)
{
    return oruListIndexOfCode(typeIndex, 0, kOrucSpeakerTypeCount);
}

// ---- Tube internals.

float oruCapacitanceToPicofarads(float farads) { return farads / 1e-12f; }

float oruCapacitanceFromPicofarads(float picofarads) { return picofarads * 1e-12f; }
