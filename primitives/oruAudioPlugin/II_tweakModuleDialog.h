#pragma once
// What a module's describeComponents and setupFilterEditor see of the tweak dialog and of the
// generic filter editor: their add and bind operations, without a GUI header. The GUI
// library's tweakModuleDialog and TweakModuleGenfilter derive from these; tests record the
// calls. A module walks its signal path in order, adds the items of one stage and then
// raises the stage counter, so that the items added between two raises share a column.
//
// Captions are pointers to constant text, stored without copying: modules pass literals.
// Settings records, targets and components belong to the module and outlive the dialog.
// Threads: the GUI thread, while the dialog builds its board.
#include <cstdint>

template <typename T, int n>
class orucGenfilter;
struct orucFilterSettings;        // one filter band's record
struct orucTubeSettings;          // one tube stage's record
class II_orucTube;                // a live tube stage
struct orucPowerSupplySettings;   // the power supply's record
class II_orucPowerSupply;         // a live power supply (slot 0: the sag level)
struct orucTransformerSettings;   // the output transformer's record
struct orucSignalIOSettings;      // the signal input/output block's record
class II_orucSignalIO;            // a live signal input/output block (computeFilters)
struct orucTonestackSettings;     // a tone stack's record
struct orucCabinetBoxSettings;    // the cabinet box's record
struct orucSpeakerSettings;       // the speakers' record
struct orucMikeSettings;          // the microphone's record

// Kind codes of the dialog's items; the numbers are those stored with each item.
enum class oruTweakKind : int32_t {
    GenfilterFloat = 1,        // filter with a single-precision filter object
    FrequencyResponse = 3,
    ThdAnalysis = 7,
    Oscilloscope = 9,
    CabinetBox = 10,
    Image = 11,                // picture only
    Speakers = 12,
    Microphone = 13,
    PowerSupply = 14,
    Tube = 15,
    Tonestack = 16,
    ImpulseResponse = 17,
    Transformer = 18,
    NFB = 19,                  // negative feedback loop
    DBFloat = 20,              // level in dB with single-precision gain targets
    GenfilterDouble = 22,      // filter with a double-precision filter object
    DBDouble = 23,             // level in dB with double-precision gain targets
    SignalIO = 24,
    Transient = 25,
};

class II_tweakModuleDialog {
public:
    virtual ~II_tweakModuleDialog() = default;

    // The stage counter: 0 when the board starts; modules read and raise it between stages.
    virtual int& stage() = 0;

    // Measurement items of the top row (no settings, no caption).
    virtual void addFrequencyResponse() = 0;
    virtual void addThdAnalysis() = 0;
    virtual void addOscilloscope() = 0;
    virtual void addTransient() = 0;
    virtual void addImpulseResponse() = 0;
    // Global circuit parts of the top row.
    virtual void addPowerSupply(orucPowerSupplySettings* settings, II_orucPowerSupply* supply) = 0;
    virtual void addTransformer(orucTransformerSettings* settings) = 0;
    // The feedback coefficient, a float edited in place.
    virtual void addNFB(float* feedback) = 0;
    virtual void addSignalIO(orucSignalIOSettings* settings, II_orucSignalIO* signalIO) = 0;
    // A picture from the skin folder; caption may be null; x, y of its centre, -1 automatic.
    virtual void addImage(const char* fileName, const char* caption, int x, int y) = 0;
    // A tube stage; `reserved` is ignored (modules pass 0).
    virtual void addTube(orucTubeSettings* settings, const char* caption, II_orucTube* tube, int reserved,
                         int options) = 0;
    // A filter band edited by the generic filter editor, `count` filter objects from `filter`.
    virtual void addGenfilter(orucFilterSettings* settings, orucGenfilter<float, 0>* filter, int count,
                              const char* caption, int options) = 0;
    virtual void addGenfilter(orucFilterSettings* settings, orucGenfilter<double, 1>* filter, int count,
                              const char* caption, int options) = 0;
    virtual void addTonestack(orucTonestackSettings* settings, const char* caption, int options, int x, int y) = 0;
    virtual void addCabinetBox(orucCabinetBoxSettings* settings, const char* caption, int options, int x, int y) = 0;
    // `speakerType`: the speaker-type value the editor changes in place.
    virtual void addSpeakers(orucSpeakerSettings* settings, int32_t* speakerType, const char* caption, int options,
                             int x, int y) = 0;
    virtual void addMicrophone(orucMikeSettings* settings, int options, int x, int y) = 0;
    // A level in dB edited in place, with `count` gain targets and their inverse-gain targets.
    virtual void addDB(float* levelDb, float* gains, float* inverseGains, int count, const char* caption) = 0;
    virtual void addDB(float* levelDb, double* gains, double* inverseGains, int count, const char* caption) = 0;
};

// The generic filter editor, as a module's setupFilterEditor binds it to one of its filter
// bands (option bits 0-4 disable the editor's five controls, bits 16-20 mark them
// "* Through controller").
class II_tweakModuleGenfilter {
public:
    virtual ~II_tweakModuleGenfilter() = default;
    virtual void set(orucFilterSettings* settings, orucGenfilter<float, 0>* filter, int count, int options) = 0;
    virtual void set(orucFilterSettings* settings, orucGenfilter<double, 1>* filter, int count, int options) = 0;
};
