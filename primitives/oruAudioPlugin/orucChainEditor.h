#pragma once
// The engine's chain editor: what the module chain is made of and how it changes. It holds
// the module type registry and the chooser's categories, makes modules of a registered type
// (learning once, outside the chain lock, which stock ids each answers, by the parameter
// map's own test, orucAutomationMap::holdsParameter), and makes the chain edits: insert (a
// merge module brings its two splitters in front of it), move, delete and replace (a member
// of a splitter set takes the whole set), with the modules' leaving (panel let go under the
// lock, tear-down after it). It also holds the performance table read from
// performance.ini, the module benchmark that writes it, and the chain's CPU estimate from it.
//
// The engine (orucGenericNative) owns the chain (orucChain) and hands in its editing view, the
// parameter map's view for the renumbering an edit makes and the check after it
// (orucEditMapView) and the stream's clock for the process spec; the editor owns the registry,
// the categories, the costs and the modules it took out of the chain and has not deleted yet.
// What it needs of the rest of the engine (the modules' owner, the open editor window and the
// options) it asks through its Hooks.
//
// Threads and locking: an edit holds the chain lock only for the exchange itself. A new
// module is made, prepared (marked aside) and set up by its caller before the lock is taken; a
// removed one is unprepared and deleted after it is let go. So the audio thread, which takes
// the same lock for each block, never waits behind a constructor, an impulse read or a
// destructor. Edits run on the GUI thread or a host's thread; the lookups on any thread but
// the audio thread. Nothing here runs on the audio thread.
#include <functional>
#include <vector>

#include <wx/string.h>

#include "oruChainLock.h"
#include "orucChain.h"
#include "oruModuleRegistry.h"
#include "orucModuleCore.h"
#include "orucProgramPeers.h"

class oruTextFile;

template <typename T, int n>
class orucChainEditor final : public orucModuleMaking<T, n>, public orucCostEstimate {
public:
    typedef orucModuleCore<T, n> Module;

    // What the editor asks of the engine around it.
    struct Hooks {
        virtual ~Hooks() = default;
        // Any thread: the engine that owns the modules, handed to the factories and the splitters as their host.
        virtual II_miscNativeAccess* owner() = 0;
        // Any thread: the open editor rebuilds its module stack later, on the GUI thread; nothing without one.
        virtual void requestEditorRefresh() = 0;
        // Any thread, takes the chain lock: asks the open editor for cabinet `path` for `module`; none: nothing.
        virtual void requestCabinet(const wxString& path, II_miscCoreAccess* module) = 0;
        // GUI thread, chain lock free: the open editor shows and pictures `module` of `category`; none: nothing.
        virtual void documentModule(II_miscCoreAccess* module, int category) = 0;
        // Any thread: whether an editor is open.
        virtual bool hasEditor() = 0;
        // Any thread, reads options.ini: the option "auto select cabs".
        virtual bool autoSelectCabinets() = 0;
        // Any thread: whether the calling thread is the GUI thread.
        virtual bool onGuiThread() = 0;
        // Any thread: the module benchmark's wall clock, milliseconds.
        virtual int64_t benchmarkNowMs() = 0;
    };

    // The editor of `chain`, which is read and changed under its lock only; `map` renumbers
    // and checks the parameter map after an edit, `stream` answers the spec (the processing rate and the
    // largest block) modules are prepared for. The chain, `map`, `stream` and `hooks` outlive it.
    orucChainEditor(orucChainEditing<T, n> chain, orucEditMapView& map, const oruStreamClock& stream, Hooks& hooks);
    orucChainEditor(const orucChainEditor&) = delete;
    orucChainEditor& operator=(const orucChainEditor&) = delete;

    // --- Registry (filled once by the product's loaders before any other thread knows the
    // engine; read afterwards on any thread but the audio thread) ---
    std::vector<MODULE_CORE_INFO>& moduleCores() { return m_moduleCores; }
    std::vector<orucModuleCategory>& categories() { return m_categories; }
    // The category of the registered type named exactly `typeName`, -1 when none is.
    int getModuleCoreCategory(const wxString& typeName) const;
    // The registry index of the type named exactly `typeName` (UTF-8), -1 when none is or null.
    int getModuleCoreIndex(const char* typeName) const;
    // Blanks the entry of `typeName` in place (every other index stays valid) and logs it once.
    void deleteModuleFromStock(const char* typeName);
    // Takes the chain lock: the first module of the chain of type `typeName`, null when none.
    II_miscCoreAccess* findModuleByTypeName(const char* typeName);

    // --- Module creation (any thread; allocates outside the chain lock) ---
    // A module of registry entry `coreIndex`, not yet in the chain, its held ids learnt; null
    // for an index outside the registry, a blanked entry or a failed allocation (logged).
    // `autoCabinet` lets an amplifier ask the open editor for its default cabinet.
    Module* createNewModule(int coreIndex, bool autoCabinet);
    // The module of the type named by a chunk's 32-byte type field (read up to its first zero);
    // null when no registered type of this precision has exactly that name.
    Module* createNewModule(const char* typeName) override;

    // --- Chain edits (GUI or host thread, never the audio thread) ---
    // Takes the chain lock: the index of `module` in the chain, -1 when absent, -2 for null.
    int findModuleIndex(II_miscCoreAccess* module);
    // Takes the chain lock: true (and a log row) when the chain holds the most modules it takes.
    bool chainIsFull();
    // Puts `module` (null: nothing) in at `position` (clamped to the chain), prepared before the
    // lock is taken and again under it when the rate or largest block changed meanwhile; a merge
    // module brings utl_splitter_a and utl_splitter_b in front of it. Requests the editor's
    // refresh and verifies the map. May be called with the chain lock held.
    void insertModuleAt(Module* module, int position);
    // The edits of the engine interface. An insertion next to a module no longer in the chain,
    // or into a full chain, makes nothing; a module made for a place that went away meanwhile
    // is let go aside. `setUp` runs on the new module while it is still aside.
    void insertModuleLast(int coreIndex);
    void insertModuleAfter(II_miscCoreAccess* module, int coreIndex,
                           const std::function<void(II_miscCoreAccess&)>& setUp);
    void insertModuleBefore(II_miscCoreAccess* module, int coreIndex);
    // Takes the chain lock: false for -1 or an index outside the chain, true otherwise.
    bool moveModule(int from, int to);
    void deleteModule(II_miscCoreAccess* module);
    void replaceModule(II_miscCoreAccess* module, int coreIndex);
    // Takes the chain lock: removes the module at `index` (a member of a splitter set takes
    // the whole set with it) and sets `index` to where a replacement belongs, counted among
    // the modules that stay. The removed modules wait for deleteRetiredModules.
    void removeModuleAt(int& index);
    // Empties the chain (first module first) and the parameter map; the modules are deleted
    // after the lock is let go. Any thread but the audio thread.
    void deleteCurrentModules();
    // Chain lock held: lets go of a module's panel as it leaves the chain (closed on the GUI
    // thread, retired to its editor from another thread). False when the GUI thread is
    // building the panel right now or a dialog pins the module: the module is then orphaned
    // and that thread (or the last unpin) deletes it; true when the caller unprepares and
    // deletes it.
    bool releaseModulePanel(Module* module) override;

    // --- Performance table and module benchmark ---
    // postCtor, after the registry: reads performance.ini in the data root, one record per
    // registered type (none when the file cannot be read).
    void loadPerformanceTable();
    // Read on any thread once postCtor is done; the kit fills it in place.
    std::vector<orucModulePerformance>& moduleCosts() { return m_moduleCosts; }
    // Any thread: the type's cost from the table, microseconds per frame; false when the type
    // is not in the table or that cost is unknown.
    bool findModuleCost(const char* typeName, bool mono, double* cost) const;
    // The chain's estimated CPU load at the process spec's rate, percent of one processor;
    // false when a module's cost is unknown. Takes the chain lock to read the chain's types only.
    bool estimateCpuLoad(float* percent) override;
    // GUI thread, only with an editor open: measures every registered type alone in the chain
    // and writes performance.ini; the chain is empty afterwards.
    void benchmarkModules();
    // Chain lock held: times 100 blocks of 1024 frames through `module` in mono and in stereo;
    // result[1] and result[2] get microseconds per sample frame.
    void measureModule(Module& module, const char* typeName, double result[3]);

private:
    // Chain lock held: moves the module at `index` out of the chain, its panel let go; it waits
    // among the retired modules.
    void destroyModuleAt(int index);
    // After the edit's lock is let go: unprepares and deletes the retired modules.
    void deleteRetiredModules();
    // insertModuleAfter (`after`) and insertModuleBefore: a module of `coreIndex` made, set up
    // by `setUp` (may be empty) and prepared aside, put in next to `module` if it still stands.
    void insertNextTo(II_miscCoreAccess* module, int coreIndex, bool after,
                      const std::function<void(II_miscCoreAccess&)>& setUp);
    // The benchmark of registry entry `coreIndex`: documented and measured alone in the chain,
    // its costs written to `file` when `open`; false when nothing was measured. `stereo` gets
    // the stereo cost.
    bool benchmarkCore(int coreIndex, oruTextFile& file, bool open, double* stereo);

    orucChainEditing<T, n> m_chain;                  // the engine's chain
    orucEditMapView& m_map;                          // the engine's parameter map
    const oruStreamClock& m_stream;                  // the engine's stream: the spec
    Hooks& m_hooks;                                  // the rest of the engine
    std::vector<MODULE_CORE_INFO> m_moduleCores;     // module type registry, in registration order
    std::vector<orucModuleCategory> m_categories;    // chooser categories, in their order
    std::vector<orucModulePerformance> m_moduleCosts; // measured cost per registered type
    std::vector<Module*> m_retiredModules;           // chain lock: taken out, not yet deleted
};

extern template class orucChainEditor<float, 0>;
extern template class orucChainEditor<double, 1>;
