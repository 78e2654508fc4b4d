// compressor_simple in the effect modules' frame table and the module conformance suite.
#include "compressor_simple.h"
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"

namespace {

oruEffectFrameRow compressorRow()
{
    return {"compressor_simple", 5, 80, 1, {{0, 12}, {44, 4}}, {110, 111, 113, 262}, {110, 111, 113, 120, 262},
            111, 0};
}

}  // namespace

ORU_EFFECT_FRAME(CompressorSimple, compressorRow, compressor_simple_register);
ORU_MODULE_CONFORMANCE(CompressorSimple, "compressor_simple", compressor_simple_register, 0.0);
