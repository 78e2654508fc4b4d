// The module conformance suite on amp_tavrelBrimstar. Silence in is not silence out for a while
// after preparation: the supply charges up from empty and the stages' operating points move
// with it (through the engine the module core's fade-in softens the step).
#include "amp_tavrelBrimstar.h"
#include "oruModuleConformance.h"

ORU_MODULE_CONFORMANCE(AmpTavrelBrimstar, "amp_tavrelBrimstar", amp_tavrelBrimstar_register, 2.0);
