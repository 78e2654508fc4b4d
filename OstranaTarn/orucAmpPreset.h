#pragma once
// The stored preset blocks of the amplifier modules: 2696 bytes each, little-endian, copied raw
// into program chunks and bank files, so every offset below is part of the stored format and is
// pinned by a static_assert. The block's size is its only version mark.
//
// - orucAmpPreset: amp_tavrelCorvane, pre_tavrelCorvane and power_tavrelCorvane share this one
//   layout and each writes its own defaults into it (eight tube records, two tone stacks, the
//   knobs and switches, supply, feedback, transformer, diode gate, signal I/O and the built-in
//   reverb's impulse record).
// - orucBrimstarPreset: amp_tavrelBrimstar's block; the same record types and size, another
//   arrangement (nine tube records, three tone stacks, three channel switches, no reverb).
//
// Both are plain records (no virtual table, no pointer): construction zero-fills all bytes; the
// owning module then writes its defaults. Floats are read cleaned (oruParamFloat), switches are
// 2006 / 0 words (oruParamBool). The circuit editors edit the sub-records in place.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "orucDiode.h"
#include "orucDiodeGate.h"
#include "orucImpulseSettings.h"
#include "orucPowerSupply.h"
#include "orucSignalIO.h"
#include "orucTonestack.h"
#include "orucTransformer.h"
#include "orucTubeSettings.h"

// Size of every amplifier module's preset block, in bytes.
inline constexpr int kOrucAmpPresetBytes = 2696;

struct orucAmpPreset {
    orucTubeSettings tube[8];                  //    0 stages V1A, V1B no cap, V1B cap, V2A, V2B, V3A, V3B, output
    oruParamBool cleanChannel;                 // 1440 2006: clean channel selected, 0: lead (stock id 4)
    orucTonestackSettings cleanTonestack;      // 1444 clean channel tone stack
    oruParamBool bright;                       // 1592 2006: bright capacitor across the clean volume (id 19)
    oruParamFloat cleanGain;                   // 1596 clean volume knob 0..10 (id 106 on the clean channel)
    orucTonestackSettings leadTonestack;       // 1600 lead channel tone stack
    oruParamFloat leadGain;                    // 1748 lead gain knob 0..10 (id 106 on the lead channel)
    oruParamFloat leadGain2;                   // 1752 lead volume knob 0..10 (id 107)
    oruParamBool gainBoost;                    // 1756 lead gain boost (id 21)
    oruParamBool volumeBoost;                  // 1760 lead volume boost (id 20)
    oruParamFloat presence;                    // 1764 presence knob 0..10 (id 247)
    oruParamFloat resonance;                   // 1768 resonance knob 0..10 (id 261)
    orucPowerSupplySettings powerSupply;       // 1772 supply sag
    oruParamFloat feedbackCoefficient;         // 1852 negative feedback amount; negative inverts the phase
    oruParamFloat feedbackReference;           // 1856 enters the loop-gain estimate as (1 + value); no knob
    oruParamFloat outputLevel;                 // 1860 output level, dB (ids 28 and 248)
    orucTransformerSettings transformer;       // 1864 output transformer (24 bytes) ...
    uint8_t reserved1888[52];                  // 1888 ... and the rest of its 76-byte slot, zero
    orucDiodeGateSettings diodeGate;           // 1940 diode network of the lead channel
    orucSignalIOSettings signalIO;             // 1988 input level and shaping bands
    orucImpulseSettings reverbImpulse;         // 2232 built-in reverb impulse; its mix x 10 is id 162
    orucDiodeParams diode;                     // 2568 a diode record kept with the block; written by nothing here
    uint8_t reserved2648[48];                  // 2648 zero

    // Every byte zero (the embedded records' own constructors zero-fill too).
    orucAmpPreset() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
};
static_assert(sizeof(orucAmpPreset) == kOrucAmpPresetBytes);
static_assert(std::is_trivially_copyable_v<orucAmpPreset> && std::is_standard_layout_v<orucAmpPreset>);
static_assert(offsetof(orucAmpPreset, tube) == 0 && offsetof(orucAmpPreset, cleanChannel) == 1440);
static_assert(offsetof(orucAmpPreset, cleanTonestack) == 1444 && offsetof(orucAmpPreset, bright) == 1592);
static_assert(offsetof(orucAmpPreset, cleanGain) == 1596 && offsetof(orucAmpPreset, leadTonestack) == 1600);
static_assert(offsetof(orucAmpPreset, leadGain) == 1748 && offsetof(orucAmpPreset, leadGain2) == 1752);
static_assert(offsetof(orucAmpPreset, gainBoost) == 1756 && offsetof(orucAmpPreset, volumeBoost) == 1760);
static_assert(offsetof(orucAmpPreset, presence) == 1764 && offsetof(orucAmpPreset, resonance) == 1768);
static_assert(offsetof(orucAmpPreset, powerSupply) == 1772 && offsetof(orucAmpPreset, feedbackCoefficient) == 1852);
static_assert(offsetof(orucAmpPreset, feedbackReference) == 1856 && offsetof(orucAmpPreset, outputLevel) == 1860);
static_assert(offsetof(orucAmpPreset, transformer) == 1864 && offsetof(orucAmpPreset, reserved1888) == 1888);
static_assert(offsetof(orucAmpPreset, diodeGate) == 1940 && offsetof(orucAmpPreset, signalIO) == 1988);
static_assert(offsetof(orucAmpPreset, reverbImpulse) == 2232 && offsetof(orucAmpPreset, diode) == 2568);
static_assert(offsetof(orucAmpPreset, reserved2648) == 2648);

struct orucBrimstarPreset {
    oruParamBool reserved0;                    //    0 written on by the defaults, read by nothing
    orucTubeSettings tube[9];                  //    4 V1A, V1B, V2A, V2B, V3A, V3B, LTP +, LTP -, output
    orucTonestackSettings cleanTonestack;      // 1624 Type C
    orucTonestackSettings crunchTonestack;     // 1772 Type B
    orucTonestackSettings leadTonestack;       // 1920 Type A
    oruParamFloat cleanGain;                   // 2068 id 106 while Type C is active
    oruParamFloat crunchGain;                  // 2072 id 106 while Type B is active
    oruParamFloat leadGain;                    // 2076 id 106 while Type A is active
    oruParamFloat leadVolume;                  // 2080 id 107 while Type A is active
    oruParamFloat crunchVolume;                // 2084 id 107 while Type B is active
    oruParamFloat powerAmpDrive;               // 2088 id 23, 0..10
    oruParamFloat reserved2092[2];             // 2092 written by the defaults, read by nothing
    orucPowerSupplySettings powerSupply;       // 2100 supply sag
    oruParamFloat feedbackCoefficient;         // 2180 negative feedback amount; negative inverts the phase
    oruParamFloat outputLevel;                 // 2184 output level, dB (ids 28 and 248)
    orucTransformerSettings transformer;       // 2188 output transformer (24 bytes) ...
    uint8_t reserved2212[52];                  // 2212 ... and the rest of its 76-byte slot, zero
    oruParamBool typeA;                        // 2264 lead channel active (id 180)
    oruParamBool typeB;                        // 2268 crunch channel active (id 181)
    oruParamBool typeC;                        // 2272 clean channel active (id 182)
    orucDiodeGateSettings diodeGate;           // 2276 diode network
    orucSignalIOSettings signalIO;             // 2324 input level and shaping bands
    uint8_t reserved2568[128];                 // 2568 zero

    orucBrimstarPreset() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
};
static_assert(sizeof(orucBrimstarPreset) == kOrucAmpPresetBytes);
static_assert(std::is_trivially_copyable_v<orucBrimstarPreset> && std::is_standard_layout_v<orucBrimstarPreset>);
static_assert(offsetof(orucBrimstarPreset, tube) == 4 && offsetof(orucBrimstarPreset, cleanTonestack) == 1624);
static_assert(offsetof(orucBrimstarPreset, crunchTonestack) == 1772 && offsetof(orucBrimstarPreset, leadTonestack) == 1920);
static_assert(offsetof(orucBrimstarPreset, cleanGain) == 2068 && offsetof(orucBrimstarPreset, crunchGain) == 2072);
static_assert(offsetof(orucBrimstarPreset, leadGain) == 2076 && offsetof(orucBrimstarPreset, leadVolume) == 2080);
static_assert(offsetof(orucBrimstarPreset, crunchVolume) == 2084 && offsetof(orucBrimstarPreset, powerAmpDrive) == 2088);
static_assert(offsetof(orucBrimstarPreset, reserved2092) == 2092 && offsetof(orucBrimstarPreset, powerSupply) == 2100);
static_assert(offsetof(orucBrimstarPreset, feedbackCoefficient) == 2180 && offsetof(orucBrimstarPreset, outputLevel) == 2184);
static_assert(offsetof(orucBrimstarPreset, transformer) == 2188 && offsetof(orucBrimstarPreset, typeA) == 2264);
static_assert(offsetof(orucBrimstarPreset, typeB) == 2268 && offsetof(orucBrimstarPreset, typeC) == 2272);
static_assert(offsetof(orucBrimstarPreset, diodeGate) == 2276 && offsetof(orucBrimstarPreset, signalIO) == 2324);
static_assert(offsetof(orucBrimstarPreset, reserved2568) == 2568);
