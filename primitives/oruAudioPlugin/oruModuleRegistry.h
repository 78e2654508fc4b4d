#pragma once
// The records of the engine's module type registry and of what it tells about the types:
// one registered module type, one category of the module chooser, one measured cost. They
// hold wxStrings by value, so this header includes wx/string.h; module headers include
// oruEngineTypes.h instead, which only declares MODULE_CORE_INFO, and a module's .cpp
// includes this one for REGISTER_CORE.
#include <cstdint>

#include <wx/string.h>

#include "oruEngineTypes.h"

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

// One category of the module chooser.
struct orucModuleCategory {
    int32_t iID;     // category id, 0 to 6
    wxString sName;  // caption of the category's button
    int32_t iImage;  // picture number of the button
};

// One record of the engine's performance table: measured processor time of one module
// type in microseconds per sample frame, -1 when unknown.
struct orucModulePerformance {
    wxString sName;  // module type name
    double fMono;    // cost in channel mode 1
    double fStereo;  // cost in channel mode 2
};

// Inside a `<type>_register(std::vector<MODULE_CORE_INFO>& cores)` function: appends the
// record of one module type to `cores`.
#define REGISTER_CORE(typeName, moduleClass, category) \
    cores.push_back(MODULE_CORE_INFO(typeName, category, THE_MODULE_ALLOCATORS(moduleClass)))
