/*
 * Supplies the fixed table of factory programs that bankgen turns into a bank, one slot after
 * another. Short helpers build single settings, makePrograms nests them into modules and chains,
 * and oruFactoryPrograms hands out one shared copy. The table is plain data and checks nothing
 * itself: buildProgram in bankgen inserts the modules in chain order, applies their settings in
 * list order, and gives up on the first type or parameter the engine does not take.
 */
#include "factoryPrograms.h"

// The extern declaration in the header gives this constant external linkage; without that include,
// a const pointer at namespace scope would be local to this file and bankgen would not link.
const char* const kFactoryBankName = "Factory";

namespace {

using Kind = oruFactorySetting::Kind;

oruFactorySetting knob(int id, float value) { return {id, Kind::Float, value, nullptr}; }
// The integer travels in the float field and apply() casts it back, which is exact for magnitudes
// up to 2^24.
oruFactorySetting step(int id, int value) { return {id, Kind::Int, float(value), nullptr}; }
oruFactorySetting on(int id) { return {id, Kind::Bool, 1.0f, nullptr}; }
// Turning a switch off is a setting of its own: a switch left out of the list keeps the module's
// default, which need not be off.
oruFactorySetting off(int id) { return {id, Kind::Bool, 0.0f, nullptr}; }
// Only the pointer is stored, so the name must outlive the table; string literals do.
oruFactorySetting impulse(const char* name) { return {116, Kind::Text, 0.0f, name}; }

// Stock ids used below (the modules' headers list what each one owns).
enum : int {
    // An id means something only together with its module type: kMix goes to both delay2 and
    // chorus, and kReverbMix to both amp_tavrelCorvane and reverb_2. The enum is unscoped so that
    // its values convert to the int id without a cast.
    kBass = 1, kMid = 2, kTreble = 3, kClean = 4, kDrive = 23, kReverbLength = 24, kOutput = 28,
    kPreGain = 106, kVolume = 107, kCompression = 110, kThreshold = 111, kDelayPre = 140, kMix = 141,
    kFeedback = 142, kSpeed = 143, kDepth = 144, kWidth = 145, kReverbMix = 162, kDelayMs = 190,
    kLeadA = 180, kCrunchB = 181, kCleanC = 182, kPedalGain = 234, kPedalOut = 236, kPedalTone = 240,
    kWahMode = 185, kWahAmount = 242, kWahMix = 243, kPowerOutput = 248,
};

// The spelling must match the file irgen writes below the impulse folder, including spaces,
// brackets and extension; bankgen decodes it as UTF-8.
const char* const kCorvaneCab = "Tavrel Collection/Corvane 4x12/sm57 (b).ewav";
const char* const kBrimstarCab = "Tavrel Collection/Brimstar 4x12/md441 (a).ewav";
const char* const kDefaultCab = "Default 4x12.ewav";

// Switch 118 is applied before the impulse name, because settings take effect in list order.
oruFactoryModule cabinet(const char* name) { return {"convolver", {on(118), impulse(name)}}; }

// The position in this list is the slot number, from "Clean Corvane" in slot 0 to "Preamp Power
// Stack" in slot 10, so a program added in the middle renumbers those after it.
std::vector<oruFactoryProgram> makePrograms()
{
    // Each amp_tavrelBrimstar entry sets all three of kLeadA, kCrunchB and kCleanC, one on and two
    // off, so the result does not depend on which is on by default. An empty settings list, as for
    // fx_03, leaves the module at its defaults.
    return {
        {"Clean Corvane",
         {{"amp_tavrelCorvane", {on(kClean), knob(kPreGain, 5), knob(kBass, 5), knob(kMid, 5), knob(kTreble, 6),
                                 knob(kReverbMix, 12), knob(kOutput, -16)}},
          cabinet(kCorvaneCab)}},
        {"Crunch Brimstar",
         {{"amp_tavrelBrimstar", {on(kCrunchB), off(kLeadA), off(kCleanC), knob(kPreGain, 6), knob(kVolume, 5),
                                  knob(kOutput, -17)}},
          cabinet(kBrimstarCab)}},
        {"Lead Delay Reverb",
         {{"ped_screamer", {knob(kPedalGain, 2), knob(kPedalTone, 6)}},
          {"amp_tavrelBrimstar", {on(kLeadA), off(kCrunchB), off(kCleanC), knob(kPreGain, 7), knob(kVolume, 5),
                                  knob(kOutput, -23)}},
          cabinet(kBrimstarCab),
          {"delay2", {knob(kDelayMs, 380), knob(kMix, 25), knob(kFeedback, 3)}},
          {"reverb_2", {knob(kReverbLength, 1800), knob(kReverbMix, 22)}}}},
        {"Ambient Light",
         {{"compressor_simple", {knob(kCompression, 4)}},
          {"amp_tavrelCorvane", {on(kClean), knob(kPreGain, 4), knob(kBass, 2), knob(kMid, 4), knob(kTreble, 7),
                                 knob(kReverbMix, 0), knob(kOutput, -29.5)}},
          {"chorus", {knob(kMix, 40), knob(kSpeed, 2), knob(kDepth, 4), knob(kWidth, 8)}},
          cabinet(kDefaultCab),
          {"delay2", {knob(kDelayMs, 600), knob(kMix, 35), knob(kFeedback, 6)}},
          {"reverb_2", {knob(kReverbLength, 3000), knob(kReverbMix, 45), knob(kDelayPre, 30)}}}},
        {"Pedal Board",
         {{"compressor_simple", {knob(kCompression, 5)}},
          {"ped_screamer", {knob(kPedalGain, 4), knob(kPedalTone, 5)}},
          {"fx_03", {}},
          {"chorus", {knob(kMix, 30)}},
          {"amp_tavrelBrimstar", {on(kCleanC), off(kLeadA), off(kCrunchB), knob(kPreGain, 5), knob(kVolume, 5),
                                  knob(kOutput, -21)}},
          cabinet(kBrimstarCab),
          {"delay2", {knob(kDelayMs, 320), knob(kMix, 20), knob(kFeedback, 3)}},
          {"reverb_2", {knob(kReverbLength, 1500), knob(kReverbMix, 20)}}}},
        {"Clean Chorus",
         {{"compressor_simple", {knob(kCompression, 3)}},
          {"amp_tavrelBrimstar", {on(kCleanC), off(kLeadA), off(kCrunchB), knob(kPreGain, 4), knob(kVolume, 5),
                                  knob(kOutput, -17.5)}},
          cabinet(kBrimstarCab),
          {"chorus", {knob(kMix, 45), knob(kSpeed, 3), knob(kDepth, 5)}},
          {"reverb_2", {knob(kReverbLength, 1200), knob(kReverbMix, 18)}}}},
        {"Crunch Corvane Boost",
         {{"ped_screamer", {knob(kPedalGain, 1), knob(kPedalOut, 6), knob(kPedalTone, 6)}},
          {"amp_tavrelCorvane", {off(kClean), knob(kPreGain, 4), knob(kVolume, 5), knob(kReverbMix, 8),
                                 knob(kOutput, -14)}},
          cabinet(kCorvaneCab)}},
        {"Lead Corvane Echo",
         {{"amp_tavrelCorvane", {off(kClean), knob(kPreGain, 8), knob(kVolume, 6), knob(kReverbMix, 10),
                                 knob(kOutput, -15)}},
          cabinet(kCorvaneCab),
          {"delay2", {knob(kDelayMs, 480), knob(kMix, 22), knob(kFeedback, 4)}}}},
        {"Phaser Crunch",
         {{"fx_03", {}},
          {"amp_tavrelBrimstar", {on(kCrunchB), off(kLeadA), off(kCleanC), knob(kPreGain, 5), knob(kVolume, 5),
                                  knob(kOutput, -17)}},
          cabinet(kBrimstarCab)}},
        {"Auto Wah",
         {{"compressor_simple", {knob(kCompression, 5)}},
          {"wah", {step(kWahMode, 0), knob(kWahAmount, 6), knob(kWahMix, 100)}},
          {"amp_tavrelCorvane", {on(kClean), knob(kPreGain, 5), knob(kTreble, 6), knob(kReverbMix, 6),
                                 knob(kOutput, -14)}},
          cabinet(kCorvaneCab)}},
        {"Preamp Power Stack",
         {{"pre_tavrelCorvane", {off(kClean), knob(kPreGain, 6), knob(kVolume, 5)}},
          {"power_tavrelCorvane", {knob(kPowerOutput, -12.3f)}},
          cabinet(kDefaultCab),
          {"fx_gr8", {}}}},
    };
}

}  // namespace

const std::vector<oruFactoryProgram>& oruFactoryPrograms()
{
    // Built on the first call and kept until the program ends, so the returned reference and the
    // pointers in it stay valid for callers.
    static const std::vector<oruFactoryProgram> programs = makePrograms();
    return programs;
}
