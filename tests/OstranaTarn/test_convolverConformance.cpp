// The module conformance suite on the cabinet, with the generated default cabinet from the
// build folder. Silence in gives exact silence out: every stage is linear at zero or holds
// zero (the speaker curves pass through the origin).
#include "convolver.h"
#include "oruModuleConformance.h"

ORU_MODULE_CONFORMANCE(Convolver, "convolver", convolver_register, 0.0);
