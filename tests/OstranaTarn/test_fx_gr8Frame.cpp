// fx_gr8 in the effect modules' frame table and the module conformance suite.
#include "fx_gr8.h"
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"

namespace {

oruEffectFrameRow fxGr8Row()
{
    std::vector<std::pair<int, int>> named;
    for (int band = 0; band < 8; ++band) named.push_back({36 * band, 20});  // frequency .. type
    named.push_back({288, 64});                                             // both scale rows
    return {"fx_gr8", 1, 416, 2, named,
            {12, 16, 65, 78, 84, 90, 96, 102},
            {11, 12, 15, 16, 64, 65, 77, 78, 83, 84, 89, 90, 95, 96, 101, 102},
            15, 36};
}

}  // namespace

ORU_EFFECT_FRAME(FxGr8, fxGr8Row, fx_gr8_register);
ORU_MODULE_CONFORMANCE(FxGr8, "fx_gr8", fx_gr8_register, 0.0);
