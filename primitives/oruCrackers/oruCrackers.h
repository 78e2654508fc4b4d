#pragma once
// The number checks of float values on their way into a control, a module or an editor:
// a denormal becomes 0 ("Number was denormal"), an infinite or NaN value becomes 0.5 ("Number
// was not finite"); both are logged at the BUG level. Zero (of either sign) and normal numbers
// pass unchanged and unlogged.
// Any thread; logs only when it repairs a value (the log itself may then block briefly).
#include <bit>
#include <cstdint>

#include "oruLog.h"

// The checked value.
float oruCheckNumber(float value);

// Where the editors' number check files its rows in the trace log: one fixed source name and
// one line per kind of repair, so that a log reader can count them whichever editor ran it.
inline constexpr const char* kOruCheckFloatSource = "primitives/oruCrackers";
inline constexpr int kOruCheckFloatDenormalLine = 458;
inline constexpr int kOruCheckFloatNotFiniteLine = 467;

// The check every editor applies to a stored float before it shows it (GUI thread in practice).
// The replacements are always 0 and 0.5; no caller chooses its own.
inline float oruCheckFloat(float value)
{
    if (value == 0.0f) return value;
    const uint32_t exponent = std::bit_cast<uint32_t>(value) & 0x7F800000u;
    if (exponent == 0) {
        oruLog(kOruCheckFloatSource, kOruCheckFloatDenormalLine, ORU_LOG_BUG, "Number was denormal");
        return 0.0f;
    }
    if (exponent == 0x7F800000u) {
        oruLog(kOruCheckFloatSource, kOruCheckFloatNotFiniteLine, ORU_LOG_BUG, "Number was not finite");
        return 0.5f;
    }
    return value;
}
