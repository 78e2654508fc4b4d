#pragma once
// What a module panel's mouse and module menu decide, without windows: where a panel may be
// grabbed, when a drag deletes, where a dropped module lands in the chain, and the type list
// and first category the module chooser gets. The module panel (oruModulePanelMouse.cpp)
// asks these; tests check them against the engine directly.
//
// Geometry: panels are 750 pixels wide; the grab margins are x < 32 and x > 718 (panel
// coordinates); a drag deletes when the pointer is more than 10 pixels beyond either side.
// GUI thread (the engine calls take the chain lock themselves).
#include <vector>

#include "II_miscNativeAccess.h"
#include "oruStockIds.h"

inline constexpr int kOruGrabLeft = 32;      // x below this grabs
inline constexpr int kOruGrabRight = 718;    // x above this grabs
inline constexpr int kOruDeleteDistance = 10; // pixels beyond a side that still keep the module

// A press at panel x starts a drag (only on a module whose chain role is 0).
inline bool oruIsGrabMargin(int x) { return x < kOruGrabLeft || x > kOruGrabRight; }
// The pointer at panel x, on a panel `width` wide, asks to delete the dragged module.
inline bool oruIsDeleteDistance(int x, int width) { return x < -kOruDeleteDistance || x > width + kOruDeleteDistance; }

// What the pointer was released over.
struct oruDropTarget {
    enum class Kind { Module, Filler, Header };
    Kind kind;      // a module's panel, a filler panel, or another panel without a module (the chain header)
    int index = -1; // Module: the target module's chain index
    int role = oruCode(oruChainRole::Inline);  // Module: its chain role
};

// The chain index the dragged module at `from` moves to when dropped on `target`: in front of
// the target when moved up, behind it when moved down, just behind a splitter when moved up
// onto one; the last index on a filler, 0 on the header.
int oruDropIndex(int from, const oruDropTarget& target, int moduleCount);

// The registry as the chooser lists it: a copy of the engine's list in which, once the chain
// holds a splitter, the "utl_splitter_merge" entry is not offered.
std::vector<MODULE_CORE_INFO> oruChooserModules(II_miscNativeAccess& engine);

// The chooser's first category: the module's own (its registry category, -1 when it has
// none) when `atThisModule` and there is a module, else 4 ("Amps").
int oruChooserInitialCategory(II_miscNativeAccess& engine, const char* typeName, bool atThisModule);
