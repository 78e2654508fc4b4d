#pragma once
// The frame table of the effect and tool modules: what each of them owes the chain host
// beyond the conformance suite, checked on one module in both precisions. A module's test
// program (linking ostrana_conformance and ostrana_testedition) describes its row and names
// it in one line (the cases are compiled once, in that library):
//
//   static oruEffectFrameRow fxGr8Row() { return {"fx_gr8", 1, 416, 2, {{0, 20}, ...},
//                                                 {12, 16}, {11, 12, 15, 16}, 12, 4}; }
//   ORU_EFFECT_FRAME(FxGr8, fxGr8Row, fx_gr8_register);
//
// The cases: type name, category, block size and default channel mode; the place in the
// product's registration order; ids the module does not handle answer 0 and leave the
// caller's value and the block alone; a reset over a block of 0xAB bytes brings back the
// named defaults and keeps what the reader kept of the 0xAB bytes everywhere else; a stored
// NaN is replaced on the way in and the block holds what the getter reads; the two
// precisions read back the same values from the same block; a block longer than the
// module's copies only the module's size, a shorter one only its own bytes; OnPrepare is
// traced under "<type><float, 0>::OnPrepare" or "<type><double, 1>::OnPrepare".
#include <utility>
#include <vector>

struct MODULE_CORE_INFO;

// One row of the frame table.
struct oruEffectFrameRow {
    const char* typeName;
    int category;
    int blockSize;                                // bytes
    int channelMode;                              // getDefaultChannelMode
    std::vector<std::pair<int, int>> namedFields; // byte ranges {offset, length} the defaults write
    std::vector<int> setIds;                      // ids a setter accepts (answers 1)
    std::vector<int> getIds;                      // ids a getter answers
    int storedFloatId;                            // an id that reads a stored float back; -1 none
    int storedFloatOffset;                        // that float's byte offset in the block
    std::vector<int> quietIds = {};               // ids handled but answered 0 (skipped as unknown)
};

// The module type a program checks: its row and its registration function.
struct oruEffectFrameSubject {
    oruEffectFrameRow (*row)();
    void (*registerType)(std::vector<MODULE_CORE_INFO>& cores);
};

// Registers the suite's cases for the subject in both precisions, as
// "<prefix>/oruEffectFrame/0.<case>" (float) and ".../1.<case>" (double), as cases of `file`
// (the source that names the type: a program of several test files runs them with that one).
bool oruRegisterEffectFrame(const char* prefix, const oruEffectFrameSubject& subject, const char* file);

// Names a module type to the frame table's suite: a prefix for the test names, a function
// returning the type's oruEffectFrameRow, and its registration.
#define ORU_EFFECT_FRAME(prefix, rowFunction, registration) \
    static const bool prefix##FrameRegistered =             \
        oruRegisterEffectFrame(#prefix, oruEffectFrameSubject{rowFunction, registration}, __FILE__)
