// wah in the effect modules' frame table and the module conformance suite.
#include "wah.h"
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"

namespace {

oruEffectFrameRow WahRow()
{
    return {"wah", 5, 112, 1, {{0, 48}}, {11, 13, 14, 15, 17, 141, 178, 185, 186, 242, 243}, {11, 13, 14, 15, 17, 141, 178, 185, 186, 242, 243}, 11, 0};
}

}  // namespace

ORU_EFFECT_FRAME(Wah, WahRow, wah_register);
ORU_MODULE_CONFORMANCE(Wah, "wah", wah_register, 0.0);
