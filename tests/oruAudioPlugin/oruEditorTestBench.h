#pragma once
// The editor on the real engine for the editor tests: the product engine with the test module
// types alone in its registry and a chosen number of editor rows, the wx editor services with
// the product's editor installed, the test panels registered, a skin of the test's own (see
// oruEditorTestSkin) and a frame the editor lives in. GUI thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "TarnixGUI.h"
#include "TarnixNative_lumr.h"
#include "oruGenericGUI.h"
#include "oruGuiTest.h"
#include "oruModulePanel.h"
#include "oruPBlog.h"
#include "oruTestModules.h"
#include "oruTestPanels.h"
#include "oruWxEditorServices.h"

class oruEditorTestEngine : public TarnixNative_lumr<float, 0> {
public:
    oruEditorTestEngine() : TarnixNative_lumr<float, 0>(nullptr) {}

    void registerStockModules(std::vector<MODULE_CORE_INFO>&) override {}
    int getModuleHeight() override { return rowCount; }
    wxSize getGUISize() override { return wxSize(kOruPanelWidth + oruServices().getScrollbarWidth(), rowCount * 64); }

    std::vector<std::string> chainNames()
    {
        std::vector<std::string> names;
        for (auto* module : getModuleChain()) names.push_back(module->getTypeName());
        return names;
    }
    II_miscCoreAccess* at(int index) { return getModuleChain()[static_cast<size_t>(index)]; }
    int core(const char* name) { return getModuleCoreIndex(name); }
    void append(const char* name) { insertModuleLast(core(name)); }

    int rowCount = 2;
};

class oruEditorTestBench {
public:
    // `rows` editor rows; `realSkin` the build's skins folder or empty for the small one.
    explicit oruEditorTestBench(int rows, const std::string& realSkin = std::string(), bool withXrc = true)
        : skin(realSkin, withXrc)
    {
        if (!oruPBlogCreated()) oruPBlog decided("dxWidgets", skin.root() + "/Session.htm");
        m_previousRegistration = oruSetExtraModuleRegistration(&oruRegisterTestModules);
        oruInstallWxEditorServices();
        oruInstallTarnelGUI();
        oruRegisterTestPanels();
        engine = std::make_unique<oruEditorTestEngine>();
        engine->rowCount = rows;
        engine->postCtor(-1, -1);
        frame = new wxFrame(nullptr, wxID_ANY, "editor test", wxPoint(0, 0), wxSize(800, 1100));
        frame->Show();
    }
    ~oruEditorTestBench()
    {
        if (frame) frame->Destroy();  // the editor and its panels go with it
        oruGuiTest::pump(20);
        engine.reset();
        oruUnregisterTestPanels();
        oruSetExtraModuleRegistration(m_previousRegistration);
    }

    // Opens the editor inside the frame.
    TarnelGUI* open()
    {
        gui = dynamic_cast<TarnelGUI*>(engine->createGUI(frame));
        return gui;
    }
    // The module panel of chain index k (null without).
    oruTestPanel* panel(int k) { return dynamic_cast<oruTestPanel*>(engine->getGUI(k, gui)); }
    // Fillers in place.
    int fillers() const
    {
        int count = 0;
        for (int k = 0; k < kOruFillerSlots; ++k) count += gui->getFiller(k) != nullptr;
        return count;
    }
    // Runs the posted rebuilds.
    void settle() { oruGuiTest::pump(30); }

    oruEditorTestSkin skin;
    std::unique_ptr<oruEditorTestEngine> engine;
    wxFrame* frame = nullptr;
    TarnelGUI* gui = nullptr;

private:
    oruModuleRegistration m_previousRegistration = nullptr;
};
