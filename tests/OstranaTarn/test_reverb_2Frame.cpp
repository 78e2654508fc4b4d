// reverb_2 in the effect modules' frame table and the module conformance suite.
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"
#include "reverb_2.h"

namespace {

// The defaults name length, amount, pre-delay, depth, damping and the first five fields of
// the three character records.
oruEffectFrameRow reverb2Row()
{
    return {"reverb_2", 1, 160, 2, {{0, 12}, {12, 20}, {48, 20}, {84, 20}, {120, 8}},
            {24, 140, 144, 162, 168}, {24, 140, 144, 162, 168}, 24, 0};
}

}  // namespace

ORU_EFFECT_FRAME(Reverb2, reverb2Row, reverb_2_register);
ORU_MODULE_CONFORMANCE(Reverb2, "reverb_2", reverb_2_register, 0.0);
