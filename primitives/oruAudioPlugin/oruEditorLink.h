#pragma once
// What the engine and the modules need of the editor (the plug-in GUI frame), without a
// GUI header: the GUI library implements this interface and installs it at start-up.
// Without an installed link there is no editor, so no panel can exist: posting is a
// no-op and no panel is created.
#include "oruEngineTypes.h"

class II_oruEditorLink {
public:
    virtual ~II_oruEditorLink() = default;

    // Any thread (the audio thread included): posts IDS_ASYNC_REFLECT_GUI to the panel so
    // that the GUI thread later shows its module's state; never touches the window here.
    // A null panel is ignored.
    virtual void reflectPanelAsync(oruModulePanel* panel) = 0;

    // GUI thread: destroys the panel's window (the window library's Destroy).
    virtual void destroyPanel(oruModulePanel* panel) = 0;

    // GUI thread: creates the splitter panel utl_splitter_a_gui for `module` at `position`,
    // marked as the path-B half when `pathB` is true.
    virtual oruModulePanel* createSplitterPanel(wxWindow* parent, II_miscCoreAccess* module,
                                                II_miscNativeAccess* engine, const int position[2], bool pathB) = 0;

    // Any thread, under the engine's chain lock: the chain header panel that `gui` owns,
    // or null. The default knows no editor.
    virtual oruModulePanel* getChainHeaderPanel(oruGenericGUI* /*gui*/) { return nullptr; }
    // The same panel as a window, for hosts that embed it. The default knows no editor.
    virtual wxWindow* getChainHeaderWindow(oruGenericGUI* /*gui*/) { return nullptr; }
    // Any thread: height of the primary screen in pixels; 0 when unknown (no display).
    virtual int getPrimaryScreenHeight() { return 0; }
    // Any thread: posts to the panel that it enables its controls when its module is active
    // and disables them otherwise (a switch may have changed that). The default knows no
    // editor.
    virtual void enableDisableControlsAsync(oruModulePanel* /*panel*/) {}
};

// Installs the link (null: none) and returns the previous one; the caller keeps ownership.
// Any thread.
II_oruEditorLink* oruSetEditorLink(II_oruEditorLink* link);
// The installed link or null. Any thread.
II_oruEditorLink* oruGetEditorLink();
