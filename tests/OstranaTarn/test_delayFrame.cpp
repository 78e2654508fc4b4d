// delay2 in the effect modules' frame table and the module conformance suite.
#include "delay.h"
#include "oruEffectFrame.h"
#include "oruModuleConformance.h"

namespace {

// The defaults name the time, feedback, depth and mix, and the level and the first five
// fields of both filter records of taps 0..2 (direct, tap 1 and the feedback tap).
oruEffectFrameRow delay2Row()
{
    return {"delay2", 5, 460, 1,
            {{0, 12}, {20, 8}, {28, 20}, {64, 20}, {100, 20}, {208, 20}, {244, 20}, {280, 20}, {388, 8}},
            {141, 142, 144, 190, 191, 192, 197}, {141, 142, 144, 190, 191, 192, 197}, 190, 24};
}

}  // namespace

ORU_EFFECT_FRAME(Delay2, delay2Row, delay2_register);
ORU_MODULE_CONFORMANCE(Delay2, "delay2", delay2_register, 0.0);
