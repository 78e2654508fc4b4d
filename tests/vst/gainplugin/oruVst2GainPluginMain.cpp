// The exported entry points of the gain test plug-in shared object.
#include "oruVst2GainPlugin.h"

namespace {

oruVst2Effect* createGainTest(audioMasterCallback host)
{
    return new (std::nothrow) oruVst2GainPlugin(host);
}

}  // namespace

ORU_VST2_ENTRY_POINTS(createGainTest);
