// The plug-in's exports: VSTPluginMain and main, one function at one address. The entry hands
// the product's edition to the engine library before the plug-in object selects its engine.
#include "TarnixGUI.h"
#include "TarnixNative_lumr.h"
#include "oruFftWisdom.h"
#include "oruVSTWrapper.h"

namespace {

oruVst2Effect* createPlugin(audioMasterCallback host)
{
    // Measured FFT plans for the convolvers: cache in, missing lengths measured aside.
    oruFftPlannerStart();
    oruInstallEdition(&oruTarnixEdition());
    oruInstallTarnelGUI();  // the engines' editor: the product's main panel
    return oruVstCreateEffect(host);
}

}  // namespace

ORU_VST2_ENTRY_POINTS(createPlugin);
