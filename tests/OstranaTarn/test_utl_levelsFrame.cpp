// utl_levels in the effect modules' frame table and the module conformance suite.
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"
#include "utl_levels.h"

namespace {

oruEffectFrameRow levelsRow()
{
    return {"utl_levels", 6, 68, 2, {{0, 4}}, {28, 131}, {28, 129, 130, 133}, 28, 0};
}

}  // namespace

ORU_EFFECT_FRAME(UtlLevels, levelsRow, utl_levels_register);
ORU_MODULE_CONFORMANCE(UtlLevels, "utl_levels", utl_levels_register, 0.0);
