#pragma once
// The stored record of a cabinet's speakers (16 bytes, little-endian, inside module preset
// blocks). No module adds speakers to its circuit yet: the speakers editor edits the record and
// the tweak dialog picks the board's speaker picture by its count; no processing reads it.
#include <cstddef>
#include <cstdint>

#include "oruParam.h"

// Only the speaker count is edited; the three words before it are carried unchanged. The
// speaker model chosen is kept outside the record (the editor is handed a pointer to it).
struct orucSpeakerSettings {
    uint32_t reserved0;        //  0 carried unchanged
    uint32_t reserved4;        //  4 carried unchanged
    uint32_t reserved8;        //  8 carried unchanged
    oruParamInt speakerCount;  // 12 speakers in the cabinet: 1, 2 or 4
};
static_assert(sizeof(orucSpeakerSettings) == 16);
static_assert(offsetof(orucSpeakerSettings, speakerCount) == 12);

// Speaker models the speakers editor offers; the type index outside the record is one of
// these (0 .. 8) or -1 (none chosen).
inline constexpr int kOrucSpeakerTypeCount = 9;
