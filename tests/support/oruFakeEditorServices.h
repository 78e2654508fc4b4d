/*
 * Lets code that asks for panels, editors and dialogs run with no real window behind it. Requests
 * are appended to public vectors, and several calls that must return something consult a
 * std::function the test may set beforehand. A null, zero or false answer stands in when that
 * function is empty, except for the scrollbar width. Pointers are stored as given and never
 * dereferenced or freed here, so a test compares them rather than using them as live objects.
 */
#pragma once
// A complete stand-in for the GUI library's editor services: installed for its lifetime
// (the previous services come back afterwards), every entry overridden, so nothing counts as
// missing. Each entry records its call and answers through a replaceable function; an empty
// function gives the headless answer. Calls are recorded in order, from any thread the
// engine uses, without a lock: tests read the records once the engine is quiet.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oruEditorServices.h"

class oruFakeEditorServices : public oruEditorServices {
public:
    // Installing hands back the services it replaced, and the destructor puts those back. Nested
    // fakes must therefore end in reverse order of creation, otherwise a destroyed one would be
    // installed again.
    oruFakeEditorServices() { m_previous = oruInstallEditorServices(this); }
    ~oruFakeEditorServices() override { oruInstallEditorServices(m_previous); }

    // A recognisable stand-in pointer for panel k; the fake never touches a panel.
    static oruModulePanel* fakePanel(int k) { return reinterpret_cast<oruModulePanel*>(static_cast<uintptr_t>(0x1000 * k)); }

    // The type name is copied into a string, so it outlives the caller's buffer; the pointers are
    // only as valid as the objects they name.
    struct PanelRequest {
        std::string typeName;
        wxWindow* parent;
        II_miscCoreAccess* module;
        II_miscNativeAccess* engine;
        int x, y;
    };
    struct CabinetRequest {
        oruGenericGUI* editor;
        wxString path;
        II_miscCoreAccess* module;
    };

    // --- answers (empty: headless) ---
    std::function<oruModulePanel*(const PanelRequest&)> panelFor;
    // Lookups through this function leave no record; a test that wants to count them does so
    // inside the function.
    std::function<oruModulePanel*(oruGenericGUI*)> chainHeaderPanel;
    std::function<int()> screenHeight;
    std::function<int()> scrollbarWidth;
    std::function<bool(wxWindow*, const std::vector<wxString>&)> about;
    std::function<bool(wxWindow*)> tweak;
    std::function<std::unique_ptr<II_fileSelector>(wxWindow*)> fileSelectors;
    std::function<II_oruMidiMapDialog*(wxWindow*, int, const char*, int, int)> midiMapDialogs;

    // --- records ---
    std::vector<PanelRequest> panelRequests;
    // Order is kept within each vector only: whether a panel was reflected before another was
    // destroyed cannot be read from these lists.
    std::vector<oruModulePanel*> reflected, destroyed, enabled, retired;
    std::vector<oruGenericGUI*> moduleRefreshes, listRefills, editorRefreshes, destroyedEditors, idleTurns;
    std::vector<std::pair<II_miscNativeAccess*, wxWindow*>> editorRequests;
    std::vector<CabinetRequest> cabinets;
    struct DocumentRequest {
        oruGenericGUI* editor;
        II_miscCoreAccess* module;
        int category;
    };
    std::vector<DocumentRequest> documented;
    std::function<void(const DocumentRequest&)> onDocument;  // runs at each request

    oruModulePanel* createModulePanel(const char* typeName, wxWindow* parent, II_miscCoreAccess* module,
                                      II_miscNativeAccess* engine, const int position[2]) override
    {
        // A null type name is stored as an empty string, since a std::string cannot be built from
        // null. The position must point to two ints, x then y.
        panelRequests.push_back({typeName ? typeName : "", parent, module, engine, position[0], position[1]});
        // The function receives the record just stored, by reference into the vector. It must not
        // cause another createModulePanel or clear panelRequests while using that reference,
        // because a growing vector moves its elements.
        return panelFor ? panelFor(panelRequests.back()) : nullptr;
    }
    void reflectPanelAsync(oruModulePanel* panel) override { reflected.push_back(panel); }
    void enableDisableControlsAsync(oruModulePanel* panel) override { enabled.push_back(panel); }
    void destroyPanel(oruModulePanel* panel) override { destroyed.push_back(panel); }
    void retirePanel(oruModulePanel* panel) override { retired.push_back(panel); }
    oruGenericGUI* createEditor(II_miscNativeAccess* engine, wxWindow* parent) override
    {
        editorRequests.emplace_back(engine, parent);
        // There is no replaceable answer here: the request is recorded and the caller has to cope
        // with a null editor.
        return nullptr;
    }
    void destroyEditor(oruGenericGUI* editor) override { destroyedEditors.push_back(editor); }
    void refreshEditor(oruGenericGUI* editor) override { editorRefreshes.push_back(editor); }
    oruModulePanel* getChainHeaderPanel(oruGenericGUI* editor) override
    {
        return chainHeaderPanel ? chainHeaderPanel(editor) : nullptr;
    }
    wxWindow* getChainHeaderWindow(oruGenericGUI*) override { return nullptr; }
    void requestModuleRefresh(oruGenericGUI* editor) override { moduleRefreshes.push_back(editor); }
    void noteEditorIdle(oruGenericGUI* editor) override { idleTurns.push_back(editor); }
    void requestCabinet(oruGenericGUI* editor, const wxString& path, II_miscCoreAccess* module) override
    {
        cabinets.push_back({editor, path, module});
    }
    void refreshProgramLists(oruGenericGUI* editor) override { listRefills.push_back(editor); }
    void documentModule(oruGenericGUI* editor, II_miscCoreAccess* module, int category) override
    {
        documented.push_back({editor, module, category});
        // The record is already in the list when the hook runs, so the hook can count the current
        // request too. The reference it gets is valid only until the list grows or is cleared.
        if (onDocument) onDocument(documented.back());
    }
    int getPrimaryScreenHeight() override { return screenHeight ? screenHeight() : 0; }
    int getScrollbarWidth() override { return scrollbarWidth ? scrollbarWidth() : 17; }
    bool presentAbout(wxWindow* parent, const std::vector<wxString>& lines) override
    {
        return about ? about(parent, lines) : false;
    }
    bool presentTweak(wxWindow* parent) override { return tweak ? tweak(parent) : false; }
    std::unique_ptr<II_fileSelector> createFileSelector(wxWindow* parent) override
    {
        // Ownership passes to the caller, so the function has to produce a new selector for each
        // call.
        return fileSelectors ? fileSelectors(parent) : nullptr;
    }
    II_oruMidiMapDialog* createMidiMapDialog(wxWindow* parent, int id, const char* title, int width,
                                             int height) override
    {
        return midiMapDialogs ? midiMapDialogs(parent, id, title, width, height) : nullptr;
    }

private:
    oruEditorServices* m_previous = nullptr;
};
