// The exported entry points of the gain test plug-in shared object.
#include "oruVst2GainTest.h"

namespace {

oruVst2Effect* createGainTest(audioMasterCallback host)
{
    return new (std::nothrow) oruVst2GainTest(host);
}

}  // namespace

ORU_VST2_ENTRY_POINTS(createGainTest);
