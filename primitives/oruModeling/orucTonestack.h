#pragma once
// The bass / middle / treble tone network of an amplifier model. It does not solve the passive
// circuit: each tone-stack type is a recipe that turns the three knob positions and its fixed
// resistor and capacitor values into at most four first-order sections (a high-pass, a
// low-pass, or both in series, each with a weight), plus the type's overall level.
//
// Modes: parallel mode feeds every section with the input and sums their outputs (the
// resistor-capacitor types); band-split mode peels bands off the signal with successive
// high-passes, weighting each band and the residual below the last split (three table-driven
// types). Each section runs only the first-order part of its two generic filters, with their
// per-channel histories; a redesign keeps the histories.
//
// Units: knobs 0..10 (position = knob / 10), resistances in ohms, capacitances in farads,
// corners in Hz (1 / (2 pi R C), limited by the filter to 0.49 x rate), levels in dB on the
// 8.656 scale, sample rate in Hz.
//
// Threads: setup runs at preparation on the control side; design and the knob setters follow
// the rule at orucModuleCore::OnSetParameter (a knob change may design on the audio thread, at
// the top of a block); processSample runs on the audio thread. Nothing allocates, logs or locks.
// A design's cost is bounded: the recipe's few laws, then one first-order design per filter
// whose corner or weight moved (at most 2 x kMaxSections).
#include <cstddef>
#include <cstdint>

#include "oruFieldRules.h"
#include "oruParam.h"
#include "orucGenfilter.h"

// Stored record of one tone stack (148 bytes, little-endian, inside module preset blocks; an
// all-zero record is type 0 with every knob at 0). The reserved bytes are carried unchanged.
struct orucTonestackSettings {
    oruParamFloat bass;          //   0 knob 0..10
    oruParamFloat mid;           //   4 knob 0..10
    oruParamFloat treble;        //   8 knob 0..10
    uint32_t reserved12;         //  12 0
    oruParamInt type;            //  16 tone-stack type id (kOruTonestackTypeIds)
    uint32_t reservedSwitch;     //  20 a 2006 / 0 word the stack does not use
    uint32_t reserved24;         //  24 0
    uint8_t reserved[120];       //  28 zero
};
static_assert(sizeof(orucTonestackSettings) == 148);
static_assert(offsetof(orucTonestackSettings, treble) == 8);
static_assert(offsetof(orucTonestackSettings, type) == 16);
static_assert(offsetof(orucTonestackSettings, reservedSwitch) == 20);
static_assert(offsetof(orucTonestackSettings, reserved) == 28);

// The type ids in the order the tone-stack editor lists them. 9 is "No tonestack" (a 7.234 Hz
// high-pass); 21 has no entry and, like every id not listed, designs no section (silence).
inline constexpr int32_t kOruTonestackTypeIds[22] = {
    9, 0, 1, 7, 8, 5, 6, 4, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22,
};
inline constexpr int32_t kOruTonestackNone = 9;

// What a stored tone-stack record may hold: the three knobs' 0..10 and a type id of the
// editor's list (an id without an entry designs no section, so any of 0..22 is harmless).
inline constexpr oruFieldRule kOrucTonestackSettingsRules[] = {
    oruFloatRule(offsetof(orucTonestackSettings, bass), 0.0f, 10.0f, 5.0f),
    oruFloatRule(offsetof(orucTonestackSettings, mid), 0.0f, 10.0f, 5.0f),
    oruFloatRule(offsetof(orucTonestackSettings, treble), 0.0f, 10.0f, 5.0f),
    oruIntRule(offsetof(orucTonestackSettings, type), 0, 22, kOruTonestackNone),
};

// One section's components as a recipe leaves them, stored as cleaned floats.
struct orucTonestackSectionParams {
    oruParamFloat r1;    // ohm, high-pass resistance
    oruParamFloat c1;    // farad, high-pass capacitance; the high-pass exists when c1 > 0
    oruParamFloat r2;    // ohm, low-pass resistance
    oruParamFloat c2;    // farad, low-pass capacitance; the low-pass exists when c2 > 0
    oruParamFloat gain;  // linear weight (the type's level included after design)
};

template <typename T, int n>
struct orucTonestackSection {
    orucGenfilter<T, n> highPass{1, T(44100)};  // first-order high-pass
    orucGenfilter<T, n> lowPass{1, T(44100)};   // first-order low-pass
    bool highPassOn = false;
    bool lowPassOn = false;
};

template <typename T, int n>
class orucTonestack {
public:
    static constexpr int kMaxSections = 8;
    static constexpr int kResidualBand = 4;  // bandGain entry of what remains below the splits

    orucTonestack() = default;
    virtual ~orucTonestack() = default;

    // Control side, at preparation: stores the rate (Hz), copies the record and designs.
    void setup(T sampleRateHz, const orucTonestackSettings& settings);
    // Control side: rebuilds sections, weights, band gains and mode from the copy, the rate and
    // loadResistance. Filter histories carry on.
    void design();
    // Control side: store a raw knob (0..10) in the copy, then design.
    void setBass(float knob) { setKnob(settings.bass, knob); }
    void setMid(float knob) { setKnob(settings.mid, knob); }
    void setTreble(float knob) { setKnob(settings.treble, knob); }
    // Control side: all three raw knobs (0..10) in the copy, then one design; the same stack
    // as the three setters one after the other, for a third of their work. Nothing is designed
    // when the knobs, the type, the rate and loadResistance are those of the last design.
    void setKnobs(float bass, float mid, float treble);

    // Audio thread: one sample of channel 0 or 1. Without `flush` (a road under
    // oruDenormalsOffScope) the filter steps leave the flush to the processor.
    template <bool flush = true>
    T processSample(T x, int channel)
    {
        if (parallel) {
            T sum = T(0);
            for (int k = 0; k < sectionCount; ++k)
                sum += runSection<flush>(sections[k], x, channel);
            return sum;
        }
        T rest = x;
        T sum = T(0);
        for (int k = 0; k < sectionCount; ++k) {
            const T y = runSection<flush>(sections[k], rest, channel);
            sum += bandGain[k] * y;
            rest -= y;
        }
        return sum + bandGain[kResidualBand] * rest;
    }

    // Recipe helpers (public for the editors' analyses). Each appends one section (or three)
    // when room is left.
    // A section from corners: a frequency below 1 Hz omits that filter.
    void setSectionFromFrequencies(T highPassHz, T lowPassHz, T weight);
    // A passive three-knob stack: slope resistor rs, treble / bass / middle pots rt, rb, rm,
    // capacitors ct, cb, cm, load rl across the treble leg; hb, hm, ht the knob laws' outputs.
    void addPassiveStack(T rs, T rt, T rb, T rm, T ct, T cb, T cm, T rl, T hb, T hm, T ht);
    // The same with a band-limited middle (no load term).
    void addPassiveStackBandMid(T rs, T rt, T rb, T rm, T ct, T cb, T cm, T hb, T hm, T ht);

    // --- state --------------------------------------------------------------------------------
    int32_t sectionCount = 0;                         // sections in use, 0..kMaxSections
    orucTonestackSection<T, n> sections[kMaxSections];
    orucTonestackSectionParams params[kMaxSections] = {};
    T bandGain[5] = {};                               // band-split weights; [4] the residual
    T sampleRate = T(44100);                          // Hz
    orucTonestackSettings settings = {};              // the stage's own copy of the record
    bool parallel = true;                             // false: band-split mode
    T loadResistance = T(0);                          // ohm; > 0 replaces type 19's 500 kOhm load

private:
    // What a design depends on besides the circuit's own constants.
    struct DesignInputs {
        float bass, mid, treble;
        int32_t type;
        T rate, load;
        bool operator==(const DesignInputs&) const = default;
    };
    DesignInputs designInputs() const;
    DesignInputs m_designed = {};   // the inputs of the last design
    bool m_bDesigned = false;       // a design ran

    template <bool flush>
    static T runSection(orucTonestackSection<T, n>& s, T x, int channel)
    {
        if (s.lowPassOn)
            x = s.lowPass.template processFirstOrder<flush>(x, channel);
        if (s.highPassOn)
            x = s.highPass.template processFirstOrder<flush>(x, channel);
        return x;
    }

    void setKnob(oruParamFloat& field, float knob);
    void appendSection(T r1, T c1, T r2, T c2, T gain);
    void configureSection(int k);
    void setupSectionFilter(orucGenfilter<T, n>& filter, int32_t type, float cornerHz, T level);
    // The recipes: each appends its sections and returns the type's level in dB.
    float runRecipe(int32_t type, T b, T m, T t);
    float recipeTrebleLeg(int32_t type, T b, T m, T t);
    float recipePots250(int32_t type, T b, T m, T t);
    float recipeFox(T b, T t);
    float recipeSherff(T b, T m, T t);
    float recipePassive(int32_t type, T b, T m, T t);
    float recipeBandSplit(int32_t type, T b, T m, T t);
};

extern template class orucTonestack<float, 0>;
extern template class orucTonestack<double, 1>;
