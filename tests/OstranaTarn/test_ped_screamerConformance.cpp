// The module conformance suite on ped_screamer.
#include "oruModuleConformance.h"
#include "ped_screamer.h"

ORU_MODULE_CONFORMANCE(PedScreamer, "ped_screamer", ped_screamer_register, 0.0);
