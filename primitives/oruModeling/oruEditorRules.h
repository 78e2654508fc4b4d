#pragma once
// The rules of the circuit editors that need no window: unit conversions, which list entry a
// stored code selects, which controls a type or a caller's flags disable or mark, and the
// record repairs an editor makes when it opens. The dialogs call these; tests run them headless.
//
// Any thread; pure functions (no log, no allocation) except where a comment says otherwise.
#include <cstdint>

#include "orucGenfilter.h"
#include "orucPowerSupply.h"
#include "orucSignalIO.h"
#include "oruStockIds.h"

// ---- Choice lists.

// The list position that shows a stored code, when the list's entry i stands for the code
// `firstCode` + i; -1 (no selection) for a code the list cannot show.
inline int oruListIndexOfCode(int64_t code, int64_t firstCode, int entries)
{
    const int64_t i = code - firstCode;
    return (i >= 0 && i < entries) ? int(i) : -1;
}

// ---- Filter bands (the filter editor and the signal input/output editor).

// The type list offers the types 1..7 ("Eq" .. "Band pass"); entry i is type i + 1.
inline constexpr int kOruFilterTypeEntries = 7;
inline int oruFilterTypeIndex(int32_t type)
{
    return oruListIndexOfCode(type, oruCode(oruFilterType::Peaking), kOruFilterTypeEntries);
}
// The type a list position stands for; no selection (-1) stands for 0 (off).
inline int32_t oruFilterTypeOfIndex(int index)
{
    return index >= 0 && index < kOruFilterTypeEntries ? oruCode(oruFilterType::Peaking) + index
                                                       : oruCode(oruFilterType::Off);
}

// Rows of the filter editor, in the order of its flag bits.
enum class oruFilterRow : int { Frequency = 0, BandGain = 1, Q = 2, OverallGain = 3, Type = 4 };
inline constexpr int kOruFilterRows = 5;
// Bits 0..4 of the caller's flags disable a row's control, bits 16..20 mark it "through
// controller"; the two act independently, other bits are ignored.
inline bool oruFilterRowDisabled(int32_t flags, oruFilterRow row) { return (uint32_t(flags) >> int(row)) & 1u; }
inline bool oruFilterRowMarked(int32_t flags, oruFilterRow row) { return (uint32_t(flags) >> (16 + int(row))) & 1u; }
// The filter editor's band gain slider is also off for a low-pass or high-pass record.
inline bool oruFilterTypeDisablesGain(int32_t type)
{
    return type == oruCode(oruFilterType::LowPass) || type == oruCode(oruFilterType::HighPass);
}

// The signal editor's gain slider is on (in a band that is on) only for the types with a gain.
inline bool oruSignalTypeHasGain(int32_t type)
{
    using Kind = oruFilterType;
    return type == oruCode(Kind::Peaking) || type == oruCode(Kind::LowShelf) || type == oruCode(Kind::HighShelf) ||
           type == oruCode(Kind::LowShelfFirstOrder) || type == oruCode(Kind::HighShelfFirstOrder);
}

// The signal record's six bands in the editor's order: input 1..3, then output 1..3.
inline constexpr int kOruSignalBands = 6;
inline orucFilterSettings& oruSignalBand(orucSignalIOSettings& s, int band)
{
    return band < 3 ? s.inputBand[band] : s.outputBand[band - 3];
}
inline oruParamBool& oruSignalBandOn(orucSignalIOSettings& s, int band)
{
    return band < 3 ? s.inputBandOn[band] : s.outputBandOn[band - 3];
}

// ---- Cabinet box: the sliders show inches of 2.56 cm, the record holds metres. Both ways in
// double precision, stored as float.
inline float oruMetresToInches(float metres) { return float(double(metres) * 100.0 / 2.56); }
inline float oruInchesToMetres(float inches) { return float(double(inches) * 2.56 / 100.0); }

// ---- Power supply.

inline int oruPowerSupplyIndex(int32_t type) { return oruListIndexOfCode(type, 0, kOrucPowerSupplyTypeCount); }
// The capacitor an editor opens on: a value (already cleaned) not at least 1 uF counts as 15.
inline constexpr float kOruSupplyDefaultCapacitor = 15.0f;
inline bool oruSupplyCapacitorUnusable(float cleaned) { return !(cleaned >= 1.0f); }
// The influence a supply assumes while its stamp is missing.
inline constexpr float kOruSupplyMissingInfluence = 0.25f;
// Opening repairs that do not go through a slider: a missing influence stamp gets the stamp and
// the influence the supply was using (0.25). Answers whether it changed the record.
inline bool oruStampSupplyInfluence(orucPowerSupplySettings& s)
{
    if (s.influenceStamp.get() == kOruSwitchOn) return false;
    s.influenceStamp = kOruSwitchOn;
    s.influence = kOruSupplyMissingInfluence;
    return true;
}
// While the supply is ideal (type 0) its four sliders are off.
inline bool oruSupplySlidersEnabled(int32_t type) { return type != 0; }
