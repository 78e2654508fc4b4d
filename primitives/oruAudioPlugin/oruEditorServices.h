#pragma once
// The editor services: everything the engine, the modules and the bank store need of the
// editor (the GUI library), behind one interface without a GUI header. The GUI library
// derives from this class, overrides every entry and installs its object once at start-up
// (oruInstallEditorServices). Without an installed object the process runs headless: no
// panel or dialog exists, posts are dropped and the queries give their headless answers.
//
// An installed implementation that leaves an entry to this base class is missing it: the
// first call of that entry logs a bug ("Editor service <entry> is missing"), once per entry
// and object, and the entry then answers as headless. The headless object logs nothing.
//
// Threads: as each entry says. Installing is any thread, before the first editor opens; the
// installed object must outlive every engine.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

class wxWindow;
class oruGenericGUI;
class oruModulePanel;
class II_miscCoreAccess;
class II_miscNativeAccess;
class II_oruMidiMapDialog;

// One modal file dialog, confined to a root folder.
class II_fileSelector {
public:
    virtual ~II_fileSelector() = default;
    // Save mode: an existing file is only taken after "Overwrite file?" was answered Yes.
    virtual void setupSave(const wxString& rootDirectory, const wxString& startDirectory,
                           const wxArrayString& extensions, const wxString& title) = 0;
    // Open mode: only an existing file is accepted.
    virtual void setupOpen(const wxString& rootDirectory, const wxString& startDirectory,
                           const wxArrayString& extensions, const wxString& title) = 0;
    // Shows the dialog until the user accepts or cancels.
    virtual void runModal() = 0;
    // The chosen full path; empty when the user cancelled.
    virtual wxString getSelectedPath() const = 0;
    // Before the set-up: the extension (with or without its dot) added to a chosen name that
    // lacks it, before the file's existence is checked, so the overwrite question is asked
    // about the file that is really written. Empty: none.
    virtual void setDefaultExtension(const wxString& extension) { (void)extension; }
    // Before the set-up: the list shows the first extension as two spaces and restores it on
    // acceptance (module parameter files).
    virtual void setHideExtension(bool hide) { (void)hide; }
};

class oruEditorServices {
public:
    oruEditorServices() = default;
    virtual ~oruEditorServices() = default;
    oruEditorServices(const oruEditorServices&) = delete;
    oruEditorServices& operator=(const oruEditorServices&) = delete;

    // --- Module panels ---
    // GUI thread, chain lock NOT held: a new panel of the module's panel class, found by the
    // module's type name in the GUI library's panel list (one line per panel type), built
    // with (parent, module, engine, position); both splitter types get the splitter panel, the
    // path-B half for utl_splitter_b. Null when the type has no panel. Headless: null.
    virtual oruModulePanel* createModulePanel(const char* typeName, wxWindow* parent, II_miscCoreAccess* module,
                                              II_miscNativeAccess* engine, const int position[2]);
    // Any thread (the audio thread included): posts IDS_ASYNC_REFLECT_GUI to the panel so the
    // GUI thread later shows its module's state; never touches the window here. A null panel
    // is ignored. Headless: nothing.
    virtual void reflectPanelAsync(oruModulePanel* panel);
    // Any thread: posts to the panel that it enables its controls when its module is active
    // and disables them otherwise. Headless: nothing.
    virtual void enableDisableControlsAsync(oruModulePanel* panel);
    // GUI thread: destroys the panel's window. Headless: nothing.
    virtual void destroyPanel(oruModulePanel* panel);
    // Any thread but the GUI thread, under the engine's chain lock, before the engine deletes
    // the panel's module: the panel forgets its module at once (no timer or click reaches the
    // module any more) and is hidden on the GUI thread, and the editor that owns the panel
    // takes it over: the editor destroys it on the GUI thread at the next turn of that
    // thread's queue, or with itself when it is closed first; exactly once either way. The
    // caller forgets the panel. Headless: nothing.
    virtual void retirePanel(oruModulePanel* panel);

    // --- The editor ---
    // GUI thread, under the engine's chain lock: the product's editor for `engine` inside
    // `parent`, already initialised (window, scroll bar, first panel stack). Headless: null.
    virtual oruGenericGUI* createEditor(II_miscNativeAccess* engine, wxWindow* parent);
    // GUI thread: destroys `editor`'s window and everything in it. Headless: nothing.
    virtual void destroyEditor(oruGenericGUI* editor);
    // GUI thread: the editor's repaint request. Headless: nothing.
    virtual void refreshEditor(oruGenericGUI* editor);
    // Any thread, under the engine's chain lock: the chain header panel that `editor` owns,
    // and the same as a window for hosts that embed it. Headless: null.
    virtual oruModulePanel* getChainHeaderPanel(oruGenericGUI* editor);
    virtual wxWindow* getChainHeaderWindow(oruGenericGUI* editor);
    // Any thread: freezes `editor` and posts "IDS_ASYNC_REFRESH_MODULES" to it, so the panel
    // stack is rebuilt later on the GUI thread. Headless: nothing.
    virtual void requestModuleRefresh(oruGenericGUI* editor);
    // GUI thread: the host idles `editor` (once per effEditIdle, or the standalone's idle
    // timer): a rebuild that waited for this turn starts. Headless: nothing.
    virtual void noteEditorIdle(oruGenericGUI* editor);
    // Any thread, as an engine is made (before its editor can open): starts what the first
    // opening of an editor in the process needs made once (decoding the skin's pictures on
    // threads of their own, the glyph atlases), so that a host opening the editor at once
    // after loading the plug-in finds it under way. Returns without waiting for that work. Off
    // the GUI thread it does nothing (the opening starts it then). Headless: nothing. An
    // implementation may leave it out: the opening itself starts the same work.
    virtual void prepareEditor() {}
    // Any thread: posts "IDS_LOAD_DEFAULT_CABINET" with the cabinet path and the requesting
    // module to `editor`. Headless: nothing.
    virtual void requestCabinet(oruGenericGUI* editor, const wxString& path, II_miscCoreAccess* module);
    // GUI thread: refills the chain header's program and bank lists of `editor`. Headless:
    // nothing.
    virtual void refreshProgramLists(oruGenericGUI* editor);
    // GUI thread, chain lock NOT held (the module benchmark, with `module` alone in the
    // chain): rebuilds `editor`'s panel stack at once, then has the module's panel (when it
    // has one) write the module's documentation under catalogue category `category`, with
    // user input blocked while it lets pending events run. Headless: nothing.
    virtual void documentModule(oruGenericGUI* editor, II_miscCoreAccess* module, int category);

    // --- The screen ---
    // Any thread: height of the primary screen in pixels. Headless: 0 (unknown).
    virtual int getPrimaryScreenHeight();
    // Any thread: width in pixels of the system's vertical scroll bar. Headless: 17.
    virtual int getScrollbarWidth();

    // --- Dialogs (GUI thread, modal) ---
    // Shows the about window (the splash window with these lines, closing itself after 60 s);
    // false when none can be shown (headless), and the caller logs the lines instead.
    virtual bool presentAbout(wxWindow* parent, const std::vector<wxString>& lines);
    // Shows the tweak dialog of the module behind `parent` (a module panel) modally: window
    // id 10010, caption "Module Tweak GUI", 400 x 300; returns once the user closed it. False
    // when there is no tweak dialog (headless).
    virtual bool presentTweak(wxWindow* parent);
    // The file selector of one operation with `parent` (the engine's editor, or null). Null
    // when none can be shown (headless): the operation behaves as if the user cancelled.
    virtual std::unique_ptr<II_fileSelector> createFileSelector(wxWindow* parent);
    // The MIDI map dialog (not shown) with the given parent, window id, title and size. Null
    // headless.
    virtual II_oruMidiMapDialog* createMidiMapDialog(wxWindow* parent, int id, const char* title, int width,
                                                     int height);

protected:
    // For the headless object only: its entries are complete, nothing is missing.
    struct Headless {};
    explicit oruEditorServices(Headless) : m_bHeadless(true) {}

private:
    // The entries, for the once-per-entry bug report.
    enum class Entry : unsigned {
        createModulePanel, reflectPanelAsync, enableDisableControlsAsync, destroyPanel,
        getChainHeaderPanel, getChainHeaderWindow, requestModuleRefresh, requestCabinet, refreshProgramLists,
        getPrimaryScreenHeight, getScrollbarWidth, presentAbout, presentTweak, createFileSelector,
        createMidiMapDialog, retirePanel, createEditor, destroyEditor, refreshEditor, documentModule, noteEditorIdle,
    };
    // Logs the entry as missing the first time it is called on this object.
    void reportMissing(Entry entry, const char* name);

    const bool m_bHeadless = false;            // the built-in headless object
    std::atomic<uint32_t> m_reportedMissing{0}; // one bit per Entry already reported
};

// Any thread: installs `services` (null: headless) and returns the previous one (null when
// headless); the caller keeps ownership.
oruEditorServices* oruInstallEditorServices(oruEditorServices* services);
// Any thread: the installed services, or the headless ones. Never null.
oruEditorServices& oruServices();
