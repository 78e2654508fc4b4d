#pragma once
// Types shared by the engine interface, the engines, the host wrappers and the modules.
// Only forward declarations for what wxWidgets, the editor (GUI library), the bank database
// and the stock parameter catalogue define: a module header includes no wx header at all
// (the build compiles every module header without wx's include path). The records that hold
// a wxString by value, and so need its definition, are in oruModuleRegistry.h, which the
// engine side and the modules' .cpp files include.
#include <cstdint>
#include <list>
#include <new>
#include <vector>

// wx's own forward declarations (WXDLLIMPEXP_FWD_BASE / _CORE from wx/dlimpexp.h) expand to
// nothing with g++, so these are the same declarations. wx/dlimpexp.h itself is not included:
// read before wx/setup.h it fixes wx's export macros without their visibility attribute for
// the rest of the translation unit.
class wxString;
class wxSize;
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
struct MODULE_CORE_INFO;  // one registered module type (oruModuleRegistry.h)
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

// Where an editor control's value went (setModuleValueFromEditor): nowhere (the module is not
// in the chain, or the type is not a switch or a whole number), to the module at once (no
// stream runs), or into the ring for the audio thread's next block (a read-back before that
// still shows the value before).
enum class oruEditorValueRoad : int { Refused = 0, Set = 1, Waits = 2 };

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

// Value of a switch word that is on, in preset headers and settings records.
inline constexpr int32_t ORUC_SWITCH_ON = 2006;
