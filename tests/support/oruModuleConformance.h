#pragma once
// The module conformance suite: what every module type owes the engine, checked on one
// module created by its type name in both precisions. A module's test program names its type
// in one line and links ostrana_conformance (the cases are compiled once, there) and
// ostrana_alloccounter:
//
//   ORU_MODULE_CONFORMANCE(FxGr8, "fx_gr8", fx_gr8_register, 0.0);
//
// (a prefix for the test names, the type name, the registration function that appends the
// type's record, and the noise floor that silence in may give out: 0 for exact silence).
//
// The cases: streams of 44.1 to 192 kHz (the double-precision engine runs modules at four
// times that), blocks of 1, 7, 64 and the largest block; any split of a signal into blocks
// gives the same output; process allocates nothing; silence in gives silence (or the floor)
// out; NaN, infinite and huge input leave no NaN behind once the module is prepared again;
// through the engine's block entry, one NaN or infinity or a block of NaN leaves the blocks
// after it finite; a module whose state went non-finite is cleared by the engine and sounds
// again; every stored word set to a hostile value still plays finite samples; the
// preset round-trips; short, long and garbage presets fall back to defaults or at least to
// finite output; every float parameter the module reads back sets back the same,
// with the longest time a setter held the chain lock recorded as the test property
// "max_setter_lock_us".
#include <vector>

struct MODULE_CORE_INFO;

// The module type a program checks: its type name, the registration function that appends
// the type's record, and the noise floor that silence in may give out (0 for exact silence).
struct oruConformanceSubject {
    const char* typeName;
    void (*registerType)(std::vector<MODULE_CORE_INFO>& cores);
    double noiseFloor;
};

// Registers the suite's cases for the subject in both precisions, as
// "<prefix>/oruModuleConformance/0.<case>" (float) and ".../1.<case>" (double), as cases of
// `file` (the source that names the type: a program of several test files runs them with that one).
bool oruRegisterModuleConformance(const char* prefix, const oruConformanceSubject& subject, const char* file);

// Names a module type to the suite (see the top of this file).
#define ORU_MODULE_CONFORMANCE(prefix, typeNameText, registration, floor) \
    static const bool prefix##ConformanceRegistered =                  \
        oruRegisterModuleConformance(#prefix, oruConformanceSubject{typeNameText, registration, floor}, __FILE__)
