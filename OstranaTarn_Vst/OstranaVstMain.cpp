// The plug-in's exports: VSTPluginMain and main, one function at one address.
#include "oruFftWisdom.h"
#include "oruVSTWrapper.h"

#ifdef OSTRANA_VST_TEST_MODULES
#include "oruTestModules.h"
#endif

namespace {

oruVst2Effect* createPlugin(audioMasterCallback host)
{
    // Measured FFT plans for the convolvers: cache in, missing lengths measured aside.
    oruFftPlannerStart();
    oruVst2Effect* effect = oruVstCreateEffect(host);
#ifdef OSTRANA_VST_TEST_MODULES
    // The test build only: every engine of the instance also knows the test-only module types,
    // so a test's program chunk can name them.
    if (oruVSTWrapper* plugin = static_cast<oruVSTWrapper*>(effect)) {
        for (int slot : {0, oruFormatWrapper::kPrecisionSlots})
            if (II_miscNativeAccess* engine = plugin->m_pEngines[slot])
                oruRegisterTestModules(*engine->getModuleCoreList());
    }
#endif
    return effect;
}

}  // namespace

ORU_VST2_ENTRY_POINTS(createPlugin);
