/*
 * Builds panels whose look comes from a table of styles per module type, and a temporary data root
 * for them to load pictures and resources from. Registration stores one factory per test type; a
 * panel made by it keeps its type name and looks its style up at each query, so a later change to
 * the table shows at the next one. Styles, construction hook and repaint switch are shared by the
 * whole process, so a change made by one test lasts until it is undone.
 */
#include "oruTestPanels.h"

#include <filesystem>
#include <fstream>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/image.h>

#include "oruBitmapGui.h"
#include "oruControl.h"
#include "oruDirectories.h"
#include "oruGenericGUI.h"

int oruTestPanel::live = 0;

std::map<wxString, oruTestPanelStyle>& oruTestPanel::styles()
{
    // Built on first use, so it is ready even when another file's static initialisation asks for
    // it.
    static std::map<wxString, oruTestPanelStyle> table;
    return table;
}

std::function<void()>& oruTestPanel::onConstruct()
{
    static std::function<void()> hook;
    return hook;
}

// A parent that is not an oruGenericGUI reaches the base class as null.
oruTestPanel::oruTestPanel(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                           const int position[2], const wxString& typeName)
    : oruModulePanel(dynamic_cast<oruGenericGUI*>(parent), core, engine, position), type(typeName)
{
    ++live;
    // Runs after the count goes up, so the hook already sees this panel in `live`.
    if (onConstruct()) onConstruct()();
}

oruTestPanel::~oruTestPanel() { --live; }

bool& oruTestPanel::repaintOnRefresh()
{
    static bool repaint = false;
    return repaint;
}

void oruTestPanel::OnRefreshFromCore()
{
    ++refreshes;
    if (!repaintOnRefresh()) return;
    // Goes through the direct children and skips those that are not an oruControl.
    for (wxWindow* child : GetChildren())
        if (oruControl* control = dynamic_cast<oruControl*>(child)) control->refreshControl(false);
}

// The lookup inserts a default entry for an unknown type, so such a panel answers 63.
int oruTestPanel::getButtonMask() { return styles()[type].mask; }

wxString oruTestPanel::getBackgroundFileName()
{
    // The height is just compared with 0 here; the picture's own height is the one given to
    // writeBackground.
    return styles()[type].height > 0 ? type + "_background.png" : wxString();
}

bool oruTestPanel::OnCreatePanelAndControls()
{
    const wxString resource = styles()[type].resource;
    if (resource.IsEmpty()) return false;
    // Fills this existing panel instead of making a new one; the resource file must have been
    // loaded into wxXmlResource beforehand.
    return wxXmlResource::Get()->LoadPanel(this, getParentGUI(), resource);
}

wxPoint oruTestPanel::getButtonGroupPosition() { return styles()[type].groupOrigin; }

namespace {
const char* const kTestTypes[] = {"test_gain", "test_pass", "utl_splitter_merge"};
}

void oruRegisterTestPanels()
{
    for (const char* type : kTestTypes) {
        const wxString name(type);
        // The name is captured by copy because the stored factory outlives this loop pass.
        oruRegisterModulePanel(name, [name](wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                                            const int position[2]) -> oruModulePanel* {
            return new oruTestPanel(parent, core, engine, position, name);
        });
    }
}

void oruUnregisterTestPanels()
{
    for (const char* type : kTestTypes) oruUnregisterModulePanel(type);
}

namespace {

void writeFlat(const wxString& path, int width, int height, unsigned char red, unsigned char green,
               unsigned char blue, wxBitmapType type)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), red, green, blue);
    image.SaveFile(path, type);
}

constexpr const char* kTestXrc = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_EMPTYPANEL">
    <pos>0,0</pos>
    <size>750,64</size>
  </object>
  <object class="wxPanel" name="IDS_TEST_PLACEHOLDER_PANEL">
    <pos>0,0</pos>
    <size>750,128</size>
    <object class="wxPanel" name="IDS_BUTTON_GROUP_PLACEHOLDER">
      <pos>600,20</pos>
      <size>10,10</size>
    </object>
  </object>
</resource>
)";

}  // namespace

oruEditorTestSkin::oruEditorTestSkin(const std::string& realSkin, bool withXrc) : m_oldRoot(oruGetDataRoot())
{
    // Must precede the first writeFlat, since wxImage can save only formats that have a registered
    // handler.
    oruAddImageHandlers();
    m_root = wxFileName::CreateTempFileName("/tmp/orueditor");
    // CreateTempFileName leaves an empty file behind, which has to go before a folder can take its
    // name.
    wxRemoveFile(m_root);
    std::filesystem::create_directories((m_root + "/skins").ToStdString());
    std::filesystem::create_directories((m_root + "/moduleparams").ToStdString());
    if (!realSkin.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(realSkin)) {
            const std::string name = entry.path().filename().string();
            // Were the real OstranaTarn.xrc linked in, the stream below would write through the
            // link and overwrite it.
            if (name == "OstranaTarn.xrc" || name == "skin.xrc") continue;  // the test's own below
            // `realSkin` should be an absolute path, as a relative link target is resolved from
            // the link's own folder.
            std::filesystem::create_symlink(entry.path(), (m_root + "/skins/").ToStdString() + name);
        }
    } else {
        writeFlat(m_root + "/skins/empty_above.jpg", 750, 64, 40, 44, 50, wxBITMAP_TYPE_JPEG);
        writeFlat(m_root + "/skins/empty_below.jpg", 750, 64, 40, 44, 50, wxBITMAP_TYPE_JPEG);
    }
    if (withXrc) std::ofstream((m_root + "/skins/OstranaTarn.xrc").ToStdString()) << kTestXrc;
    oruSetDataRoot(m_root);
}

oruEditorTestSkin::~oruEditorTestSkin()
{
    // The old root comes back first, so the data root does not name a folder that is being
    // deleted.
    oruSetDataRoot(m_oldRoot);
    std::error_code ignored;
    // Removes the links themselves, not the real skin files they point to; the error code overload
    // keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_root.ToStdString(), ignored);
}

void oruEditorTestSkin::writeBackground(const wxString& type, int height, unsigned char red, unsigned char green,
                                        unsigned char blue) const
{
    writeFlat(m_root + "/skins/" + type + "_background.png", 750, height, red, green, blue, wxBITMAP_TYPE_PNG);
}
