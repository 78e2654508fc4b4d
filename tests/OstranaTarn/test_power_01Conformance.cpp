// The module conformance suite on power_01. Silence in is not silence out for a moment after
// preparation: the supply charges up from empty, the stages' operating points move with it,
// and the step passes the coupling filters (peaks above full scale within the first blocks;
// through the engine the module core's fade-in after preparation softens it).
#include "oruModuleConformance.h"
#include "power_01.h"

ORU_MODULE_CONFORMANCE(Power01, "power_01", power_01_register, 2.0);
