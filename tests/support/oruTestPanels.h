#pragma once
// Panels for the test-only module types, and the small skin the editor tests run on.
//
// oruTestPanel: a module panel whose background file, XRC resource, button mask and group
// origin are set per module type in oruTestPanelStyle (so a test chooses its panels' heights
// and button groups); it counts its refreshes and its module detaches. oruRegisterTestPanels
// puts the three test types into the editor's panel list.
//
// oruEditorTestEngine: the product engine for editor tests and benchmarks.
//
// oruEditorTestSkin: a data root of its own with the pictures and the resource file the
// editor needs: the real skin's files linked in (when `realSkin` names the build's skins
// folder), the fillers, backgrounds "<type>_background.png" of the asked heights and an XRC
// file with IDS_EMPTYPANEL and a panel holding IDS_BUTTON_GROUP_PLACEHOLDER at (600, 20).
// GUI thread.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

#include "TarnixNative_lumr.h"
#include "oruEditorServices.h"
#include "oruGenericGUI.h"
#include "oruModulePanel.h"

struct oruTestPanelStyle {
    int height = 128;                 // background height, pixels (0: no background file)
    int mask = 63;                    // getButtonMask
    wxPoint groupOrigin{674, 5};      // getButtonGroupPosition
    wxString resource;                // XRC panel loaded by OnCreatePanelAndControls; empty: none
};

class oruTestPanel : public oruModulePanel {
public:
    oruTestPanel(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2],
                 const wxString& typeName);
    ~oruTestPanel() override;

    int getButtonMask() override;
    wxString getBackgroundFileName() override;
    bool OnCreatePanelAndControls() override;
    wxPoint getButtonGroupPosition() override;
    // Counts the refresh; with repaintOnRefresh() every control of the panel repaints too (as a
    // panel whose every value moved).
    void OnRefreshFromCore() override;
    void OnCoreDetached() override { ++detaches; }

    // The style of each type; a type without an entry gets the defaults.
    static std::map<wxString, oruTestPanelStyle>& styles();
    static int live;  // panels alive
    static bool& repaintOnRefresh();  // false at first; tests set it back
    // Called in every test panel's constructor (empty: nothing).
    static std::function<void()>& onConstruct();

    wxString type;
    int refreshes = 0;
    int detaches = 0;
};

// Registers oruTestPanel for test_gain, test_pass and utl_splitter_merge.
void oruRegisterTestPanels();
void oruUnregisterTestPanels();

// The product engine with the test module types alone in its registry (register them with
// oruSetExtraModuleRegistration) and a chosen number of editor rows.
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

class oruEditorTestSkin {
public:
    // Makes the data root; `withXrc` false leaves the resource file out.
    explicit oruEditorTestSkin(const std::string& realSkin = std::string(), bool withXrc = true);
    ~oruEditorTestSkin();
    oruEditorTestSkin(const oruEditorTestSkin&) = delete;
    oruEditorTestSkin& operator=(const oruEditorTestSkin&) = delete;

    // Writes an opaque background "<type>_background.png" of 750 x height in one colour.
    void writeBackground(const wxString& type, int height, unsigned char red, unsigned char green,
                         unsigned char blue) const;
    wxString root() const { return m_root; }

private:
    wxString m_root;      // the data root (a temporary folder)
    wxString m_oldRoot;   // restored when the skin goes
};
