#pragma once
// Field types of the settings records that circuit primitives keep inside module preset
// blocks. Every field is exactly four bytes with no header and no virtual table, so a record
// made of them is copied, compared and zero-filled as plain bytes and keeps its stored layout.
//
// - oruParamFloat: a real-valued setting. Writes store the bits unaltered; every read is
//   cleaned (denormal -> +0, infinity/NaN -> 0.5) so bad stored data never reaches a
//   computation. The read never logs.
// - oruParamInt: a count, index or kind code.
// - oruParamBool: a switch stored as 2006 (on) or 0 (off); any other stored value reads off.
//
// Header only: the module core and the primitives both include it without linking each other.
#include <bit>
#include <cstdint>
#include <type_traits>

// Stored value of a switch that is on.
inline constexpr int32_t kOruSwitchOn = 2006;

// Cleaned read of a stored float (any thread, no side effects):
// zero of either sign as stored, denormal -> +0, non-finite -> 0.5, otherwise unchanged.
inline float oruCleanParamFloat(float value)
{
    if (value == 0.0f)
        return value;
    const uint32_t exponent = std::bit_cast<uint32_t>(value) & 0x7F800000u;
    if (exponent == 0)
        return 0.0f;
    if (exponent == 0x7F800000u)
        return 0.5f;
    return value;
}

struct oruParamFloat {
    float stored;  // raw bits as written; read through get()

    float get() const { return oruCleanParamFloat(stored); }
    oruParamFloat& operator=(float value)
    {
        stored = value;
        return *this;
    }
    // The bits as stored, uncleaned (editors that report what they replace read this).
    float raw() const { return stored; }
};

struct oruParamInt {
    int32_t stored;

    int32_t get() const { return stored; }
    oruParamInt& operator=(int32_t value)
    {
        stored = value;
        return *this;
    }
    bool operator==(int32_t value) const { return stored == value; }
};

struct oruParamBool {
    int32_t stored;  // kOruSwitchOn or 0 when written by this program

    bool isOn() const { return stored == kOruSwitchOn; }
    oruParamBool& operator=(bool on)
    {
        stored = on ? kOruSwitchOn : 0;
        return *this;
    }
    // The stored word as an integer, for editors that compare it with 2006 themselves.
    int32_t raw() const { return stored; }
};

static_assert(sizeof(oruParamFloat) == 4 && sizeof(oruParamInt) == 4 && sizeof(oruParamBool) == 4);
static_assert(std::is_trivially_copyable_v<oruParamFloat> && std::is_standard_layout_v<oruParamFloat>);
static_assert(std::is_trivially_copyable_v<oruParamInt> && std::is_standard_layout_v<oruParamInt>);
static_assert(std::is_trivially_copyable_v<oruParamBool> && std::is_standard_layout_v<oruParamBool>);
