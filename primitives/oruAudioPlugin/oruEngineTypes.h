#pragma once
// Types shared by the engine interface, the engines, the host wrappers and the modules.
// Only forward declarations for what the editor (GUI library), the bank database and the
// stock parameter catalogue define: engine and module code never includes a wx GUI header.
// wxSize comes from wx/gdicmn.h, which holds inline geometry only and builds without the
// GUI library.
#include <cstdint>
#include <list>
#include <new>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;
class wxCriticalSection;
class oruGenericGUI;       // the main editor
class oruModulePanel;      // base of every module panel
class oruTextFile;         // sectioned text file (options.ini)
class oruPresetManager;    // the process-wide bank database
class II_tweakModuleDialog;     // what a module sees of the tweak dialog (II_tweakModuleDialog.h)
class II_tweakModuleGenfilter;  // what a module sees of the generic filter editor
struct orucStockParameter; // one record of the stock parameter catalogue
class II_miscCoreAccess;
class II_miscNativeAccess;
template <typename T, int n>
class orucModuleCore;

// Edit-gesture callback of the skinned controls: a control reports the start and the end
// of the user's edit, and its motion in between.
class oruControlCallback {
public:
    virtual ~oruControlCallback() = default;
    virtual void OnBeginEdit() = 0;
    virtual void OnEndEdit() = 0;
    virtual void OnMotion() = 0;
};

// What a module is prepared for: every buffer it needs on the audio thread is sized from
// this before the first block, so processing never allocates. The engine hands it to each
// module's prepare; a change of rate or of the largest block re-prepares the chain.
struct orucProcessSpec {
    float sampleRateHz = 44100.0f;  // processing rate (four times the stream rate in the double engine)
    int maxBlockFrames = 1024;      // largest block at the processing rate, frames per channel, >= 1
    int channels = 2;               // channels of the blocks, 1 or 2
};

// One record of the engine's performance table: measured processor time of one module
// type in microseconds per sample frame, -1 when unknown.
struct orucModulePerformance {
    wxString sName;  // module type name
    double fMono;    // cost in channel mode 1
    double fStereo;  // cost in channel mode 2
};

// One entry of an engine's parameter map, a list in insertion order. A pair (module
// index, parameter id) occurs at most once.
struct orucParamMapEntry {
    int32_t iModuleIndex;  // chain index; -1 = the chain header's own parameters
    int32_t iParameterId;  // stock parameter id
    int32_t iMidiStatus;   // MIDI status type, -1 = none
    int32_t iMidiData;     // MIDI data byte A, -1 = any
};
typedef std::list<orucParamMapEntry> orucParamMap;
// A map entry as the entry accessors of the engine interface take it: its position in
// the list.
typedef orucParamMap::iterator orucParamMapIterator;

// One category of the module chooser.
struct orucModuleCategory {
    int32_t iID;     // category id, 0 to 6
    wxString sName;  // caption of the category's button
    int32_t iImage;  // picture number of the button
};

// One registered module type. An allocator takes the engine that will own the module
// (the module's host) and returns a new module, or null when out of memory; the caller
// owns it.
struct MODULE_CORE_INFO {
    typedef orucModuleCore<float, 0>* (*CreateFloat)(II_miscNativeAccess* host);
    typedef orucModuleCore<double, 1>* (*CreateDouble)(II_miscNativeAccess* host);

    MODULE_CORE_INFO(const wxString& name, int32_t category, CreateFloat createFloat, CreateDouble createDouble)
        : sName(name), iCategory(category), pCreateFloat(createFloat), pCreateDouble(createDouble), bAvailable(true)
    {
    }

    wxString sName;             // type name, compared exactly
    int32_t iCategory;          // category id the chooser lists it under
    CreateFloat pCreateFloat;   // single-precision allocator
    CreateDouble pCreateDouble; // double-precision allocator
    bool bAvailable;            // true when registered; the chooser offers only these
};

// The allocator of module class template M in one precision: a new module or null when
// the memory cannot be had, for the object itself or for what its constructor allocates
// (tables, buffers, transforms).
template <template <typename, int> class M, typename T, int n>
orucModuleCore<T, n>* oruAllocateModule(II_miscNativeAccess* host)
{
    try {
        return new (std::nothrow) M<T, n>(host);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// The allocator pair of a module class template, single precision first.
#define THE_MODULE_ALLOCATORS(moduleClass) &oruAllocateModule<moduleClass, float, 0>, &oruAllocateModule<moduleClass, double, 1>
// Inside a `<type>_register(std::vector<MODULE_CORE_INFO>& cores)` function: appends the
// record of one module type to `cores`.
#define REGISTER_CORE(typeName, moduleClass, category) \
    cores.push_back(MODULE_CORE_INFO(typeName, category, THE_MODULE_ALLOCATORS(moduleClass)))

// Chain roles a module answers through getChainRole.
enum : int {
    ORUC_CHAIN_INLINE = 0,   // ordinary in-line module
    ORUC_CHAIN_OPEN_A = 1,   // opens parallel path A (utl_splitter_a)
    ORUC_CHAIN_OPEN_B = 2,   // opens parallel path B (utl_splitter_b)
    ORUC_CHAIN_MERGE = 3,    // merge point of paths A and B
};

// Value of a switch word that is on, in preset headers and settings records.
inline constexpr int32_t ORUC_SWITCH_ON = 2006;
