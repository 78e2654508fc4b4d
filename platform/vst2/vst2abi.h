#pragma once
// The binary interface between a VST 2 host and a plug-in, written from the published facts of
// that interface: the effect record, the function pointer types, the opcodes this code base uses,
// the event records and the editor rectangle. Everything here is plain data with the C layout a
// host expects; the static_asserts at the end pin sizes and offsets for x86-64 Linux.
//
// On 64-bit Linux the interface uses the platform's default C calling convention, so no
// calling-convention attribute is needed on the function pointer types.
#include <cstddef>
#include <cstdint>

extern "C" {

struct AEffect;

// Host callback: every call from the plug-in into its host.
typedef intptr_t (*audioMasterCallback)(AEffect* effect, int32_t opcode, int32_t index,
                                        intptr_t value, void* ptr, float opt);
// Dispatcher: every opcode call from the host into the plug-in.
typedef intptr_t (*AEffectDispatcherProc)(AEffect* effect, int32_t opcode, int32_t index,
                                          intptr_t value, void* ptr, float opt);
// Accumulating process (obsolete in version 2.4; still called by very old hosts).
typedef void (*AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                   int32_t sampleFrames);
typedef void (*AEffectProcessDoubleProc)(AEffect* effect, double** inputs, double** outputs,
                                         int32_t sampleFrames);
typedef void (*AEffectSetParameterProc)(AEffect* effect, int32_t index, float value);
typedef float (*AEffectGetParameterProc)(AEffect* effect, int32_t index);

// The plug-in's side of the four-character constant 'VstP'.
constexpr int32_t kEffectMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';

// The effect record the plug-in hands to its host; field order and sizes are the interface.
struct AEffect {
    int32_t magic;                                    // kEffectMagic
    AEffectDispatcherProc dispatcher;                 // host -> plug-in opcode calls
    AEffectProcessProc process;                       // obsolete accumulating process
    AEffectSetParameterProc setParameter;             // value normalised to [0, 1]
    AEffectGetParameterProc getParameter;             // value normalised to [0, 1]
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;                                // audio input channels
    int32_t numOutputs;                               // audio output channels
    int32_t flags;                                    // effFlags* bits
    intptr_t resvd1;                                  // belongs to the host; the plug-in leaves it 0
    intptr_t resvd2;                                  // reserved, 0
    int32_t initialDelay;                             // latency in samples
    int32_t realQualities;                            // obsolete, 0
    int32_t offQualities;                             // obsolete, 0
    float ioRatio;                                    // obsolete, 1
    void* object;                                     // the plug-in's own object
    void* user;                                       // free for the host
    int32_t uniqueID;                                 // registered four-character id
    int32_t version;                                  // plug-in version
    AEffectProcessProc processReplacing;              // outputs overwritten
    AEffectProcessDoubleProc processDoubleReplacing;  // double-precision variant
    char future[56];                                  // reserved, zero
};

// Bits of AEffect::flags.
enum : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host -> plug-in opcodes (dispatcher).
enum : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
};

// Plug-in -> host opcodes (host callback).
enum : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,  // obsolete in 2.4, still honoured by hosts
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Sizes of the text buffers a host passes, terminator included.
enum : int32_t {
    kVstMaxParamStrLen = 8,
    kVstMaxProgNameLen = 24,
    kVstMaxEffectNameLen = 32,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
};

// What a host may show of one parameter (effGetParameterProperties).
enum : int32_t {
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
};
enum : int32_t {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];            // the long name
    int32_t flags;                          // kVstParameter...
    int32_t minInteger;                     // with kVstParameterUsesIntegerMinMax
    int32_t maxInteger;
    int32_t stepInteger;                    // with kVstParameterUsesIntStep
    int32_t largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];  // the short name
    int16_t displayIndex;                   // with kVstParameterSupportsDisplayIndex
    int16_t category;                       // with kVstParameterSupportsDisplayCategory
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[kVstMaxCategLabelLen];
    char future[16];
};
static_assert(sizeof(VstParameterProperties) == 152, "published layout");

// Plug-in categories (effGetPlugCategory).
enum : int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
};

// Event types.
enum : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// Common head of every event.
struct VstEvent {
    int32_t type;         // kVstMidiType, kVstSysExType, ...
    int32_t byteSize;     // size of the whole event record
    int32_t deltaFrames;  // offset into the next block
    int32_t flags;
    char data[16];        // type-specific
};

// A list of events handed to effProcessEvents; the array really holds numEvents pointers.
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;    // 0
    VstEvent* events[2];  // variable length
};

struct VstMidiEvent {
    int32_t type;              // kVstMidiType
    int32_t byteSize;          // sizeof(VstMidiEvent), 32
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;        // in sample frames, 0 when not a note
    int32_t noteOffset;        // in sample frames into the note
    char midiData[4];          // status, data 1, data 2, reserved
    char detune;               // -64 .. +63 cents
    unsigned char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent {
    int32_t type;              // kVstSysExType
    int32_t byteSize;          // sizeof(VstMidiSysexEvent)
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;         // bytes behind sysexDump
    intptr_t resvd1;
    char* sysexDump;
    intptr_t resvd2;
};

// Editor rectangle in pixels (effEditGetRect).
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

}  // extern "C"

static_assert(sizeof(void*) == 8, "the layout below is the 64-bit one");
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);

static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstEvents) == 32);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, byteSize) == 4);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, flags) == 12);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(offsetof(VstMidiEvent, reserved1) == 30);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
static_assert(offsetof(VstMidiSysexEvent, resvd1) == 24);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(sizeof(ERect) == 8);
static_assert(offsetof(ERect, left) == 2);
static_assert(offsetof(ERect, bottom) == 4);
static_assert(offsetof(ERect, right) == 6);
static_assert(kEffectMagic == 0x56737450);
