#pragma once
// What the program store needs of the engine's other collaborators, each as the narrow view
// it uses: making a chunk's modules and letting go of the panels of those that leave (the
// chain editor), the parameter map and the catalogue (the automation and MIDI map) and the current bank slot
// (the bank store). Each collaborator implements its view; the engine hands the three to the
// store at construction, so that the store calls them directly, and the store's tests fake
// them. Nobody deletes a collaborator through its view.
#include <vector>

#include "oruEngineTypes.h"

template <typename T, int n>
class orucModuleCore;
struct orucStockParameter;

// The chain editor as the program store sees it.
template <typename T, int n>
class orucModuleMaking {
public:
    // Loading thread, no lock needed: a module of the registered type `typeName` (a chunk's
    // 32-byte field, up to its first zero), not in the chain; null for none.
    virtual orucModuleCore<T, n>* createNewModule(const char* typeName) = 0;
    // Chain lock held: lets go of the panel of a module leaving the chain; true when the
    // caller deletes the module, false when the GUI thread or a dialog does.
    virtual bool releaseModulePanel(orucModuleCore<T, n>* module) = 0;

protected:
    ~orucModuleMaking() = default;
};

// The parameter map as the program store sees it.
template <typename T, int n>
class orucProgramMapView {
public:
    // Chain lock held: the live parameter map.
    virtual orucParamMap& paramMap() = 0;
    // Chain lock held or `chain` aside: reports the entries of `map` that no longer fit
    // `chain` and adds its missing mappable parameters; records every one of them afresh.
    virtual void verifyParamMap(orucParamMap& map, std::vector<orucModuleCore<T, n>*>& chain) = 0;
    virtual void recordParamMap(orucParamMap& map, std::vector<orucModuleCore<T, n>*>& chain) = 0;
    // Chain lock held, any thread (the audio thread too), allocation-free: the live map and
    // `map` change places, with the chain it was verified for when `verified`.
    virtual void exchangeMap(orucParamMap& map, std::vector<orucModuleCore<T, n>*>& verifiedModules,
                             bool verified) = 0;
    // Takes the chain lock to read: the live map checked against the chain (after a load
    // that brought no map of its own).
    virtual void verifyLiveMap() = 0;
    // Any thread: the catalogue record of a stock id (a chain level's range).
    virtual const orucStockParameter& stockParameter(int id) const = 0;

protected:
    ~orucProgramMapView() = default;
};

// The bank store as the program store sees it.
class oruBankSlotView {
public:
    // Any thread: no slot is current any more (a program came in from outside the banks).
    virtual void dropCurrentProgram() = 0;

protected:
    ~oruBankSlotView() = default;
};
