#pragma once
// The stored record of a microphone placed in front of a speaker (20 bytes, little-endian,
// inside module preset blocks). No module adds a microphone to its circuit yet: the microphone
// editor edits the record and the tweak dialog picks the board's microphone picture by its
// model; no processing reads it.
#include <cstddef>
#include <cstdint>

#include "oruParam.h"

struct orucMikeSettings {
    oruParamFloat distance;      //  0 from the speaker, 0.01 .. 5 (the editor shows it x 5, in inches)
    oruParamFloat conePosition;  //  4 0 at the cone .. 1 at the speaker's edge
    oruParamFloat angleRadians;  //  8 between the two virtual microphones in stereo, 0 .. 6.28
    oruParamInt hasModel;        // 12 0: no modelled microphone; otherwise modelIndex applies
    oruParamInt modelIndex;      // 16 modelled microphone 0 .. 19
};
static_assert(sizeof(orucMikeSettings) == 20);
static_assert(offsetof(orucMikeSettings, hasModel) == 12);
static_assert(offsetof(orucMikeSettings, modelIndex) == 16);

// Modelled microphones the microphone editor offers.
inline constexpr int kOrucMikeModelCount = 20;
