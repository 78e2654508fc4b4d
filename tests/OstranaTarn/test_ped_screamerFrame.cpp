// ped_screamer in the effect modules' frame table and the module conformance suite.
#include "ped_screamer.h"
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"

namespace {

oruEffectFrameRow PedScreamerRow()
{
    return {"ped_screamer", 5, 92, 1, {{0, 28}}, {12, 16, 51, 52, 60, 109, 141, 234, 236, 237, 238, 240, 241}, {12, 16, 51, 52, 60, 109, 141, 234, 236, 237, 238, 240, 241}, 234, 0};
}

}  // namespace

ORU_EFFECT_FRAME(PedScreamer, PedScreamerRow, ped_screamer_register);
ORU_MODULE_CONFORMANCE(PedScreamer, "ped_screamer", ped_screamer_register, 0.0);
