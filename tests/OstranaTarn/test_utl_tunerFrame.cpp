// utl_tuner in the effect modules' frame table and the module conformance suite (which sees
// the tuner without a panel: inert, the block passes untouched).
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"
#include "utl_tuner.h"

namespace {

oruEffectFrameRow tunerRow()
{
    return {"utl_tuner", 6, 44, 1, {{0, 12}}, {19, 20, 177}, {19, 20}, -1, 0, {175, 176, 177, 204, 251}};
}

}  // namespace

ORU_EFFECT_FRAME(UtlTuner, tunerRow, utl_tuner_register);
ORU_MODULE_CONFORMANCE(UtlTuner, "utl_tuner", utl_tuner_register, 0.0);
