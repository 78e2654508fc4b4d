// The module conformance suite on power_tavrelCorvane. Silence in is not silence out for a while
// after preparation: the supply charges up from empty and the stages' operating points move with
// it (through the engine the module core's fade-in softens the step).
#include "oruModuleConformance.h"
#include "power_tavrelCorvane.h"

ORU_MODULE_CONFORMANCE(PowerTavrelCorvane, "power_tavrelCorvane", power_tavrelCorvane_register, 2.0);
