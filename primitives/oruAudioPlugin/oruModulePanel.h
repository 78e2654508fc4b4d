#pragma once
// oruModulePanel: the base of every panel of the editor's stack: each module's own panel
// (<module>_gui), the splitter panels, the chain header and the plain fillers below the
// chain. One panel shows one module: a skinned background 750 pixels wide, the module's
// controls from the skin's XRC file and a group of standard buttons (enable, tweak,
// mono/stereo, normalise, load and save settings). It reaches its module through the module
// interface and the engine through the engine interface; chain edits go to the editor as
// posted requests.
//
// The window is created late, in setUpPanel, when an XRC panel resource is loaded into this
// object. Controls paint over the panel's background through the address of m_pBackground,
// so a new background needs no rebinding.
//
// Module lifetime: a module removed on a host thread is detached from its panel under the
// chain lock (detachCore) before the engine deletes it; from then on the panel never reaches
// the module, and its editor destroys the window later on the GUI thread (oruGenericGUI::
// retirePanel). A panel with a module belongs to its editor, which destroys it at the latest
// when it closes. Every use of the module goes
// through withCore, which holds the chain lock, so a deletion cannot interleave with a call.
//
// Threads: GUI thread, except reflectGUI(false) and detachCore (any thread).
#include <atomic>
#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include "II_miscCoreAccess.h"
#include "II_miscNativeAccess.h"
#include "oruBitmap.h"
#include "oruBitmapGui.h"

class oruGenericGUI;
class oruPushButton;
class oruFilmStripControl;
class wxDropTarget;
class wxPanelXmlHandler2;

// What making one control from a panel's resource costs in an editor's idle turn, in the units
// of the turn's work (composing one control's image is one): the toolkit's window and the
// control's pictures.
inline constexpr int kOruControlMakeCost = 3;

// Bits of getButtonMask: which standard buttons a panel gets.
enum : int {
    kOruButtonLoad = 0x01,
    kOruButtonSave = 0x02,
    kOruButtonMonoStereo = 0x04,
    kOruButtonTweak = 0x10,
    kOruButtonEnable = 0x20,
    kOruButtonNormalize = 0x40,
};

// A chooser of module settings files, for loading and saving. Answers the chosen full path,
// empty when the user cancelled. The default shows the editor services' file selector;
// tests install their own answer (oruSetSettingsFileChooser).
struct oruSettingsFileRequest {
    wxWindow* parent;      // the panel
    bool save;             // save mode (a new name is accepted)
    wxString rootFolder;   // data root + "/moduleparams"
    wxString extension;    // the module's type name
    wxString caption;      // "Load module parameters" / "Save module parameters"
};
using oruSettingsFileChooser = std::function<wxString(const oruSettingsFileRequest&)>;
// Installs `chooser` (empty: the file selector again); returns the previous one. GUI thread.
oruSettingsFileChooser oruSetSettingsFileChooser(oruSettingsFileChooser chooser);

class oruModulePanel : public wxPanel {
public:
    // `gui` the editor, `core` the module (null for fillers and the chain header), `engine`,
    // `position` the stored (x, y). The window is not created here.
    oruModulePanel(oruGenericGUI* gui, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
    // Convenience for the editor's own panels.
    oruModulePanel(oruGenericGUI* gui, II_miscCoreAccess* core, II_miscNativeAccess* engine, const wxPoint& position);
    ~oruModulePanel() override;
    // Shows or hides the panel. Where the toolkit would repaint the whole editor for a child
    // that appears (GTK 3 asks its parent for a new layout, and with it a full redraw), a panel
    // the toolkit has shown once is mapped and unmapped instead: what repaints is the panel's
    // own rectangle. IsShown() and the show event are as for any window.
    bool Show(bool show = true) override;
    oruModulePanel(const oruModulePanel&) = delete;
    oruModulePanel& operator=(const oruModulePanel&) = delete;

    // --- Own virtual operations, in slot order ---
    // Enables or disables the panel's controls from the module's on/off state.
    virtual void enableDisableAllControls();
    // Which standard buttons the panel gets (kOruButton* bits); the base 63.
    virtual int getButtonMask();
    // Background file inside the skin folder; the base none (empty).
    virtual wxString getBackgroundFileName();
    // Loads the panel's XRC resource into this object and binds its controls; the base
    // loads nothing and answers false.
    virtual bool OnCreatePanelAndControls();
    // A panel that can make its controls over several idle turns answers true and splits
    // OnCreatePanelAndControls in two: OnBeginPanelAndControls loads the resource while the
    // loader leaves the controls to createPendingControls (the window only), and
    // OnFinishPanelAndControls binds them once all exist. The base: false, one piece.
    virtual bool createsControlsInSteps() const { return false; }
    virtual bool OnBeginPanelAndControls() { return false; }
    virtual bool OnFinishPanelAndControls() { return false; }
    // Loads "IDS_EMPTYPANEL" into this object (750 x 64 in any case).
    virtual bool loadEmptyPanel();
    // The debug switch's click: parameter oruStockId::DebugSwitch set true.
    virtual void OnDebugToggle();
    // Top-left corner of the button group; the base (674, 5).
    virtual wxPoint getButtonGroupPosition();
    // Copies the module's values into the controls; the base nothing.
    virtual void OnRefreshFromCore();
    // GUI thread, after the module was detached: panels with timers stop them here.
    virtual void OnCoreDetached() {}
    // Whether switch or whole number `id` is set on this thread under the chain lock instead of
    // travelling to the audio thread: for a setter that does its slow part on its caller's
    // thread with the lock released (a file read), or a value the panel reads back at once as
    // part of a request. The base: none.
    virtual bool setsOnEditorThread(int /*id*/) const { return false; }

    // --- Set-up and reflection ---
    // Builds the panel once; true when it has its background, false for the empty panel (true
    // when it was set up before). A panel whose set-up was begun by setUpSome is finished now.
    bool setUpPanel();
    // Builds the panel in steps (GUI thread): spends at most about `work` units of the idle
    // turn (a control made costs kOruControlMakeCost, the window and the button group a few
    // more) and answers true once the panel is whole. Until then the window, hidden, holds the
    // controls made so far and isSetUp() is false; nothing shows the panel half made. A panel
    // that cannot make its controls in steps is made whole in the first call.
    bool setUpSome(int& work);
    // The set-up has begun in steps and is not finished.
    bool isSettingUp() const { return m_bSettingUp; }
    // true (GUI thread): shows the module's state now. false (any thread): posts
    // "IDS_ASYNC_REFLECT_GUI" to the panel unless one is queued already (it shows the state
    // when it runs); nothing else is touched.
    void reflectGUI(bool synchronous);
    // The queued reflection itself (GUI thread): shows the module's state now and charges the
    // editor's idle turn with the repaints it asked for.
    void runReflection();
    // Moves to (0, y), keeping the size; a panel without its window yet is made there later.
    void moveToY(int y);
    bool isSetUp() const { return m_bSetUp; }
    // The window has had its first paint.
    bool hasPainted() const { return m_bPainted; }
    // The height setUpPanel will give the panel, read from its background file's header without
    // decoding the picture (the empty panel's when it has no background); 0 when the header
    // cannot tell. GUI thread.
    int heightBeforeSetUp();
    // The editor keeps the panel without its window for now (outside the view as the editor
    // opens): until setUpPanel makes it, it takes `height` in the stack. GUI thread.
    void holdSetUp(int height) { m_iHeldHeight = height; }
    // The height a held panel takes in the stack; 0 once set up or when not held.
    int heldHeight() const { return m_bSetUp ? 0 : m_iHeldHeight; }
    // Where the window stands, or will be made while the panel has none (moveToY).
    int stackY() const { return GetHandle() ? GetPosition().y : m_iPosY; }

    // --- Module access ---
    // Any thread, under the engine's chain lock: the module is going away; the panel forgets
    // it, stops its timers and is hidden on the GUI thread.
    void detachCore();
    // GUI thread, under the engine's chain lock, as the editor closes: the module forgets this
    // panel and the panel its module.
    void releaseCore();
    // The module, or null (detached, filler, chain header). Read it under the chain lock
    // (withCore) before calling into it.
    II_miscCoreAccess* getCore() const { return m_pCore.load(std::memory_order_acquire); }
    // Runs `job` with the module under the engine's chain lock; false (job not run) when the
    // panel has no module.
    bool withCore(const std::function<void(II_miscCoreAccess&)>& job);
    II_miscNativeAccess* getEngine() const { return m_pIIPlugin; }
    oruGenericGUI* getParentGUI() const { return m_pParentGUI; }

    // --- Parameter access (module parameters by stock id; without a module the chain's) ---
    void setParameterFloat(int id, float value, bool notifyHost);
    // A knob's value: as setParameterFloat, but while blocks run the module gets it at the
    // start of the audio thread's next block and this thread does not take the chain lock
    // (a read-back straight after may still show the value before).
    void setParameterFromKnob(int id, float value, bool notifyHost);
    // A whole number's and a switch's value: the knobs' road (no chain lock on this thread
    // while blocks run; the module gets it at the start of the next block).
    void setParameterInt(int id, int value, bool notifyHost);
    void setParameterBool(int id, bool value, bool notifyHost);
    // Whether the last whole number or switch set waits for the audio thread's next block: a
    // read-back now still shows the value before, and the editor's idle shows the panel again
    // once the module has it.
    bool lastValueWaits() const { return m_bValueWaits; }
    void setParameterString(int id, const wxString& value);
    bool getParameterFloat(int id, float& value);
    bool getParameterInt(int id, int& value);
    bool getParameterBool(int id, bool& value);
    void getParameterString(int id, wxString& value);
    // Stock id of the control the user right-clicked for MIDI, or -1 (with a message when
    // the control sets no parameter).
    int getPickedControlParameter();
    int getLastParameterId() const { return m_iLastParameterId; }

    // --- Module settings files ---
    // The settings file's path for the typed `path`: its extension replaced by (or, without
    // one, extended with) the module's type name.
    static wxString settingsFilePath(const wxString& path, const wxString& typeName);
    // Loads `path` into the module when its length equals the module's block; false with the
    // warning row and the message box otherwise (the module unchanged).
    bool loadSettingsFile(const wxString& path);
    // Writes `block` (size bytes) to `path` atomically (a temporary of its own, synced, renamed
    // over it); false when it cannot be written whole (the file that was there stays as it was).
    static bool writeSettingsFile(const wxString& path, const unsigned char* block, int size);

    // --- Panel services ---
    void doEnableDisableAllControls();
    wxDropTarget* GetDropTarget() const override;
    // The engine's main GUI, or null when the panel has no engine.
    oruGenericGUI* getGenericGUI() const;

    // --- Event handlers (table of the class; also called by tests) ---
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnSize(wxSizeEvent& event) { event.Skip(); }
    void OnMove(wxMoveEvent& event) { event.Skip(); }
    void OnEnableModule(wxCommandEvent& event);
    void OnEnableModuleMenu(wxCommandEvent& event);
    void OnButtonMonoStereo(wxCommandEvent& event);
    void OnForceMono(wxCommandEvent& event);
    void OnForceStereo(wxCommandEvent& event);
    void OnAsyncReflectGUI(wxCommandEvent& event);
    void OnAsyncEnableControls(wxCommandEvent& event);
    void OnDebugToggleButton(wxCommandEvent&) { OnDebugToggle(); }
    // Settings, tweak and MIDI commands.
    void OnResetPreset(wxCommandEvent& event);
    void OnLoadPreset(wxCommandEvent& event);
    void OnSavePreset(wxCommandEvent& event);
    void OnTweakButton(wxCommandEvent& event);
    void OnTweakMenu(wxCommandEvent& event);
    void OnMidiLearn(wxCommandEvent& event);
    void OnMidiClear(wxCommandEvent& event);
    // Mouse, drag and the module menu's chain edits.
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnReplaceModule(wxCommandEvent& event);
    void OnInsertModuleBefore(wxCommandEvent& event);
    void OnInsertModuleAfter(wxCommandEvent& event);
    void OnDeleteModule(wxCommandEvent& event);
    void OnDeleteAllModules(wxCommandEvent& event);
    void OnInsertModuleLast(wxCommandEvent& event);
    // The chooser for insert and replace: the chosen registry index, -1 when none. Starts on
    // the module's category with `atThisModule`, else on "Amps".
    int chooseModule(bool atThisModule);
    // Writes the module's documentation (panel picture, logo, catalogue script, registration
    // source and header) under catalogue category `category`; the module benchmark calls it.
    void writeModuleDocs(int category);

    // --- Members (public where the editor and the panel classes set them) ---
    oruBitmap* m_pEmptyBitmap = nullptr;  // filler image given by the editor; not owned

    // Buttons of the group (children; null when absent).
    oruPushButton* getEnableButton() const { return m_pEnableButton; }
    oruPushButton* getTweakButton() const { return m_pTweakButton; }
    oruPushButton* getMonoStereoButton() const { return m_pMonoStereoButton; }
    oruPushButton* getDebugToggle() const { return m_pDebugToggle; }
    oruFilmStripControl* getDebugAdjust() const { return m_pDebugAdjust; }
    boost::shared_ptr<oruBitmap>* backgroundAddress() { return &m_pBackground; }

protected:
    wxString getBackgroundPath();
    void createButtonGroup(wxPoint origin);
    void createDebugControls();
    // Binds every control child to the background and the engine's callbacks.
    void bindChildControls();
    // The one skinned group button of a row.
    oruPushButton* makeGroupButton(const char* xrcId, const wxPoint& place, int pushType, int perspectiveType,
                                   const wxString& tip);
    // Reports the host's value of a set parameter.
    void sendAutomation(int id, int type, double value);
    // A switch's (type 4) or whole number's (type 1) value on the knobs' road; false when the
    // engine did not take it (no module, or one no longer in its chain).
    bool sendValueToModule(int id, int type, int value);

    oruGenericGUI* m_pParentGUI;                 // the editor; not owned
    boost::shared_ptr<oruBitmap> m_pBackground;  // the background image; null until set up
    oruBitmap* m_pMoveHereBitmap = nullptr;      // drag marker, only during a drag; owned
    oruSharedBitmapRef m_pDeleteBitmap;          // shared "/skins/deletemodule.png"; released with the panel
    bool m_bOverDelete = false;                  // the drag shows the delete marker
    std::atomic<II_miscCoreAccess*> m_pCore;     // the module; null for fillers, the header, detached panels
    std::atomic<bool> m_bReflectQueued{false};   // an "IDS_ASYNC_REFLECT_GUI" is queued
    bool m_bAdopted = false;                     // made with a module for m_pParentGUI, which destroys it at the latest
    const uint64_t m_iCoreSerial;                // the module's serial, read while it was alive (knob values name it)
    II_miscNativeAccess* m_pIIPlugin;            // the engine; not owned
    int m_iPosX = 0, m_iPosY = 0;                // position given to the constructor
    oruPushButton* m_pDebugToggle = nullptr;     // debug switch (option "debugbuttons")
    oruFilmStripControl* m_pDebugAdjust = nullptr; // tweak-adjust knob, with the switch
    bool m_bSetUp = false;                       // setUpPanel has run
    bool m_bSettingUp = false;                   // setUpSome has begun and not finished
    bool m_bDeferControls = false;               // the loader leaves the controls to createPendingControls
    bool m_bHasBackground = false;               // the set-up found the background picture
    std::unique_ptr<wxXmlNode> m_pLayout;        // the resource's node (a copy) while its controls are made in steps
    wxXmlNode* m_pNextControl = nullptr;         // its next child to make; null when all are made
    wxPanelXmlHandler2* m_pLoader = nullptr;     // the handler that loaded the resource (lives with the loader)
    int m_iHeldHeight = 0;                       // room kept in the stack until set up (holdSetUp)
    bool m_bDragging = false;                    // a drag of this panel is under way
    int m_iGrabY = 0;                            // panel y where the drag started
    int m_iDrawnTop = 0, m_iDrawnBottom = 0;     // editor rows last painted by the drag
    wxWindow* m_pHoverPanel = nullptr;           // sibling under the drag; not owned
    oruPushButton* m_pMonoStereoButton = nullptr;
    oruPushButton* m_pTweakButton = nullptr;
    oruPushButton* m_pEnableButton = nullptr;
    oruBitmap* m_pDragBackground = nullptr;      // snapshot for the drag; owned
    oruBitmap* m_pDragFrame = nullptr;           // drag composition buffer; owned
    wxWeakRef<wxWindow> m_pDragOverlay;          // shows the drag band over the editor (its child), while dragging
    int m_iLastParameterId = -1;                 // stock id set last, -1 none
    bool m_bValueWaits = false;                  // the last switch or whole number waits for a block (lastValueWaits)
    bool m_bDebugSwitch = false;                 // written by the debug switch
    float m_fTweakAdjust = 1.0f;                 // written by the tweak-adjust knob, 0.01..100
    wxBitmap m_paintCache;                       // what OnPaint draws, converted once
    const oruBitmap* m_paintSource = nullptr;    // the bitmap OnPaint draws (m_paintCache was made from)
    bool m_bPaintOpaque = false;                 // every pixel of m_paintSource is opaque
    bool m_bPainted = false;                     // OnPaint has run (hasPainted)

    // The drag of this panel and the module face menu (oruModulePanelMouse.cpp).
    void startDrag(int grabY);
    void dragTo(const wxPoint& at);
    void endDrag();
    void dropOn(wxWindow* target);
    void composeDragFeedback(int gx, int gy, int width, int height);
    wxWindow* editorChildAt(const wxPoint& at) const;
    void showModuleFaceMenu();
    void OnDragCaptureLost(wxMouseCaptureLostEvent& event);
    // The set-up once the controls exist: size, button group, bindings, the module's state.
    void finishSetUp();
    // Makes the next controls of a resource loaded in steps while `work` lasts; true when
    // none is left.
    bool createPendingControls(int& work);

    friend class wxPanelXmlHandler2;
    wxDECLARE_EVENT_TABLE();
};

// The skin handler of every "wxPanel" object: a module panel handed to the loader keeps its
// stored position whatever the node's "pos" says. Registered by the main GUI as the only
// handler of "wxPanel".
class wxPanelXmlHandler2 : public wxXmlResourceHandler {
public:
    wxPanelXmlHandler2();
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;
    // Makes the control of `node` (a child of a panel's node) in `parent`.
    wxObject* createControl(wxXmlNode* node, wxWindow* parent) { return CreateResFromNode(node, parent); }

private:
    wxDECLARE_DYNAMIC_CLASS(wxPanelXmlHandler2);
};

// The panel list: the factory of each module type's panel class, by type name. The product
// registers its panels once; tests register panels for their module types.
using oruModulePanelFactory = std::function<oruModulePanel*(wxWindow* parent, II_miscCoreAccess* core,
                                                            II_miscNativeAccess* engine, const int position[2])>;
void oruRegisterModulePanel(const wxString& typeName, oruModulePanelFactory factory);
void oruUnregisterModulePanel(const wxString& typeName);
// A new panel of the type's class, or null when the type has none. GUI thread.
oruModulePanel* oruCreateModulePanel(const wxString& typeName, wxWindow* parent, II_miscCoreAccess* core,
                                     II_miscNativeAccess* engine, const int position[2]);

// Debug hook: logs a bug when a window-touching entry runs off the GUI thread. Tests make
// it fatal (oruSetMainThreadViolationHandler).
void oruAssertGuiThread(const char* entry);
using oruMainThreadViolationHandler = void (*)(const char* entry);
oruMainThreadViolationHandler oruSetMainThreadViolationHandler(oruMainThreadViolationHandler handler);
