#pragma once
// The rules of the circuit editors that do not need a window: what the transformer editor
// derives and names, the level editor's gains, the microphone editor's conversions, the
// feedback editor's sign, and how the speakers and microphone editors map stored values to
// their lists and back. The dialogs call these; the tests check them headless.
//
// Values given here are already cleaned by the editors' number check where the editors clean
// them. List positions are 0-based; -1 stands for "no selection" (the wx choice lists' value).
//
// Threads: any; nothing allocates except the label texts, nothing locks or logs.
#include <cstdint>
#include <string>

// ---- Transformer.

// The matching coefficient that gives the same matching as the older matching integer n
// (n x 3000 = 9000 e^((c - 0.5) 6)): ln(n / 3) / 6 + 0.5 in double precision, stored as a float;
// 0.5 (matched) for n <= 0, for which the older form has no meaning.
float oruTransformerDefaultMatching(int32_t matchingInteger);
// The word naming a matching coefficient ("Dropout" .. "Transparent"); the value is compared
// in double precision.
const char* oruTransformerMatchingWord(float matching);
// The matching slider's value format: "(<word>) %0.2f".
std::string oruTransformerMatchingFormat(float matching);

// ---- Level.

// Linear gain of a level in dB (e^(dB / 8.656), single precision) and its inverse (1 / gain).
float oruLevelGain(float levelDb);
float oruLevelInverseGain(float levelDb);
// Writes the gain of `levelDb` into every element of each gain array and its inverse into
// every element of each inverse-gain array (`count` elements each; a null array is skipped;
// the double arrays get the float values widened). Nothing is written for a count below 1.
// The audio thread may read the arrays meanwhile: each element is one relaxed atomic store.
void oruWriteLevelGains(float levelDb, int count, float* gains, float* inverseGains, double* gainsDouble,
                        double* inverseGainsDouble);

// ---- Microphone.

// Distance as stored (0.01 .. 5) <-> the distance slider (0.05 .. 25): x 100 / 20 and
// x 20 / 100, in double precision.
float oruMikeDistanceToSlider(float distance);
float oruMikeDistanceFromSlider(float sliderValue);
// Cone position as stored (0 .. 1) <-> the cone slider (0 .. 100), in single precision.
float oruMikeConeToSlider(float conePosition);
float oruMikeConeFromSlider(float sliderValue);
// Model list entry for the stored fields: 0 ("None") when hasModel is 0, else modelIndex + 1,
// or -1 for a model index outside 0 .. 19.
int oruMikeListEntry(int32_t hasModel, int32_t modelIndex);
// Stores a list entry: 0 sets hasModel to 0 and keeps the index; k >= 1 sets the index to k - 1
// and hasModel to 1; with no selection (-1) both stay as they are.
void oruMikeStoreListEntry(int entry, int32_t& hasModel, int32_t& modelIndex);

// ---- Feedback.

// The coefficient the feedback editor writes: the slider's magnitude, negated (0 - v, so 0
// stays +0) when "Inverted" is checked.
float oruFeedbackCoefficient(float magnitude, bool inverted);
// What it shows of a (cleaned) coefficient: the magnitude and whether "Inverted" is checked.
float oruFeedbackMagnitude(float coefficient);
bool oruFeedbackInverted(float coefficient);

// ---- Speakers.

// Count list position of a stored speaker count: 1, 2, 4 -> 0, 1, 2; anything else -1.
int oruSpeakerCountListPosition(int32_t speakerCount);
// The count a list position stands for; `stored` for no selection (or any other position).
int32_t oruSpeakerCountFromListPosition(int position, int32_t stored);
// Type list position of a stored type index: 0 .. 8 as they are, anything else -1.
int oruSpeakerTypeListPosition(int32_t typeIndex);

// ---- Tube internals.

// Grid-plate capacitance in farads <-> the slider's picofarads (single precision).
float oruCapacitanceToPicofarads(float farads);
float oruCapacitanceFromPicofarads(float picofarads);
