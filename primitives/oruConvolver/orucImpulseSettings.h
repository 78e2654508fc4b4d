#pragma once
// Which impulse file a reverb convolver loads and how: a 336-byte record stored inside the
// amplifier modules' preset blocks, so its layout is fixed (little-endian, no padding).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "oruParam.h"

struct orucImpulseSettings {
    char name[256];          // file name, zero-terminated: relative to the base directory when inBaseDir is on
    oruParamBool inBaseDir;  // on: name is relative to the base directory handed to loadImpulse
    oruParamBool halfRate;   // on: convolve at half the rate the convolver is given
    oruParamFloat mix;       // reverb amount, 0 … 10 (wet = mix / 10)
    uint8_t reserved[68];    // no reader; kept and copied with the record
};

static_assert(sizeof(orucImpulseSettings) == 336);
static_assert(offsetof(orucImpulseSettings, inBaseDir) == 256);
static_assert(offsetof(orucImpulseSettings, halfRate) == 260);
static_assert(offsetof(orucImpulseSettings, mix) == 264);

// The impulse file name of a record, up to its first zero byte and never past the 256-byte
// field (a damaged record may lack the zero). Every read of the name goes through here.
inline std::string orucImpulseName(const orucImpulseSettings& settings)
{
    return std::string(settings.name, strnlen(settings.name, sizeof(settings.name)));
}
