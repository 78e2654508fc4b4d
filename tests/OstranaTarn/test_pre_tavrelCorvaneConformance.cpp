// The module conformance suite on pre_tavrelCorvane. No reverb file is installed here, so the
// reverb stays silent and its missing file is told once. Silence in is not silence out right
// after preparation: each of the five triode stages settles from the operating point it takes
// on its first sample, and without a power stage nothing attenuates the swing (a peak near 14
// in the double engine, decaying within a few hundred samples; through the engine the module
// core's fade-in softens it).
#include "oruModuleConformance.h"
#include "pre_tavrelCorvane.h"

ORU_MODULE_CONFORMANCE(PreTavrelCorvane, "pre_tavrelCorvane", pre_tavrelCorvane_register, 20.0);
