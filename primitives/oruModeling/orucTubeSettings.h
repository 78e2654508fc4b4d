#pragma once
// One tube stage's stored settings (180 bytes, 45 four-byte fields, little-endian, identical in
// both precisions) and the table of the 18 modelled tube types. The record lives inside module
// preset blocks and travels with programs: its offsets are part of the stored format.
#include <cstddef>
#include <cstdint>

#include "oruFieldRules.h"
#include "oruParam.h"

struct orucTubeSettings {
    oruParamInt tubeType;              //   0 tube type id 0..17
    oruParamFloat mu;                  //   4 amplification factor
    oruParamFloat ex;                  //   8 plate-current exponent
    oruParamFloat kg1;                 //  12
    oruParamFloat kp;                  //  16
    oruParamFloat kvb;                 //  20
    oruParamFloat couplingHz;          //  24 output coupling high-pass corner, Hz (1..750)
    oruParamInt character;             //  28 character index 0..15
    oruParamFloat biasVolt;            //  32 forced bias, V (-50..50)
    oruParamFloat sagSupplyRatio;      //  36 supply of table row 1 relative to supplyVolt
    oruParamFloat supplyVolt;          //  40 plate supply, V (50..500)
    oruParamBool forceBias;            //  44 pentode: use biasVolt as operating grid voltage
    oruParamBool disabled;             //  48 stage switched out
    oruParamFloat biasAdjust;          //  52 added to the operating grid voltage, V (-5..5)
    oruParamFloat classAB;             //  56 push-pull bias position 0 (class A) .. 1 (class B)
    oruParamInt schematic;             //  60 0 plate follower, 2 push-pull, 3 single ended
    oruParamFloat decayRate;           //  64 per-sample decay at 44100 Hz
    oruParamFloat decayAmount;         //  68
    oruParamFloat dynamicBiasAmount;   //  72 0 off .. 3
    oruParamFloat trebleBoost;         //  76 0..2
    oruParamFloat clipLimit;           //  80 1..5
    oruParamFloat clipSoftness;        //  84 0 hard .. 1
    oruParamFloat cathodeKOhm;         //  88 cathode resistor, kOhm (0..80)
    oruParamFloat cathodeCapUF;        //  92 cathode bypass capacitor, uF
    oruParamFloat plateLoadKOhm;       //  96 plate load (triode) or transformer impedance, kOhm
    oruParamFloat plateResistanceKOhm; // 100 internal plate resistance rp, kOhm
    oruParamFloat gridCathodeF;        // 104 grid-cathode capacitance, F
    oruParamFloat gridPlateF;          // 108 grid-plate capacitance, F
    oruParamFloat gridKOhm;            // 112 grid stopper, kOhm (1..1000)
    oruParamFloat attenuationDb;       // 116 divider after the stage, dB (-48..0)
    int32_t reserved120;               // 120
    oruParamBool noCathodeCap;         // 124 cathode resistor unbypassed
    oruParamFloat headroomDb;          // 128 extra input headroom, dB (-16..16)
    oruParamFloat feedbackDb;          // 132 normalised plate-to-grid feedback, dB
    oruParamFloat reserved136;         // 136 written as 22 by the defaults, read by nothing
    oruParamFloat biasShiftHz;         // 140 speed of the dynamic bias shift, Hz (1..200)
    oruParamBool normalizeGain;        // 144 output normalised to the reference gain
    oruParamFloat auxHighPassHz;       // 148 auxiliary high-pass corner; 0 = stage default
    int32_t reserved152[7];            // 152..179
};
static_assert(sizeof(orucTubeSettings) == 180);
static_assert(offsetof(orucTubeSettings, schematic) == 60);
static_assert(offsetof(orucTubeSettings, noCathodeCap) == 124);
static_assert(offsetof(orucTubeSettings, auxHighPassHz) == 148);

// One modelled tube type: the name the editors show and its internal constants.
struct orucTubeType {
    const char* name;
    float mu, ex, kg1, kp, kvb;
    float plateResistanceKOhm;
    float gridCathodeF, gridPlateF;
};

inline constexpr int kOrucTubeTypeCount = 18;
// Tube types by id 0..17.
extern const orucTubeType g_orucTubeTypes[kOrucTubeTypeCount];
// Names of the 16 tonal characters by index.
extern const char* const g_orucTubeCharacterNames[16];

// What a stored tube record may hold: each field's range (from the tube editor's limits where
// it has them; the model constants around every modelled type's own) and the value an
// unusable one becomes. Applied by every block reader that embeds a tube record.
inline constexpr oruFieldRule kOrucTubeSettingsRules[] = {
    oruIntRule(offsetof(orucTubeSettings, tubeType), 0, kOrucTubeTypeCount - 1, 1),
    oruFloatRule(offsetof(orucTubeSettings, mu), 1.0f, 200.0f, 100.0f),
    oruFloatRule(offsetof(orucTubeSettings, ex), 1.0f, 2.0f, 1.325f),
    oruFloatRule(offsetof(orucTubeSettings, kg1), 50.0f, 5000.0f, 1613.1f),
    oruFloatRule(offsetof(orucTubeSettings, kp), 10.0f, 2000.0f, 774.41f),
    oruFloatRule(offsetof(orucTubeSettings, kvb), 1.0f, 1000.0f, 322.5f),
    oruFloatRule(offsetof(orucTubeSettings, couplingHz), 1.0f, 750.0f, 10.0f),
    oruIntRule(offsetof(orucTubeSettings, character), 0, 15, 5),
    oruFloatRule(offsetof(orucTubeSettings, biasVolt), -50.0f, 50.0f, 0.0f),
    oruFloatRule(offsetof(orucTubeSettings, sagSupplyRatio), 0.01f, 1.0f, 0.85f),
    oruFloatRule(offsetof(orucTubeSettings, supplyVolt), 50.0f, 500.0f, 250.0f),
    oruSwitchRule(offsetof(orucTubeSettings, forceBias)),
    oruSwitchRule(offsetof(orucTubeSettings, disabled)),
    oruFloatRule(offsetof(orucTubeSettings, biasAdjust), -5.0f, 5.0f, 0.0f),
    oruFloatRule(offsetof(orucTubeSettings, classAB), 0.0f, 1.0f, 0.5f),
    oruOneOfRule(offsetof(orucTubeSettings, schematic), {0, 2, 3}, 0),
    oruFloatRule(offsetof(orucTubeSettings, decayRate), 0.0f, 1.0f, 0.99f),
    oruFloatRule(offsetof(orucTubeSettings, decayAmount), 0.0f, 1.0f, 0.02f),
    oruFloatRule(offsetof(orucTubeSettings, dynamicBiasAmount), 0.0f, 3.0f, 1.0f),
    oruFloatRule(offsetof(orucTubeSettings, trebleBoost), 0.0f, 2.0f, 1.0f),
    oruFloatRule(offsetof(orucTubeSettings, clipLimit), 1.0f, 5.0f, 1.0f),
    oruFloatRule(offsetof(orucTubeSettings, clipSoftness), 0.0f, 1.0f, 0.0f),
    oruFloatRule(offsetof(orucTubeSettings, cathodeKOhm), 0.0f, 80.0f, 1.0f),
    oruFloatRule(offsetof(orucTubeSettings, cathodeCapUF), 0.001f, 1000.0f, 1.0f),
    oruFloatRule(offsetof(orucTubeSettings, plateLoadKOhm), 0.1f, 1000.0f, 100.0f),
    oruFloatRule(offsetof(orucTubeSettings, plateResistanceKOhm), 0.1f, 200.0f, 62.5f),
    oruFloatRule(offsetof(orucTubeSettings, gridCathodeF), 0.0f, 1e-9f, 2.3e-12f),
    oruFloatRule(offsetof(orucTubeSettings, gridPlateF), 0.0f, 1e-9f, 2.4e-12f),
    oruFloatRule(offsetof(orucTubeSettings, gridKOhm), 1.0f, 1000.0f, 68.0f),
    oruFloatRule(offsetof(orucTubeSettings, attenuationDb), -48.0f, 0.0f, 0.0f),
    oruSwitchRule(offsetof(orucTubeSettings, noCathodeCap)),
    oruFloatRule(offsetof(orucTubeSettings, headroomDb), -16.0f, 16.0f, 0.0f),
    oruFloatRule(offsetof(orucTubeSettings, feedbackDb), -96.0f, 24.0f, -6.0f),
    oruFloatRule(offsetof(orucTubeSettings, biasShiftHz), 1.0f, 200.0f, 25.0f),
    oruSwitchRule(offsetof(orucTubeSettings, normalizeGain)),
    oruFloatRule(offsetof(orucTubeSettings, auxHighPassHz), 0.0f, 20000.0f, 0.0f),
};

// Cleans one stored tube record in place; answers the number of fields it changed.
inline int orucCleanTubeSettings(orucTubeSettings& settings)
{
    return oruCleanFields(&settings, kOrucTubeSettingsRules);
}
