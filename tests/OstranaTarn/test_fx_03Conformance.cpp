// The module conformance suite on fx_03.
#include "oruModuleConformance.h"
#include "fx_03.h"

ORU_MODULE_CONFORMANCE(Fx03, "fx_03", fx_03_register, 0.0);
