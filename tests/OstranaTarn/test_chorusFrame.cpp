// chorus in the effect modules' frame table and the module conformance suite.
#include "chorus.h"
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"

namespace {

oruEffectFrameRow ChorusRow()
{
    return {"chorus", 5, 384, 1, {{0, 32}, {32, 20}, {68, 20}, {104, 20}}, {140, 141, 142, 143, 144, 145, 146}, {140, 141, 142, 143, 144, 145, 146}, 140, 12};
}

}  // namespace

ORU_EFFECT_FRAME(Chorus, ChorusRow, chorus_register);
ORU_MODULE_CONFORMANCE(Chorus, "chorus", chorus_register, 0.0);
