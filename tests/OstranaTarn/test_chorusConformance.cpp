// The module conformance suite on chorus.
#include "oruModuleConformance.h"
#include "chorus.h"

ORU_MODULE_CONFORMANCE(Chorus, "chorus", chorus_register, 0.0);
