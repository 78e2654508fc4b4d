// The circuit editors' rules without a window: the transformer's default matching and its
// words, the level's gains and their stores, the microphone's conversions and model list, the
// feedback sign and the speakers' lists.
#include "oruCircuitEditorRules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "orucMikeSettings.h"
#include "orucSpeakerSettings.h"

namespace {

std::string shown(const std::string& format, float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), format.c_str(), double(value));
    return text;
}

// ---- Transformer.

TEST(TransformerRules, DefaultCoefficientFromTheMatchingIntegerAndItsLabel)
{
    struct Case {
        int32_t integer;
        float coefficient;
        const char* label;
    };
    const Case cases[] = {
        {5, 0.5851376f, "(Overmatched) 0.59"},
        {10, 0.7006621f, "(Solid) 0.70"},
        {3, 0.5f, "(Matched) 0.50"},
        {1, 0.3168980f, "(Crunch) 0.32"},
        {0, 0.5f, "(Matched) 0.50"},
        // A negative integer has no older matching: matched, not the log of a negative number.
        {-1, 0.5f, "(Matched) 0.50"},
        {-3, 0.5f, "(Matched) 0.50"},
        {std::numeric_limits<int32_t>::min(), 0.5f, "(Matched) 0.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.integer);
        const float coefficient = oruTransformerDefaultMatching(c.integer);
        EXPECT_NEAR(coefficient, c.coefficient, 5e-7f);
        EXPECT_EQ(shown(oruTransformerMatchingFormat(coefficient), coefficient), c.label);
    }
    EXPECT_EQ(shown(oruTransformerMatchingFormat(0.4f), 0.4f), "(Undermatched) 0.40");
    // The largest integer still gives a finite coefficient.
    EXPECT_TRUE(std::isfinite(oruTransformerDefaultMatching(std::numeric_limits<int32_t>::max())));
}

TEST(TransformerRules, WordsChangeAtTheirThresholdsComparedInDouble)
{
    struct Case {
        float value;
        const char* word;
    };
    const Case cases[] = {
        {0.01f, "Dropout"},
        {0.1499f, "Dropout"},
        {0.15f, "Breakup"},
        {0.2499f, "Breakup"},
        {0.25f, "Crunch"},
        {0.35f, "Crunch"},  // 0.349999994: below 0.35
        {0.3501f, "Undermatched"},
        {0.45f, "Undermatched"},  // 0.449999988
        {0.5f, "Matched"},
        {0.55f, "Overmatched"},  // 0.550000012
        {0.7f, "Overmatched"},   // 0.699999988
        {0.7001f, "Solid"},
        {0.85f, "Transparent"},  // 0.850000024
        {1.0f, "Transparent"},
    };
    for (const Case& c : cases) EXPECT_STREQ(oruTransformerMatchingWord(c.value), c.word) << c.value;
}

// ---- Level.

TEST(LevelRules, GainAndInverseOnTheEngineScale)
{
    struct Case {
        float db, gain, inverse;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f},
        {6.0f, 2.000027f, 0.4999931f},
        {20.0f, 10.07983f, 0.09920806f},
        {32.0f, 40.32040f, 0.02480134f},
        {-32.0f, 0.02480134f, 40.32040f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_NEAR(oruLevelGain(c.db), c.gain, c.gain * 1e-6f);
        EXPECT_NEAR(oruLevelInverseGain(c.db), c.inverse, c.inverse * 1e-6f);
    }
    EXPECT_EQ(oruLevelGain(0.0f), 1.0f);
    EXPECT_EQ(oruLevelInverseGain(0.0f), 1.0f);
}

TEST(LevelRules, GainsAreWrittenIntoEveryElementOfThePresentArraysOnly)
{
    constexpr float kUntouched = -7.0f;
    // Count 3 with a float gain array and no inverse array: three gains, the fourth untouched.
    std::vector<float> gains(4, kUntouched);
    oruWriteLevelGains(6.0f, 3, gains.data(), nullptr, nullptr, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gains[size_t(i)], oruLevelGain(6.0f)) << i;
    EXPECT_EQ(gains[3], kUntouched);

    // Count 0 (and below) writes nothing.
    std::vector<float> inverse(4, kUntouched);
    for (int count : {0, -1}) {
        oruWriteLevelGains(20.0f, count, gains.data(), inverse.data(), nullptr, nullptr);
        EXPECT_EQ(gains[0], oruLevelGain(6.0f)) << count;
        EXPECT_EQ(inverse[0], kUntouched) << count;
    }

    // Double arrays get the float values widened, not a gain computed in double precision.
    std::vector<double> gainsD(2, 0.0), inverseD(2, 0.0);
    oruWriteLevelGains(20.0f, 2, nullptr, inverse.data(), gainsD.data(), inverseD.data());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(gainsD[size_t(i)], double(oruLevelGain(20.0f))) << i;
        EXPECT_EQ(inverseD[size_t(i)], double(oruLevelInverseGain(20.0f))) << i;
        EXPECT_EQ(inverse[size_t(i)], oruLevelInverseGain(20.0f)) << i;
        EXPECT_NE(gainsD[size_t(i)], std::exp(20.0 / 8.656)) << i;
    }
    EXPECT_EQ(inverse[2], kUntouched);
}

// ---- Microphone.

TEST(MikeRules, ConversionsGiveTheStoredBitsBackWithinTheRanges)
{
    // Stored -> slider -> stored returns the same bits for values inside the sliders' ranges.
    for (float distance : {0.01f, 0.05f, 0.3f, 0.5f, 1.234567f, 2.5f, 4.99f, 5.0f}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(oruMikeDistanceFromSlider(oruMikeDistanceToSlider(distance))),
                  std::bit_cast<uint32_t>(distance))
            << distance;
    }
    for (float cone : {0.0f, 0.25f, 0.5f, 1.0f}) EXPECT_EQ(oruMikeConeFromSlider(oruMikeConeToSlider(cone)), cone);
    EXPECT_EQ(oruMikeDistanceToSlider(0.5f), 2.5f);
    EXPECT_EQ(oruMikeDistanceToSlider(0.3f), 1.5f);
    EXPECT_EQ(oruMikeConeToSlider(0.25f), 25.0f);
    // A slider held at its range ends (or reporting whole numbers with Ctrl) writes back:
    EXPECT_EQ(oruMikeDistanceFromSlider(25.0f), 5.0f);
    EXPECT_EQ(oruMikeDistanceFromSlider(0.05f), 0.01f);
    EXPECT_EQ(oruMikeDistanceFromSlider(2.0f), 0.4f);  // 2.75 with Ctrl held reports 2
    EXPECT_EQ(oruMikeConeFromSlider(25.0f), 0.25f);    // 25.5 with Ctrl held reports 25
    EXPECT_EQ(oruMikeConeFromSlider(100.0f), 1.0f);
}

TEST(MikeRules, ModelListEntriesAndWhatApplyStores)
{
    struct Shown {
        int32_t hasModel, index;
        int entry;
    };
    for (const Shown& c : std::vector<Shown>{{1, 0, 1}, {1, 19, 20}, {0, 7, 0}, {0, 99, 0}, {1, 20, -1},
                                            {1, -1, -1}, {2006, 3, 4}, {1, std::numeric_limits<int32_t>::max(), -1}})
        EXPECT_EQ(oruMikeListEntry(c.hasModel, c.index), c.entry) << c.hasModel << ", " << c.index;

    struct Stored {
        int entry;
        int32_t hasModelBefore, indexBefore, hasModelAfter, indexAfter;
    };
    for (const Stored& c : std::vector<Stored>{
             {0, 1, 7, 0, 7},     // "None": the index stays
             {8, 0, 7, 1, 7},     // "UX87 Omni"
             {1, 0, 12, 1, 0},    // "SX57"
             {20, 1, 0, 1, 19},   // the last entry
             {-1, 1, 25, 1, 25},  // no selection: both unchanged (not index -2 with a model)
             {21, 1, 3, 1, 3},    // past the list: unchanged
         }) {
        int32_t hasModel = c.hasModelBefore, index = c.indexBefore;
        oruMikeStoreListEntry(c.entry, hasModel, index);
        EXPECT_EQ(hasModel, c.hasModelAfter) << c.entry;
        EXPECT_EQ(index, c.indexAfter) << c.entry;
    }
}

// ---- Feedback.

TEST(FeedbackRules, MagnitudeAndSignAndTheCoefficientWritten)
{
    struct Case {
        float stored, magnitude;
        bool inverted;
    };
    for (const Case& c : std::vector<Case>{{1.0f, 1.0f, false}, {-0.5f, 0.5f, true}, {12.0f, 12.0f, false},
                                           {0.0f, 0.0f, false}, {-0.0f, 0.0f, false}}) {
        EXPECT_EQ(oruFeedbackMagnitude(c.stored), c.magnitude) << c.stored;
        EXPECT_EQ(oruFeedbackInverted(c.stored), c.inverted) << c.stored;
    }
    EXPECT_EQ(oruFeedbackCoefficient(0.5f, false), 0.5f);
    EXPECT_EQ(oruFeedbackCoefficient(0.5f, true), -0.5f);
    // 0 with the box checked is +0, so the next opening shows the box unchecked.
    const float zero = oruFeedbackCoefficient(0.0f, true);
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_FALSE(oruFeedbackInverted(zero));
}

// ---- Speakers.

TEST(SpeakerRules, CountAndTypeListPositions)
{
    struct Count {
        int32_t stored;
        int position;
    };
    for (const Count& c : std::vector<Count>{{1, 0}, {2, 1}, {4, 2}, {3, -1}, {0, -1}, {-1, -1}, {8, -1}}) {
        EXPECT_EQ(oruSpeakerCountListPosition(c.stored), c.position) << c.stored;
        // No selection keeps what was stored; a selection gives its count back.
        EXPECT_EQ(oruSpeakerCountFromListPosition(c.position, c.stored), c.stored) << c.stored;
    }
    EXPECT_EQ(oruSpeakerCountFromListPosition(3, 3), 3);
    for (int32_t type = 0; type < kOrucSpeakerTypeCount; ++type) EXPECT_EQ(oruSpeakerTypeListPosition(type), type);
    for (int32_t type : {9, -1, -2, 1000}) EXPECT_EQ(oruSpeakerTypeListPosition(type), -1) << type;
}

// ---- Tube internals.

TEST(InternalsRules, CapacitanceInPicofarads)
{
    EXPECT_NEAR(oruCapacitanceToPicofarads(2.3e-12f), 2.3f, 1e-6f);
    EXPECT_NEAR(oruCapacitanceToPicofarads(20e-12f), 20.0f, 2e-6f);
    EXPECT_EQ(oruCapacitanceFromPicofarads(1.0f), 1e-12f);
    EXPECT_EQ(oruCapacitanceFromPicofarads(10.0f), 10.0f * 1e-12f);
}

}  // namespace
