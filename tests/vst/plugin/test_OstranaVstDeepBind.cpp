// A host that is itself a wx program and opens plug-ins with RTLD_DEEPBIND (Audacity is both).
// Such a program holds copy relocations of wx's data objects it uses (the file-name converter,
// the empty string, ...): the wx library and the program then use the program's copies, while a
// deep-bound plug-in that linked wx itself would bind to the library's own, never set up, and
// crash in its first file-name conversion (the bank store's, when the instance is made). The
// shipped file is a loader that loads the plug-in's code with ordinary binding, so the instance
// is made, answers and plays in such a host. This program is linked as such hosts are (not
// position independent), so its reads of those objects are copy relocations: loading
// OstranaVst.core itself deep-bound crashes it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include <wx/init.h>
#include <wx/strconv.h>
#include <wx/string.h>

#include "oruVst2Host.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"
#include "oruVstSignal.h"


TEST(OstranaVstDeepBind, TheLoaderKeepsThePluginWorkingInADeepBindingWxHost)
{
    wxInitializer wx;  // the host's own wx runs, as in any wx program
    ASSERT_TRUE(wx.IsOk());
    // Read by the program itself, as a wx host's code does: the link gives the program copies of
    // these objects (copy relocations), and wx, once started, uses those copies only.
    ASSERT_NE(wxConvFileName, nullptr);
    ASSERT_NE(wxConvLibcPtr, nullptr);
    ASSERT_STREQ(wxEmptyString, L"");
    oruVstUseFreshInstallDir();
    std::string error;
    std::unique_ptr<oruVst2Module> module = oruVst2Module::load(OSTRANA_VST_SO, error, RTLD_DEEPBIND);
    ASSERT_NE(module, nullptr) << error;
    for (int instance = 0; instance < 2; ++instance) {
        oruVst2Instance host;
        ASSERT_TRUE(host.start(module->entry())) << "instance " << instance;
        EXPECT_EQ(host.text(effGetEffectName, 0, kVstMaxEffectNameLen).text, "Ostrana Lumr");
        EXPECT_EQ(host.text(effGetParamName, 0, kVstMaxParamStrLen).text, "PedGain");
        const std::vector<uint8_t> chunk = host.getChunk(true);
        EXPECT_FALSE(chunk.empty());
        host.setChunk(chunk.data(), intptr_t(chunk.size()), true);
        EXPECT_EQ(host.getChunk(true), chunk);
        EXPECT_LT(oruVstRunSine(host, 512, kOruVstRun, kOruVstSettle, 1.0), 1e-3);
        host.close();
    }
}
