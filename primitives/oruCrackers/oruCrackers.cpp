/*
 * Sorts a float with fpclassify: zero and normal values return as they came, the rest are logged
 * and replaced.
 */
#include "oruCrackers.h"

#include <cmath>

#include "oruLog.h"

float oruCheckNumber(float value)
{
    if (value == 0.0f) return value;
    switch (std::fpclassify(value)) {
    case FP_SUBNORMAL:
        ORU_LOG(ORU_LOG_BUG, "Number was denormal");
        return 0.0f;
    case FP_INFINITE:
    case FP_NAN:
        ORU_LOG(ORU_LOG_BUG, "Number was not finite");
        return 0.5f;
    default:
        return value;
    }
}
