#pragma once
// What the product hands the engine library: how to create its engine and its stock
// parameter catalogue. The engine library never calls up into the product; the plug-in's
// and the standalone's entry code install the product's edition once, before the first
// wrapper selects its engine (tests install it the same way).
#include <cstdint>

class II_miscNativeAccess;
class oruFormatWrapper;
struct orucStockParameterDefinition;

struct oruEdition {
    // Creates the edition engine of the given precision with `host` as its host wrapper.
    II_miscNativeAccess* (*createEngine)(bool doublePrecision, oruFormatWrapper* host);
    // The catalogue's rows; `count` receives their number.
    const orucStockParameterDefinition* (*stockParameters)(int* count);
    // The automatable stock ids in host-index order; `count` receives their number.
    const int32_t* (*automatableParameters)(int* count);
};

// Any thread: installs `edition` (null: none; not owned, it must outlive every engine) and
// returns the previous one.
const oruEdition* oruInstallEdition(const oruEdition* edition);
// Any thread: the installed edition, or null.
const oruEdition* oruGetEdition();
