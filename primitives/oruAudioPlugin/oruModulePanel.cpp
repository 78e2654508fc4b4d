// The module panel's construction, one-time set-up with its button group and debug controls,
// painting, reflection of the module's state, the enable and mono/stereo buttons, detaching,
// the panel list and the GUI-thread check.
#include "oruModulePanel.h"

#include <atomic>
#include <limits>
#include <map>
#include <mutex>

#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#if defined(__WXGTK3__)
#include <gtk/gtk.h>
#endif

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruEditorIds.h"
#include "oruFilmStripControl.h"
#include "oruGenericGUI.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruPerspectiveButton.h"
#include "oruPushButton.h"
#include "oruStockIds.h"
#include "oruTextDisplay.h"

// clang-format off
wxBEGIN_EVENT_TABLE(oruModulePanel, wxPanel)
    EVT_PAINT(oruModulePanel::OnPaint)
    EVT_ERASE_BACKGROUND(oruModulePanel::OnEraseBackground)
    EVT_LEFT_DOWN(oruModulePanel::OnMouseDown)
    EVT_LEFT_UP(oruModulePanel::OnMouseUp)
    EVT_RIGHT_DOWN(oruModulePanel::OnMouseDown)
    EVT_RIGHT_UP(oruModulePanel::OnMouseUp)
    EVT_MOTION(oruModulePanel::OnMouseMove)
    EVT_MENU(XRCID("IDS_REPLACE_MODULE"), oruModulePanel::OnReplaceModule)
    EVT_MENU(XRCID("IDS_INSERT_MODULE_BEFORE"), oruModulePanel::OnInsertModuleBefore)
    EVT_MENU(XRCID("IDS_INSERT_MODULE_AFTER"), oruModulePanel::OnInsertModuleAfter)
    EVT_MENU(XRCID("IDS_DELETE_MODULE"), oruModulePanel::OnDeleteModule)
    EVT_MENU(XRCID("IDS_DELETE_ALL_MODULES"), oruModulePanel::OnDeleteAllModules)
    EVT_MENU(oruEditorIds::insertModuleLast(), oruModulePanel::OnInsertModuleLast)
    EVT_BUTTON(oruEditorIds::insertModuleLast(), oruModulePanel::OnInsertModuleLast)
    EVT_MENU(XRCID("IDS_RESET"), oruModulePanel::OnResetPreset)
    EVT_BUTTON(oruEditorIds::loadPreset(), oruModulePanel::OnLoadPreset)
    EVT_MENU(oruEditorIds::loadPreset(), oruModulePanel::OnLoadPreset)
    EVT_BUTTON(oruEditorIds::savePreset(), oruModulePanel::OnSavePreset)
    EVT_MENU(oruEditorIds::savePreset(), oruModulePanel::OnSavePreset)
    EVT_MENU(XRCID("IDS_FORCE_MONO"), oruModulePanel::OnForceMono)
    EVT_MENU(XRCID("IDS_FORCE_STEREO"), oruModulePanel::OnForceStereo)
    EVT_BUTTON(oruEditorIds::tweak(), oruModulePanel::OnTweakButton)
    EVT_MENU(oruEditorIds::tweak(), oruModulePanel::OnTweakMenu)
    EVT_BUTTON(oruEditorIds::enableModule(), oruModulePanel::OnEnableModule)
    EVT_MENU(oruEditorIds::enableModule(), oruModulePanel::OnEnableModuleMenu)
    EVT_BUTTON(oruEditorIds::monoStereo(), oruModulePanel::OnButtonMonoStereo)
    EVT_SIZE(oruModulePanel::OnSize)
    EVT_MOVE(oruModulePanel::OnMove)
    EVT_MENU(XRCID("IDS_ORU_CONTROL_MIDI_LEARN"), oruModulePanel::OnMidiLearn)
    EVT_MENU(XRCID("IDS_ORU_CONTROL_MIDI_CLEAR"), oruModulePanel::OnMidiClear)
    EVT_MENU(oruEditorIds::asyncReflectGUI(), oruModulePanel::OnAsyncReflectGUI)
    EVT_MENU(oruEditorIds::asyncEnableControls(), oruModulePanel::OnAsyncEnableControls)
    EVT_MOUSEWHEEL(oruModulePanel::OnMouseWheel)
    EVT_BUTTON(oruEditorIds::debugToggle(), oruModulePanel::OnDebugToggleButton)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// A panel that names no background announces this height before its set-up and gets the same
// height when made, so panels placed below it need not move.
constexpr int kEmptyPanelHeight = 64;

// Atomic, because the check that reads it is meant to be reached from threads other than the one
// setting it.
std::atomic<oruMainThreadViolationHandler> g_violationHandler{nullptr};

}  // namespace

void oruAssertGuiThread(const char* entry)
{
    // The check reports and returns; it does not stop the caller. The handler runs on the
    // offending thread, and it is read once into a local, so a handler removed meanwhile cannot
    // turn into a null call.
    if (wxIsMainThread()) return;
    ORU_LOG(ORU_LOG_BUG, "%s called off the GUI thread", entry);
    if (oruMainThreadViolationHandler handler = g_violationHandler.load()) handler(entry);
}

oruMainThreadViolationHandler oruSetMainThreadViolationHandler(oruMainThreadViolationHandler handler)
{
    // Returns the handler that was set before, so that a caller can put it back; null switches the
    // call off.
    return g_violationHandler.exchange(handler);
}

// --- the panel list ---

namespace {

std::mutex g_panelListLock;
std::map<wxString, oruModulePanelFactory>& panelList()
{
    // Built at its first use, so a panel type may register itself from another file's static
    // initialiser whatever order those run in.
    static std::map<wxString, oruModulePanelFactory> list;
    return list;
}

}  // namespace

void oruRegisterModulePanel(const wxString& typeName, oruModulePanelFactory factory)
{
    std::lock_guard<std::mutex> lock(g_panelListLock);
    // A second registration under the same name replaces the first.
    panelList()[typeName] = std::move(factory);
}

void oruUnregisterModulePanel(const wxString& typeName)
{
    std::lock_guard<std::mutex> lock(g_panelListLock);
    panelList().erase(typeName);
}

oruModulePanel* oruCreateModulePanel(const wxString& typeName, wxWindow* parent, II_miscCoreAccess* core,
                                     II_miscNativeAccess* engine, const int position[2])
{
    // The factory is copied out and called after the lock is released. Building a panel may take
    // long, and a factory that itself used the list would block on this mutex, which is not
    // recursive. An unknown type name gives null.
    oruModulePanelFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_panelListLock);
        auto found = panelList().find(typeName);
        if (found == panelList().end()) return nullptr;
        factory = found->second;
    }
    return factory(parent, core, engine, position);
}

// --- construction ---

oruModulePanel::oruModulePanel(oruGenericGUI* gui, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                               const int position[2])
    : wxPanel(), m_pParentGUI(gui), m_pCore(core), m_iCoreSerial(core ? core->getSerial() : 0), m_pIIPlugin(engine)
{
    // The base is default-constructed, so the panel has no window yet: GetHandle() stays null
    // until the set-up makes one, and the methods that may run earlier test it.
    ORU_FUNCTION_SCOPE();
    // Its picture covers the panel: the toolkit sends no erase event (it would make a device
    // context for it at every paint).
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    oruEditorIds::prepare();
    m_pDeleteBitmap.load(oruGetDataRoot() + "/skins/deletemodule.png");
    // Kept for the window's creation; wxPanelXmlHandler2 reads both values in place of the
    // position in the resource.
    m_iPosX = position[0];
    m_iPosY = position[1];
    // A module's panel belongs to the editor it is made for until it is destroyed.
    m_bAdopted = gui && core;
    // The destructor tests the same flag, so an adopted panel is also taken off the editor's list.
    if (m_bAdopted) gui->adoptModulePanel(this);
}

oruModulePanel::oruModulePanel(oruGenericGUI* gui, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                               const wxPoint& position)
    : oruModulePanel(gui, core, engine, std::array<int, 2>{position.x, position.y}.data())
{
}

oruModulePanel::~oruModulePanel()
{
    {
        ORU_FUNCTION_SCOPE();
        // Cleared but not deleted: the panel does not own this picture, unlike the move marker and
        // drag pictures below.
        m_pEmptyBitmap = nullptr;
        delete m_pMoveHereBitmap;
        m_pMoveHereBitmap = nullptr;
        delete m_pDragFrame;
        m_pDragFrame = nullptr;
        delete m_pDragBackground;
        m_pDragBackground = nullptr;
        // The overlay is a window, so it goes through Destroy() rather than delete.
        if (m_pDragOverlay) m_pDragOverlay->Destroy();
        m_pBackground.reset();
        // The module must drop its reference to this panel before the panel is gone. After
        // releaseCore() or detachCore() there is no core left and the call does nothing.
        withCore([](II_miscCoreAccess& core) { core.clearGUI(); });
        if (m_bAdopted) m_pParentGUI->forgetModulePanel(this);
        else if (m_pParentGUI) m_pParentGUI->forgetReflection(this);
    }
    // The delete marker goes back to the shared cache with the members.
}

int oruModulePanel::getButtonMask() { return kOruButtonLoad | kOruButtonSave | kOruButtonMonoStereo | 0x08 | kOruButtonTweak | kOruButtonEnable; }
// An empty name means no picture, and the set-up then makes the empty panel.
wxString oruModulePanel::getBackgroundFileName() { return wxString(); }
bool oruModulePanel::OnCreatePanelAndControls() { return false; }
// The default place of the group; a placeholder window in the skin overrides it in
// createButtonGroup.
wxPoint oruModulePanel::getButtonGroupPosition() { return wxPoint(674, 5); }
void oruModulePanel::OnRefreshFromCore() {}
void oruModulePanel::enableDisableAllControls() { doEnableDisableAllControls(); }

void oruModulePanel::OnDebugToggle()
{
    constexpr int kDebugSwitch = oruCode(oruStockId::DebugSwitch);
    m_iLastParameterId = kDebugSwitch;
    // The module takes the parameter when there is one; otherwise it goes to the whole chain,
    // provided the engine is known.
    if (!withCore([](II_miscCoreAccess& core) { core.setParameterBool(kDebugSwitch, true); }) && m_pIIPlugin)
        m_pIIPlugin->setChainParameterBool(kDebugSwitch, true);
}

// Null without an engine, which is why the button code falls back to m_pParentGUI.
oruGenericGUI* oruModulePanel::getGenericGUI() const { return m_pIIPlugin ? m_pIIPlugin->getMainGUI() : nullptr; }

wxDropTarget* oruModulePanel::GetDropTarget() const
{
    oruGenericGUI* gui = getGenericGUI();
    return gui ? gui->GetDropTarget() : nullptr;
}

// Runs the job on the module under the engine's chain lock and returns whether it ran. The jobs in
// this code just copy values out or set them, and the controls are updated after the return; keep
// it so, since the lock is held for the whole job.
bool oruModulePanel::withCore(const std::function<void(II_miscCoreAccess&)>& job)
{
    // Without an engine there is no chain lock to take, so the job runs directly.
    if (!m_pIIPlugin) {
        II_miscCoreAccess* core = getCore();
        if (core) job(*core);
        return core != nullptr;
    }
    oruChainLocker lock(*m_pIIPlugin->getChainLock());
    // Read after the lock is taken: a pointer fetched before could belong to a module removed
    // while this thread was waiting.
    II_miscCoreAccess* core = getCore();
    if (!core) return false;
    job(*core);
    return true;
}

void oruModulePanel::releaseCore()
{
    // The exchange hands the pointer to one caller alone, so clearGUI() runs at most once even
    // when two release at the same time.
    if (II_miscCoreAccess* core = m_pCore.exchange(nullptr)) core->clearGUI();
}

void oruModulePanel::detachCore()
{
    // Whoever finds the pointer already gone leaves, so the hiding below is queued once. From here
    // on withCore() runs no job for this panel.
    if (!m_pCore.exchange(nullptr)) return;
    // The window is the GUI thread's: hidden there, before the engine's destroy reaches it.
    CallAfter([this] {
        OnCoreDetached();
        if (GetHandle()) Hide();  // a panel still without its window has nothing to hide
    });
}

// --- set-up ---

wxString oruModulePanel::getBackgroundPath()
{
    if (getBackgroundFileName().IsEmpty()) return wxString();
    return oruGetDataRoot() + "/skins/" + getBackgroundFileName();
}

bool oruModulePanel::loadEmptyPanel()
{
    bool loaded = false;
    {
        wxLogNull quiet;  // reported below, once, without the library's own error box
        loaded = wxXmlResource::Get()->LoadPanel(this, m_pParentGUI, "IDS_EMPTYPANEL");
    }
    if (!loaded) {
        // Queued, not modal: the first stack is built under the engine's chain lock.
        oruNotice(wxOK | wxICON_HAND, "Could not load empty panel. Please check the installation.");
    }
    // The window is made by hand when the resource did not supply it, so a window is there to size
    // in both cases; the return value tells which it was.
    if (!GetHandle())
        Create(m_pParentGUI, wxID_ANY, wxPoint(0, m_iPosY), wxSize(kOruPanelWidth, kEmptyPanelHeight),
               wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    Layout();
    // The -1 values keep the position; just the size is set.
    SetSize(-1, -1, kOruPanelWidth, kEmptyPanelHeight, 0);
    return loaded;
}

// Lets the panels be placed before they are built. After the set-up it gives the window's real
// height, before it 64 for a panel without a picture name, and otherwise the picture's height, or
// 0 when its size cannot be read.
int oruModulePanel::heightBeforeSetUp()
{
    if (m_bSetUp) return GetHandle() ? GetSize().GetHeight() : 0;
    const wxString path = getBackgroundPath();
    if (path.IsEmpty()) return kEmptyPanelHeight;
    int width = 0, height = 0;
    return oruPeekPictureSize(path, width, height) ? height : 0;
}

bool oruModulePanel::setUpPanel()
{
    if (m_bSetUp) return true;
    // The largest int is the agreed sign for "no limit" in setUpSome. It also completes a set-up
    // that was begun in steps, making the remaining controls in this one call.
    int unlimited = std::numeric_limits<int>::max();
    setUpSome(unlimited);
    return m_bHasBackground;
}

// Does as much of the set-up as work allows and lowers it by the cost of the steps taken. False
// means call again with new work; true means the panel is finished. m_bSettingUp marks the time
// between, so a later call skips the loading and goes on with the pending controls.
bool oruModulePanel::setUpSome(int& work)
{
    ORU_FUNCTION_SCOPE();
    if (m_bSetUp) return true;
    // Noted before work is lowered, since after the first subtraction the comparison would fail.
    const bool unlimited = work == std::numeric_limits<int>::max();
    if (!m_bSettingUp) {
        const wxString path = getBackgroundPath();
        std::unique_ptr<oruBitmap> loaded;
        if (path.IsEmpty()) {
            ORU_LOG(ORU_LOG_WARNING, "No bitmap");
        } else {
            loaded = oruLoadBitmap(path, wxBITMAP_TYPE_ANY);
            if (!loaded || !loaded->IsOk()) {
                ORU_LOG(ORU_LOG_WARNING, "Bitmap not ok");
                oruNotice(wxOK | wxICON_HAND, "Could not load file:\n\"%s\"", static_cast<const char*>(path.utf8_str()));
                loaded.reset();
            }
        }
        // A panel without a usable picture is finished at once with the empty panel. m_bSetUp is
        // set, so the picture is not tried again.
        if (!loaded) {
            m_bSetUp = true;
            loadEmptyPanel();
            reflectGUI(true);
            return true;
        }
        m_bHasBackground = true;
        m_pBackground.reset(loaded.release());
        ORU_LOG(ORU_LOG_VERBOSE, "Bitmap ok");
        // A panel that cannot be built in steps is made whole here, whatever work allows, and work
        // is not lowered for it.
        if (unlimited || !createsControlsInSteps()) {
            m_bSetUp = true;
            OnCreatePanelAndControls();
            finishSetUp();
            return true;
        }
        // In steps: the window is made hidden, with none of its controls yet.
        m_bSettingUp = true;
        Hide();
        // While this flag is set, wxPanelXmlHandler2 makes just the window and leaves a copy of
        // the layout for createPendingControls; it must not stay set for later loads.
        m_bDeferControls = true;
        OnBeginPanelAndControls();
        m_bDeferControls = false;
        // When the resource is missing no layout was left either, so the pending controls count as
        // done at once.
        if (!GetHandle())
            Create(m_pParentGUI, wxID_ANY, wxPoint(0, m_iPosY), wxSize(m_pBackground->GetWidth(), m_pBackground->GetHeight()),
                   wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
        // The window counts as one control. With work for three controls, the first turn makes the
        // window and two of them, and the next turn goes on from the third.
        work -= kOruControlMakeCost;
    }
    if (!createPendingControls(work)) return false;
    // The button group and the bindings: a few controls more, at a turn of their own when
    // this one has spent its work.
    if (!unlimited && work < kOruControlMakeCost) return false;
    // This may take work below zero: with work for one control left, it ends at minus three. The
    // caller sees from that that the turn is overspent.
    work -= 4 * kOruControlMakeCost;
    // Both flags change before the hooks run, so code called from them already finds the panel set
    // up.
    m_bSettingUp = false;
    m_bSetUp = true;
    OnFinishPanelAndControls();
    finishSetUp();
    return true;
}

// Goes on from m_pNextControl, which points into the copied layout, and returns true once the last
// node is passed. The work is tested before a control is made, not against its cost, so a
// remainder of 1 still makes one more control.
bool oruModulePanel::createPendingControls(int& work)
{
    while (m_pNextControl && work > 0) {
        wxXmlNode* node = m_pNextControl;
        // Moved on before the control is made, so an interruption or a later call does not meet
        // the same node again.
        m_pNextControl = node->GetNext();
        // The children of a panel node also include its properties, such as size and style; they
        // are passed over at no cost.
        const bool object =
            node->GetType() == wxXML_ELEMENT_NODE && (node->GetName() == "object" || node->GetName() == "object_ref");
        if (!object || !m_pLoader) continue;
        m_pLoader->createControl(node, this);
        work -= kOruControlMakeCost;
    }
    if (m_pNextControl) return false;
    // Freed when no node is pending any more; until then m_pNextControl depends on it.
    m_pLayout.reset();
    return true;
}

void oruModulePanel::finishSetUp()
{
    // Called just for panels with a background; the picture gives the panel its size.
    const wxSize size(m_pBackground->GetWidth(), m_pBackground->GetHeight());
    // A skin without this panel's resource leaves no window: the group and the controls
    // below need one.
    if (!GetHandle())
        Create(m_pParentGUI, wxID_ANY, wxPoint(0, m_iPosY), size, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    SetSize(0, m_iPosY, size.GetWidth(), size.GetHeight(), wxSIZE_AUTO);
    // The group and debug controls come before the binding, so that they get the panel's
    // background and the engine's callback like the controls from the skin.
    createButtonGroup(getButtonGroupPosition());
    createDebugControls();
    bindChildControls();
    bool active = false;
    // The button is missing when the mask leaves it out or there is no module, and it is set after
    // the lock is released.
    if (m_pEnableButton && withCore([&active](II_miscCoreAccess& core) { active = core.isActive(); }))
        m_pEnableButton->setState(active, false);
    reflectGUI(true);
    if (getCore()) enableDisableAllControls();
}

void oruModulePanel::bindChildControls()
{
    wxWindowList children = GetChildren();  // a copy: binding may repaint
    for (wxWindow* child : children) {
        if (oruControl* control = dynamic_cast<oruControl*>(child)) {
            // Controls hold the address of the panel's owner of the picture, not the picture, so a
            // replaced background is found without binding again. OnBackgroundChanged() is still
            // called on a repeated binding, but the refresh is asked for just when the owner
            // differs.
            const bool changed = control->m_ownerBackground != &m_pBackground;
            if (changed) control->m_ownerBackground = &m_pBackground;
            control->OnBackgroundChanged();
            control->m_dirty = true;
            if (changed) control->refreshControl(false);
            if (m_pIIPlugin) {
                control->m_midiLearnAllowed = m_pIIPlugin->getMidiLearnMenu();
                control->m_editCallback = m_pIIPlugin->getControlCallback();
            }
        } else if (oruTextDisplay* display = dynamic_cast<oruTextDisplay*>(child)) {
            display->m_ownerBackground = &m_pBackground;
            // Dropped, so that the text is composed anew over the current background.
            display->m_composedImage.reset();
            display->Refresh(true);
        }
    }
}

oruPushButton* oruModulePanel::makeGroupButton(const char* xrcId, const wxPoint& place, int pushType,
                                               int perspectiveType, const wxString& tip)
{
    oruGenericGUI* gui = getGenericGUI() ? getGenericGUI() : m_pParentGUI;
    // The skin decides between two kinds of button, each with its own type number; the enable
    // button, for example, is 84 as a push button and 1 as a perspective button.
    const bool perspective = gui && gui->isFilmStripSkin();
    oruPushButton* button = nullptr;
    if (perspective) {
        oruPerspectiveButton* shaped = new oruPerspectiveButton(this, XRCID(xrcId), wxPoint(800, 0), wxDefaultSize, 0,
                                                                wxDefaultValidator, "control");
        shaped->ShapeID = 100;
        button = shaped;
    } else {
        button = new oruPushButton(this, XRCID(xrcId), wxPoint(800, 0), wxDefaultSize, 0, wxDefaultValidator, "control");
    }
    button->setSkinDir("skins");
    button->setType(perspective ? perspectiveType : pushType);
    // Asked after the skin folder and the type are set, because the size depends on the picture
    // they select. The button is then moved from its provisional place at (800, 0) to the real
    // one.
    const wxSize best = button->GetBestSize();
    button->SetSize(place.x, place.y, best.GetWidth(), best.GetHeight(), wxSIZE_AUTO);
    button->setToolTip(tip, false);
    return button;
}

void oruModulePanel::createButtonGroup(wxPoint origin)
{
    if (!getCore()) return;
    // A skin can place the group with a placeholder window. Its position is read before it is
    // destroyed, and it replaces the origin passed in.
    if (wxWindow* placeholder = FindWindow(oruEditorIds::buttonGroupPlaceholder())) {
        origin = placeholder->GetPosition();
        placeholder->Destroy();
        ORU_LOG(ORU_LOG_VERBOSE, "Overriding button group position: %dx%d", origin.x, origin.y);
    }
    // Cleared first: a button the mask leaves out must read as null, which the handlers and
    // reflectGUI test for.
    m_pEnableButton = m_pTweakButton = m_pMonoStereoButton = nullptr;
    const int mask = getButtonMask();
    // The group has two columns and three rows, 18 pixels apart. From the default origin (674, 5)
    // the enable button sits at (674, 5), tweak at (674, 23) and save at (692, 41).
    const int x = origin.x, y = origin.y;
    const bool perspective = (getGenericGUI() ? getGenericGUI() : m_pParentGUI) &&
                             (getGenericGUI() ? getGenericGUI() : m_pParentGUI)->isFilmStripSkin();
    if (mask & kOruButtonEnable) {
        m_pEnableButton = makeGroupButton("IDS_ENABLE_MODULE", wxPoint(x, y), 84, 1, "Enable or bypass this module.");
        m_pEnableButton->midiAware = true;
    }
    if (mask & kOruButtonTweak) {
        m_pTweakButton = makeGroupButton("IDS_TWEAK", wxPoint(x, y + 18), 85, 6,
                                         "Tweak this module.\nMore info and more parameters.");
        m_pTweakButton->STICKY = false;
    }
    if (mask & kOruButtonMonoStereo)
        m_pMonoStereoButton = makeGroupButton("IDS_BUTTON_MONO_STEREO", wxPoint(x, y + 36), 80, 7,
                                              "Toggle between Mono or Stereo processing.");
    if (mask & kOruButtonNormalize) {
        oruPushButton* normalize =
            makeGroupButton("IDS_NORMALIZE_INPUT", wxPoint(x + 18, y), 95, 95,
                            perspective ? "Normalize input" : "Normalize input.\nPress this button while generating xyz");
        normalize->STICKY = false;
    }
    if (mask & kOruButtonLoad)
        makeGroupButton("IDS_LOAD_PRESET", wxPoint(x + 18, y + 18), 81, 8, "Load module preset")->STICKY = false;
    if (mask & kOruButtonSave)
        makeGroupButton("IDS_SAVE_PRESET", wxPoint(x + 18, y + 36), 82, 9, "Save module preset")->STICKY = false;
}

void oruModulePanel::createDebugControls()
{
    m_pDebugToggle = nullptr;
    m_pDebugAdjust = nullptr;
    // These controls appear just when the engine's option "debugbuttons" is on; otherwise both
    // pointers stay null.
    if (!getCore() || !m_pIIPlugin || !m_pIIPlugin->readOptionBool("debugbuttons", false)) return;
    m_pDebugToggle = new oruPushButton(this, oruEditorIds::debugToggle(), wxPoint(800, 0), wxDefaultSize, 0,
                                       wxDefaultValidator, "control");
    m_pDebugToggle->setSkinDir("skins");
    m_pDebugToggle->setType(84);
    const wxSize toggleSize = m_pDebugToggle->GetBestSize();
    m_pDebugToggle->SetSize(10, 5, toggleSize.GetWidth(), toggleSize.GetHeight(), wxSIZE_AUTO);
    m_pDebugToggle->setToolTip("Enable or disable some debug thing...", false);
    m_pDebugToggle->setValuePointer(&m_bDebugSwitch);

    m_pDebugAdjust = new oruFilmStripControl(this, wxID_ANY, wxPoint(800, 0), wxDefaultSize, 0, wxDefaultValidator,
                                             "control");
    m_pDebugAdjust->fLog = -1.0f;
    m_pDebugAdjust->setType(34);
    m_pDebugAdjust->setToolTip("Tweak adjust: %.4f", false);
    m_pDebugAdjust->setSkinDir("skins");
    const wxSize knobSize = m_pDebugAdjust->GetBestSize();
    m_pDebugAdjust->SetSize(5, 30, knobSize.GetWidth(), knobSize.GetHeight(), wxSIZE_AUTO);
    m_pDebugAdjust->setValueAndDefault(1.0f);
    m_pDebugAdjust->fLog = 9.0f;
    m_pDebugAdjust->setRange(0.01f, 100.0f);
    // The knob and the toggle above are bound to members of this panel by address, so the values
    // live as long as the panel does.
    m_pDebugAdjust->bindParameter(&m_fTweakAdjust);
    m_pDebugAdjust->setValue(m_fTweakAdjust);
}

// --- reflection, painting, moving ---

void oruModulePanel::reflectGUI(bool synchronous)
{
    // The asynchronous way touches just an atomic flag and the event queue, so it may be taken
    // from the audio side; the synchronous way must run on the GUI thread.
    if (!synchronous) {
        // One queued reflection at most: it shows the module as it is when it runs, so later
        // requests ride on it (automation asks once a block).
        if (m_bReflectQueued.exchange(true)) return;
        wxCommandEvent event(wxEVT_MENU, oruEditorIds::asyncReflectGUI());
        event.SetEventObject(this);
        // The queue takes ownership of the clone; the event on the stack is gone when this
        // returns.
        QueueEvent(event.Clone());
        return;
    }
    oruAssertGuiThread("oruModulePanel::reflectGUI");
    bool active = false;
    int mode = 0;
    // Both values are copied in one job, so they belong to the same moment, and the buttons are
    // set after the lock is released.
    withCore([&](II_miscCoreAccess& core) {
        active = core.isActive();
        mode = core.getChannelMode();
    });
    if (getCore()) {
        if (m_pEnableButton) m_pEnableButton->setState(active, false);
        // Channel mode 2 is stereo and shows the button as on.
        if (m_pMonoStereoButton) m_pMonoStereoButton->setState(mode == 2, false);
    }
    OnRefreshFromCore();
}

void oruModulePanel::OnAsyncReflectGUI(wxCommandEvent&)
{
    // Dropping the request loses nothing, because the set-up ends with a synchronous reflection.
    if (!m_bSetUp) {
        // No controls yet: the set-up shows the module as it is then.
        m_bReflectQueued.store(false);
        return;
    }
    // A turn that has spent its work keeps the request for the next one (still counted as
    // queued, so later requests ride on it and the panel reflects once, with its newest values).
    if (m_pParentGUI && !m_pParentGUI->reflectionFitsThisTurn()) {
        m_pParentGUI->holdReflection(this);
        return;
    }
    runReflection();
}

void oruModulePanel::runReflection()
{
    // Cleared before the values are read. If it were cleared afterwards, a change arriving during
    // the reflection would be swallowed by the flag and not shown.
    m_bReflectQueued.store(false);  // a request from here on queues a new one
    const uint64_t before = oruControl::repaintsAsked();
    reflectGUI(true);
    // The difference is the number of repaints this reflection caused: a counter going from 120 to
    // 127 reports 7. The editor weighs it when deciding whether another reflection fits the turn.
    if (m_pParentGUI) m_pParentGUI->noteReflected(static_cast<int>(oruControl::repaintsAsked() - before));
}

bool oruModulePanel::Show(bool show)
{
#if defined(__WXGTK3__)
    GtkWidget* widget = GetHandle();
    // Once the widget has been shown, hiding and showing switch its child-visible flag instead of
    // the widget's own visibility. A panel made hidden is not yet visible, so its first Show(true)
    // takes the normal way at the end.
    if (widget != nullptr && GetParent() != nullptr && gtk_widget_get_visible(widget)) {
        // False means the state was already the one asked for, so no event is sent.
        if (!wxWindowBase::Show(show)) return false;
        gtk_widget_set_child_visible(widget, show);
        // The toolkit's own Show() would send this event; as it is bypassed here, the event is
        // sent by hand.
        wxShowEvent event(GetId(), show);
        event.SetEventObject(this);
        HandleWindowEvent(event);
        return true;
    }
#endif
    return wxPanel::Show(show);
}

void oruModulePanel::OnAsyncEnableControls(wxCommandEvent&)
{
    // The module may have gone between the request and this event.
    if (getCore()) enableDisableAllControls();
}

void oruModulePanel::OnPaint(wxPaintEvent&)
{
    m_bPainted = true;
    const oruBitmap* source = nullptr;
    if (m_pBackground && m_pBackground->IsOk()) source = m_pBackground.get();
    else if (m_pEmptyBitmap && m_pEmptyBitmap->IsOk()) source = m_pEmptyBitmap;
    if (!source) return;
    // The picture is scanned for transparency once, when the source changes, and not at each
    // paint. The comparison is by address, so the cached bitmap stays in use as long as the same
    // picture object does.
    if (source != m_paintSource) {
        m_paintSource = source;
        m_paintCache = wxNullBitmap;
        m_bPaintOpaque = true;
        // The fourth byte of a pixel is its alpha. The first one below 255 settles the question
        // and ends both loops, the outer one through its condition.
        for (int y = 0; y < source->GetHeight() && m_bPaintOpaque; ++y) {
            const uint8_t* row = source->rowPointer(y);
            for (int x = 0; x < source->GetWidth(); ++x)
                if (row[4 * x + 3] != 255) {
                    m_bPaintOpaque = false;
                    break;
                }
        }
    }
    // An opaque picture goes to the window from its own pixels, through the toolkit's paint
    // context (a wxPaintDC costs more to make than the copy); one with transparent parts keeps
    // its alpha through a converted bitmap.
    if (m_bPaintOpaque && oruControl::paintOpaque(oruControl::paintContext(this), *source)) return;
    wxPaintDC dc(this);
    // Converted at the first paint that needs it and kept for the next ones.
    if (!m_paintCache.IsOk()) m_paintCache = oruBitmapToWxBitmap(*source);
    dc.DrawBitmap(m_paintCache, 0, 0, false);
}

void oruModulePanel::moveToY(int y)
{
    ORU_LOG(ORU_LOG_VERBOSE, "Moving panel to y = %d", y);
    // Without a window the place is just noted, and the creation uses it.
    if (!GetHandle()) {
        // Made there when it is set up.
        m_iPosX = 0;
        m_iPosY = y;
        return;
    }
    // A panel already there is left alone: a move repaints what it uncovers and covers.
    if (GetPosition() == wxPoint(0, y)) return;
    SetSize(0, y, -1, -1, wxSIZE_USE_EXISTING);
}

// --- the enable and mono/stereo buttons ---

void oruModulePanel::OnEnableModule(wxCommandEvent&)
{
    if (!getCore() || !m_pEnableButton) return;
    m_pIIPlugin->doSkipProcessing(true, false);
    m_pIIPlugin->dontSkipProcessing();
    m_iLastParameterId = 114;
    // The click has already switched the button, so its state is the wish, and the module follows
    // it.
    const bool on = m_pEnableButton->getState();
    withCore([on](II_miscCoreAccess& core) { core.setEnabled(on); });
    enableDisableAllControls();
}

void oruModulePanel::OnEnableModuleMenu(wxCommandEvent& event)
{
    // The menu's "Module on" works as a click of the enable button.
    if (!getCore() || !m_pEnableButton) return;
    // No click switched the button here, so it is flipped first; OnEnableModule then reads the new
    // state.
    m_pEnableButton->setState(!m_pEnableButton->getState(), false);
    OnEnableModule(event);
}

void oruModulePanel::OnButtonMonoStereo(wxCommandEvent& event)
{
    int mode = 0;
    if (!withCore([&mode](II_miscCoreAccess& core) { mode = core.getChannelMode(); })) return;
    // Mono (1) goes to stereo (2), and any other mode goes to mono. Without a module nothing
    // happens.
    if (mode == 1) OnForceStereo(event);
    else OnForceMono(event);
}

namespace {

void forceChannelMode(oruModulePanel& panel, oruPushButton* button, int mode)
{
    if (!panel.getCore()) return;
    panel.getEngine()->doSkipProcessing(true, false);
    panel.getEngine()->dontSkipProcessing();
    panel.withCore([mode](II_miscCoreAccess& core) { core.setChannelMode(mode); });
    // The button is set here as well, because the mode may have been chosen from the menu. It is
    // null when the panel has no such button.
    if (button) button->setState(mode == 2, false);
}

}  // namespace

void oruModulePanel::OnForceMono(wxCommandEvent&) { forceChannelMode(*this, m_pMonoStereoButton, 1); }
void oruModulePanel::OnForceStereo(wxCommandEvent&) { forceChannelMode(*this, m_pMonoStereoButton, 2); }

void oruModulePanel::doEnableDisableAllControls()
{
    ORU_FUNCTION_SCOPE();
    bool active = false;
    if (!withCore([&active](II_miscCoreAccess& core) { active = core.isActive(); })) return;
    wxWindowList children = GetChildren();
    for (wxWindow* child : children) {
        if (!child) break;
        // The enable button stays usable, otherwise a module switched off could not be switched on
        // again from its panel.
        if (child->GetId() == oruEditorIds::enableModule()) continue;
        // IsThisEnabled() looks at the control's own flag, not its parent's, and a control already
        // in the right state is left alone, which saves a repaint.
        if (child->IsThisEnabled() != active) child->Enable(active);
    }
}

// --- the skin's panel handler ---

wxIMPLEMENT_DYNAMIC_CLASS(wxPanelXmlHandler2, wxXmlResourceHandler);

wxPanelXmlHandler2::wxPanelXmlHandler2()
{
    // The value 0 makes the name known to the loader without any effect, so skins that use it
    // still load.
    AddStyle("wxNO_3D", 0);
    AddStyle("wxTAB_TRAVERSAL", wxTAB_TRAVERSAL);
    AddStyle("wxWS_EX_VALIDATE_RECURSIVELY", 1);
    AddWindowStyles();
}

wxObject* wxPanelXmlHandler2::DoCreateResource()
{
    // LoadPanel called with an existing panel passes it as m_instance; otherwise a plain wxPanel
    // is made.
    wxPanel* panel = m_instance ? wxStaticCast(m_instance, wxPanel) : new wxPanel();
    wxPoint position = GetPosition();
    // A module panel brings its own place in the stack, which overrides the position in the
    // resource.
    if (oruModulePanel* modulePanel = dynamic_cast<oruModulePanel*>(panel))
        position = wxPoint(modulePanel->m_iPosX, modulePanel->m_iPosY);
    panel->Create(m_parentAsWindow, GetID(), position, GetSize(), GetStyle("style", wxTAB_TRAVERSAL), GetName());
    SetupWindow(panel);
    oruModulePanel* modulePanel = dynamic_cast<oruModulePanel*>(panel);
    // Other panels, and module panels built in one go, get their children here at once.
    if (!modulePanel || !modulePanel->m_bDeferControls) {
        CreateChildren(panel);
        return panel;
    }
    // The panel makes its controls itself, a few at a time, from a copy of the node: the
    // loader's own may go with a reload of its file meanwhile.
    modulePanel->m_pLayout = std::make_unique<wxXmlNode>(*m_node);
    // Points into the copy, so the copy has to live until createPendingControls has passed the
    // last node.
    modulePanel->m_pNextControl = modulePanel->m_pLayout->GetChildren();
    modulePanel->m_pLoader = this;
    return panel;
}

// Answers to the toolkit's own class name, so skins describe their panels as ordinary wxPanel
// objects.
bool wxPanelXmlHandler2::CanHandle(wxXmlNode* node) { return IsOfClass(node, "wxPanel"); }
