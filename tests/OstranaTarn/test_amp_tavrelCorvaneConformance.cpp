// The module conformance suite on amp_tavrelCorvane. Silence in is not silence out for a while
// after preparation: the supply charges up from empty and the stages' operating points move
// with it (through the engine the module core's fade-in softens the step). No reverb file is
// installed here, so the reverb stays silent and its missing file is told once.
#include "amp_tavrelCorvane.h"
#include "oruModuleConformance.h"

ORU_MODULE_CONFORMANCE(AmpTavrelCorvane, "amp_tavrelCorvane", amp_tavrelCorvane_register, 2.0);
