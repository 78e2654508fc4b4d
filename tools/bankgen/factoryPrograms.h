#pragma once
// The programs of the factory bank, as module chains with the settings that differ from each
// module's defaults. Fixed values: the bank built from them is the same on every build.
#include <vector>

// One setting of a module, by its stock parameter id.
struct oruFactorySetting {
    enum class Kind { Float, Int, Bool, Text };
    int id;            // stock parameter id the module owns
    Kind kind;
    float value;       // Float, Int: the value in the parameter's range; Bool: non-zero is on
    const char* text;  // Text only (a cabinet's impulse, relative to the impulse folder)
};

struct oruFactoryModule {
    const char* type;                        // registered module type name
    std::vector<oruFactorySetting> settings; // applied in this order after insertion
};

struct oruFactoryProgram {
    const char* name;                        // at most 24 characters (hosts show that many)
    std::vector<oruFactoryModule> chain;     // in processing order
};

// The bank's name and its programs, slot 0 first.
extern const char* const kFactoryBankName;
const std::vector<oruFactoryProgram>& oruFactoryPrograms();
