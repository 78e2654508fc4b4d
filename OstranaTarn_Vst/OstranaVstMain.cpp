// The plug-in's exports: VSTPluginMain and main, one function at one address.
#include "oruVSTWrapper.h"

#ifdef OSTRANA_VST_TEST_MODULES
#include "oruVstTestModules.h"
#endif

namespace {

oruVst2Effect* createPlugin(audioMasterCallback host)
{
#ifdef OSTRANA_VST_TEST_MODULES
    // Test build only: the engines also know the test-only module types.
    oruVstRegisterTestModules();
#endif
    return oruVstCreateEffect(host);
}

}  // namespace

ORU_VST2_ENTRY_POINTS(createPlugin);
