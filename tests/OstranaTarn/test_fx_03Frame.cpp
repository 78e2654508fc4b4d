// fx_03 in the effect modules' frame table and the module conformance suite.
#include "fx_03.h"
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"

namespace {

oruEffectFrameRow Fx03Row()
{
    return {"fx_03", 5, 120, 2, {{0, 56}}, {29, 30, 31, 142, 144, 145, 163, 185}, {29, 30, 31, 142, 144, 145, 163, 185}, 29, 0};
}

}  // namespace

ORU_EFFECT_FRAME(Fx03, Fx03Row, fx_03_register);
ORU_MODULE_CONFORMANCE(Fx03, "fx_03", fx_03_register, 0.0);
