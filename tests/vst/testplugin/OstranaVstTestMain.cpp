// Entry points of the plug-in's test build: the shipped product plus the test-only module
// types, registered in every engine the plug-in object creates, so a test's program chunk
// can name them.
#include "TarnixNative_lumr.h"
#include "oruTestModules.h"
#include "oruVSTWrapper.h"

namespace {

oruVst2Effect* createTestPlugin(audioMasterCallback host)
{
    oruInstallEdition(&oruTarnixEdition());
    oruSetExtraModuleRegistration(&oruRegisterTestModules);
    return oruVstCreateEffect(host);
}

}  // namespace

ORU_VST2_ENTRY_POINTS(createTestPlugin);
