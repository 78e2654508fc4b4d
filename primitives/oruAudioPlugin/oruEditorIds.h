#pragma once
// The window ids of the editor's requests and commands: the XRC ids of their resource names,
// looked up once. The GUI library's id table is not thread-safe, so every id that another
// thread posts with is taken here, and prepare() looks them all up on the GUI thread before
// the first editor exists. After that any thread may read them.
#include <wx/xrc/xmlres.h>

namespace oruEditorIds {

#define ORU_EDITOR_ID(function, name)         \
    inline int function()                     \
    {                                         \
        static const int id = XRCID(name);    \
        return id;                            \
    }
ORU_EDITOR_ID(deleteModuleByCore, "IDS_DELETE_MODULE_BY_MODULECORE")
ORU_EDITOR_ID(replaceModuleByCore, "IDS_REPLACE_MODULE_BY_MODULECORE_WITH_ID")
ORU_EDITOR_ID(insertModuleAfterByCore, "IDS_INSERT_MODULE_AFTER_BY_MODULECORE_WITH_ID")
ORU_EDITOR_ID(insertModuleBeforeByCore, "IDS_INSERT_MODULE_BEFORE_BY_MODULECORE_WITH_ID")
ORU_EDITOR_ID(asyncRefreshModules, "IDS_ASYNC_REFRESH_MODULES")
ORU_EDITOR_ID(loadDefaultCabinet, "IDS_LOAD_DEFAULT_CABINET")
ORU_EDITOR_ID(asyncReflectGUI, "IDS_ASYNC_REFLECT_GUI")
ORU_EDITOR_ID(asyncEnableControls, "IDS_ASYNC_ENABLE_CONTROLS")
ORU_EDITOR_ID(insertModuleLast, "IDS_INSERT_MODULE_LAST")
ORU_EDITOR_ID(enableModule, "IDS_ENABLE_MODULE")
ORU_EDITOR_ID(tweak, "IDS_TWEAK")
ORU_EDITOR_ID(monoStereo, "IDS_BUTTON_MONO_STEREO")
ORU_EDITOR_ID(normalizeInput, "IDS_NORMALIZE_INPUT")
ORU_EDITOR_ID(loadPreset, "IDS_LOAD_PRESET")
ORU_EDITOR_ID(savePreset, "IDS_SAVE_PRESET")
ORU_EDITOR_ID(debugToggle, "IDS_DEBUG_TOGGLE")
ORU_EDITOR_ID(buttonGroupPlaceholder, "IDS_BUTTON_GROUP_PLACEHOLDER")
#undef ORU_EDITOR_ID

// GUI thread, before any other thread may post: looks every id up.
inline void prepare()
{
    deleteModuleByCore();
    replaceModuleByCore();
    insertModuleAfterByCore();
    insertModuleBeforeByCore();
    asyncRefreshModules();
    loadDefaultCabinet();
    asyncReflectGUI();
    asyncEnableControls();
}

}  // namespace oruEditorIds
