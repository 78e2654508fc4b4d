// The module conformance suite on wah.
#include "oruModuleConformance.h"
#include "wah.h"

ORU_MODULE_CONFORMANCE(Wah, "wah", wah_register, 0.0);
