#pragma once
// orucCabinetBoxSettings: the inner size of a speaker cabinet box, as a module would keep it in
// its preset block (three floats, metres). No module of the system keeps one yet; the tweak
// dialog's cabinet box item and its editor use it.
#include <cstddef>

#include "oruParam.h"

struct orucCabinetBoxSettings {
    oruParamFloat height;  // 0 inner height, metres
    oruParamFloat width;   // 4 inner width, metres
    oruParamFloat depth;   // 8 inner depth, metres
};
static_assert(sizeof(orucCabinetBoxSettings) == 12);
static_assert(offsetof(orucCabinetBoxSettings, width) == 4 && offsetof(orucCabinetBoxSettings, depth) == 8);
