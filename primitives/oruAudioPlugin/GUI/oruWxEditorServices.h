#pragma once
// The editor services of the wx GUI: what the engine asks of the editor, answered with real
// windows. Entries whose windows do not exist in this build yet stay with the base class, which
// reports the first call of each as missing.
//
// Threads: install on the GUI thread once wx runs, before the first engine opens an editor.
#include <functional>

#include "oruEditorServices.h"

// Makes the product's editor (constructed and initialised) for an engine inside a parent.
using oruEditorFactory = std::function<oruGenericGUI*(II_miscNativeAccess* engine, wxWindow* parent)>;

class oruWxEditorServices : public oruEditorServices {
public:
    // GUI thread: the splash window as the about box.
    bool presentAbout(wxWindow* parent, const std::vector<wxString>& lines) override;
    // Any thread: the width of the editor's vertical scroll bar as the first editor measured
    // it (a wxScrollBar's best width, at least 12); before that the system's metric, at
    // least 12, on the GUI thread and 17 elsewhere.
    int getScrollbarWidth() override;
    // Any thread: the primary screen's height; 0 (unknown) off the GUI thread, where GTK must
    // not be asked.
    int getPrimaryScreenHeight() override;
    // GUI thread: the program's own file selector (oruFileSelector) behind II_fileSelector:
    // window id 10000, title "File Selector" through the translation lookup, default position
    // and size, caption, system menu, close box and tab traversal. The dialog is destroyed
    // with the returned object.
    std::unique_ptr<II_fileSelector> createFileSelector(wxWindow* parent) override;
    // GUI thread: the tweak dialog (tweakModuleDialog) of the module panel `parent`, shown
    // modally and destroyed when the user closed it.
    bool presentTweak(wxWindow* parent) override;

    // Module panels from the panel list (oruRegisterModulePanel); a splitter type without a
    // registered panel gets the splitter strip (utl_splitter_a_gui).
    oruModulePanel* createModulePanel(const char* typeName, wxWindow* parent, II_miscCoreAccess* module,
                                      II_miscNativeAccess* engine, const int position[2]) override;
    void reflectPanelAsync(oruModulePanel* panel) override;
    void enableDisableControlsAsync(oruModulePanel* panel) override;
    void destroyPanel(oruModulePanel* panel) override;
    // The panel forgets its module and goes to its editor (oruGenericGUI::retirePanel); a
    // panel without an editor is destroyed through the GUI thread's queue.
    void retirePanel(oruModulePanel* panel) override;

    // The editor through the installed factory (oruSetEditorFactory); null without one.
    oruGenericGUI* createEditor(II_miscNativeAccess* engine, wxWindow* parent) override;
    void destroyEditor(oruGenericGUI* editor) override;
    void refreshEditor(oruGenericGUI* editor) override;
    oruModulePanel* getChainHeaderPanel(oruGenericGUI* editor) override;
    wxWindow* getChainHeaderWindow(oruGenericGUI* editor) override;
    void requestModuleRefresh(oruGenericGUI* editor) override;
    void noteEditorIdle(oruGenericGUI* editor) override;
    // oruPrepareEditorOpening (GUI thread; once a data root with the program's start).
    void prepareEditor() override;
    void requestCabinet(oruGenericGUI* editor, const wxString& path, II_miscCoreAccess* module) override;
    // Asks the editor's chain header to refill its program and bank lists.
    void refreshProgramLists(oruGenericGUI* editor) override;
    // GUI thread: the MIDI map dialog (autoParamMidiMap) with the default dialog style.
    II_oruMidiMapDialog* createMidiMapDialog(wxWindow* parent, int id, const char* title, int width,
                                             int height) override;
    // GUI thread: the synchronous rebuild, then the module panel's writeModuleDocs, with every
    // window disabled for user input while the panel yields.
    void documentModule(oruGenericGUI* editor, II_miscCoreAccess* module, int category) override;
};

// GUI thread: the same selector without the services (the editor's module parameter files,
// tests): the plain entry behind createFileSelector.
std::unique_ptr<II_fileSelector> oruMakeFileSelector(wxWindow* parent);

// GUI thread: the editor's measured scroll bar width, for getScrollbarWidth.
void oruNoteScrollbarWidth(int width);
// GUI thread: installs the process's one wx services object (later calls keep it).
void oruInstallWxEditorServices();
// GUI thread, before the first editor opens: the product's editor factory; returns the
// previous one.
oruEditorFactory oruSetEditorFactory(oruEditorFactory factory);
