/*
 * Turns the three knob positions and a type id into first-order filter settings, through fixed
 * component tables and one recipe per family of types. Every route in (setup, setKnob, setKnobs)
 * stores its values first and then reaches design, which clears the old result, lets runRecipe
 * append up to four entries to params, multiplies the level the recipe returns into each entry's
 * weight and has configureSection turn the entries into filter corners. Recipes therefore touch no
 * filter: they leave resistances, capacitances and weights, or band gains in band-split mode. The
 * sample rate and loadResistance must be in place before design runs, since corners and weights
 * are computed from them there.
 */
#include "orucTonestack.h"

#include <algorithm>
#include <cstring>

#include "oruCircuitLaws.h"
#include "oruDecibel.h"

namespace {

// Lower bound of resistances and capacitances in a corner formula.
constexpr float kTinyPart = 1e-12f;
// 2 pi as the tone stack's corner formulas write it.
constexpr float kTwoPi = 6.283185f;

// Knob (0..10, cleaned) as a position; out-of-range knobs act as the nearest end, so that no
// law ever sees a position outside 0..1.
inline float knobPosition(const oruParamFloat& knob)
{
    return oruClampPosition(knob.get() / 10.0f);
}

template <typename T>
inline T levelGain(float db)
{
    return T(dbToLinear(db));
}

// --- 220 kOhm treble leg (types 0, 10, 6) ------------------------------------------------------
struct TrebleLeg {
    int32_t id;
    float ct, cbm, rs;  // treble capacitor, bass = middle capacitor, slope resistor
};
// Each row supplies the values recipeTrebleLeg does not hold itself; the 220 kOhm treble
// resistance, the 25 kOhm middle pot and the 1 MOhm bass pot are the same for all three.
constexpr TrebleLeg kTrebleLegs[] = {
    {0, 470e-12f, 22e-9f, 33e3f},
    {10, 250e-12f, 22e-9f, 33e3f},
    {6, 680e-12f, 20e-9f, 47e3f},
};

// --- 250 kOhm pots (types 1, 7, 3) ------------------------------------------------------------
struct Pots250 {
    int32_t id;
    float ct, rs;
    float rMid;       // middle resistance (x m, or fixed)
    bool fixedMid;    // the middle knob is not used
    float levelDb;
};
constexpr Pots250 kPots250[] = {
    {1, 250e-12f, 100e3f, 10e3f, false, -1.0f},
    {7, 500e-12f, 100e3f, 8.2e3f, true, -1.0f},
    {3, 150e-12f, 75e3f, 30e3f, false, -2.0f},
};

// --- Passive stacks (types 4, 5, 11, 13, 14, 12, 17, 18, 19) -----------------------------------
// Laws: k > 0 is the exponential law E_k, 0 the linear one.
struct PassiveStack {
    int32_t id;
    float rs, rt, rb, rm, ct, cb, cm;
    float rl;             // load; 0: the owner's loadResistance when above 0, else 500 kOhm
    float kb, km, kt;
    float levelDb;
};
// Row order is free, as findRow searches by id. Type 19 is the one row with a zero load, which
// makes recipePassive ask the owner's loadResistance.
constexpr PassiveStack kPassiveStacks[] = {
    {4, 56e3f, 220e3f, 1e6f, 22e3f, 220e-12f, 22e-9f, 22e-9f, 1e6f, 0.3f, 0, 0, -3.0f},
    {5, 47e3f, 220e3f, 1e6f, 25e3f, 500e-12f, 20e-9f, 20e-9f, 1e6f, 0.3f, 0, 0, 0.0f},
    {11, 47e3f, 250e3f, 1e6f, 25e3f, 570e-12f, 22e-9f, 22e-9f, 500e3f, 0.3f, 0, 0, -2.6f},
    {13, 47e3f, 250e3f, 1e6f, 25e3f, 470e-12f, 22e-9f, 22e-9f, 1e6f, 0.3f, 0, 0, -5.0f},
    {14, 33e3f, 250e3f, 1e6f, 25e3f, 570e-12f, 22e-9f, 22e-9f, 1e6f, 0.3f, 0, 0, -5.0f},
    {12, 68e3f, 250e3f, 1e6f, 25e3f, 270e-12f, 22e-9f, 22e-9f, 500e3f, 0.3f, 0, 0, -2.6f},
    {17, 100e3f, 250e3f, 250e3f, 10e3f, 270e-12f, 100e-9f, 22e-9f, 1.5e6f, 0.3f, 0.3f, 0.2f, -3.7f},
    {18, 100e3f, 250e3f, 1e6f, 20e3f, 270e-12f, 100e-9f, 33e-9f, 750e3f, 0.05f, 0.3f, 0.3f, 0.0f},
    {19, 56e3f, 250e3f, 1e6f, 25e3f, 270e-12f, 22e-9f, 22e-9f, 0.0f, 0.3f, 0.3f, 0.3f, 0.0f},
};
constexpr float kDefaultLoad = 500e3f;

// The row of a recipe table for a type id the switch has routed there.
template <typename Row, int N>
const Row& findRow(const Row (&rows)[N], int32_t id)
{
    // An id without a row gets the first row's values with no sign of it, so a new case in
    // runRecipe that leads to a table recipe needs its row as well.
    for (const Row& r : rows)
        if (r.id == id)
            return r;
    return rows[0];
}

template <typename T>
inline T applyLaw(T x, float k)
{
    // Zero is a marker for the linear law here and is not handed to the taper. The result goes
    // through float even when T is double.
    return k > 0.0f ? T(oruExpTaper(float(x), k)) : x;
}

// --- Frequency tables of type 2 (ascending) -----------------------------------------------------
constexpr oruTablePoint kSherffBassDb[] = {{0, -31.2f}, {0.1f, -26.2f}, {0.2f, -22.4f}, {0.5f, -17.4f}, {0.7f, -14}, {1, -11.5f}};
constexpr oruTablePoint kSherffMidLowHz[] = {{0, 1600}, {0.1f, 1500}, {0.2f, 1400}, {0.3f, 1300}, {0.4f, 1200}, {0.7f, 1100}, {1, 980}};
constexpr oruTablePoint kSherffMidHighHz[] = {{0, 380}, {0.1f, 340}, {0.2f, 330}, {0.3f, 320}, {0.4f, 300}, {0.7f, 270}, {1, 260}};
constexpr oruTablePoint kSherffMidLevelDb[] = {{0, -50}, {0.1f, -35.7f}, {0.2f, -25.2f}, {0.3f, -23.6f}, {0.4f, -21.6f}, {0.7f, -19.3f}, {1, -13.8f}};
constexpr oruTablePoint kSherffTrebleDb[] = {{0, -50}, {1, -20}};

// --- Band-split tables (pot position 0..250, descending) ----------------------------------------
struct TableRef {
    // Points into the constant arrays of this file and owns nothing. The count travels along
    // because the tables differ in length, from four points (kUltraF3) to seven.
    const oruTablePoint* points;
    int count;
    float at(float x) const { return oruInterpolateTable(points, count, x); }
};
template <int N>
constexpr TableRef ref(const oruTablePoint (&points)[N])
{
    // The length is deduced from the array type, so adding or removing a point in a table needs no
    // change elsewhere.
    return {points, N};
}

// Type 16 "Tavrel Quillon (Crunch)".
constexpr oruTablePoint kCrunchF0[] = {{250, 20000}, {200, 11000}, {150, 8300}, {100, 7350}, {50, 7000}};
constexpr oruTablePoint kCrunchG0[] = {{250, 10}, {200, -0.5f}, {150, -6.1f}, {100, -10.6f}, {50, -16}, {25, -20.5f}, {5, -28}};
constexpr oruTablePoint kCrunchF1[] = {{250, 17500}, {200, 7000}, {150, 5000}, {100, 4300}, {50, 3886}, {25, 3750}, {5, 3600}};
constexpr oruTablePoint kCrunchG1[] = {{250, 12.5f}, {200, 1.36f}, {150, -4.3f}, {100, -9}, {50, -14.7f}, {25, -19.4f}, {5, -27}};
constexpr oruTablePoint kCrunchF2[] = {{250, 655}, {200, 480}, {150, 420}, {100, 390}, {50, 370}};
constexpr oruTablePoint kCrunchG2[] = {{250, 1.1f}, {200, -7.2f}, {150, -12}, {100, -16}, {50, -21}, {25, -25}, {5, -35}};
constexpr oruTablePoint kCrunchF3[] = {{250, 610}, {200, 425}, {150, 375}, {100, 355}, {50, 350}};
constexpr oruTablePoint kCrunchG3[] = {{250, -0.2f}, {200, -9}, {150, -14}, {100, -18}, {50, -22}, {25, -26}, {5, -35}};
constexpr oruTablePoint kCrunchG4[] = {{250, 16}, {200, 7}, {150, 0.5f}, {100, -5.5f}, {50, -13}, {25, -20}, {5, -35}};

// Types 15 "Tavrel Quillon (Ultra)" and 20 "Tavrel Brimstar (Crunch & Lead)".
constexpr oruTablePoint kUltraF0[] = {{250, 22000}, {200, 11200}, {150, 8200}, {100, 7000}, {50, 6500}};
constexpr oruTablePoint kUltraG0[] = {{250, 11.9f}, {200, 2}, {150, -3.6f}, {100, -8.5f}, {50, -15}, {25, -20}, {5, -28}};
constexpr oruTablePoint kUltraF1[] = {{250, 19000}, {200, 8000}, {150, 5300}, {100, 4300}, {50, 3750}, {25, 3600}, {5, 3425}};
constexpr oruTablePoint kUltraG1[] = {{250, 14}, {200, 4.4f}, {150, -1.5f}, {100, -6.9f}, {50, -13.5f}, {25, -18.8f}, {5, -27}};
constexpr oruTablePoint kUltraF2[] = {{250, 660}, {200, 490}, {150, 425}, {100, 390}, {50, 370}, {25, 350}};
constexpr oruTablePoint kUltraG2[] = {{250, 2}, {200, -5}, {150, -9.6f}, {100, -14}, {50, -19.5f}, {25, -25}, {5, -35}};
constexpr oruTablePoint kUltraF3[] = {{250, 610}, {200, 420}, {150, 360}, {100, 337}};
constexpr oruTablePoint kUltraG3[] = {{250, 0.5f}, {200, -7.2f}, {150, -12}, {100, -16}, {50, -21}, {25, -25}, {5, -33}};
constexpr oruTablePoint kUltraG4[] = {{250, 16}, {200, 7}, {150, 0.6f}, {100, -5.5f}, {50, -13.4f}, {25, -19}, {5, -24}};

// Split corners F0..F3 and band levels G0..G4 (dB) against pot position.
struct BandSplitTables {
    TableRef f[4];
    TableRef g[5];
};
// The index is the band: f[0], f[1], g[0] and g[1] are read at the treble position, f[2], f[3],
// g[2] and g[3] at the middle one, and g[4] at the bass one. The corners fall from f[0] to f[3],
// which the peeling in processSample relies on: each band is taken from what the higher ones left.
constexpr BandSplitTables kCrunchTables = {
    {ref(kCrunchF0), ref(kCrunchF1), ref(kCrunchF2), ref(kCrunchF3)},
    {ref(kCrunchG0), ref(kCrunchG1), ref(kCrunchG2), ref(kCrunchG3), ref(kCrunchG4)},
};
constexpr BandSplitTables kUltraTables = {
    {ref(kUltraF0), ref(kUltraF1), ref(kUltraF2), ref(kUltraF3)},
    {ref(kUltraG0), ref(kUltraG1), ref(kUltraG2), ref(kUltraG3), ref(kUltraG4)},
};
constexpr float kPotTop = 250.0f;

// Pot position 0..250 of a band-split knob: 250 (1 - 0.3^(2 c)), 175 at position 0.5.
inline float splitPosition(float x)
{
    // The taper is applied to the distance from the top and its result subtracted from 1, which
    // mirrors the law: at 0.5 the taper gives 0.3, hence 250 x 0.7 = 175.
    return kPotTop * (1.0f - oruExpTaper(1.0f - x, 0.3f));
}

}  // namespace

template <typename T, int n>
void orucTonestack<T, n>::setup(T sampleRateHz, const orucTonestackSettings& record)
{
    // The rate goes in before design, which computes the corners from it. Unlike setKnobs, this
    // designs even when nothing has changed.
    sampleRate = sampleRateHz;
    std::memcpy(&settings, &record, sizeof settings);
    design();
}

template <typename T, int n>
void orucTonestack<T, n>::setKnob(oruParamFloat& field, float knob)
{
    // The field is a reference into settings, so the store is already visible to design. No
    // comparison with the last design is made here.
    field = knob;
    design();
}

template <typename T, int n>
void orucTonestack<T, n>::setKnobs(float bass, float mid, float treble)
{
    settings.bass = bass;
    settings.mid = mid;
    settings.treble = treble;
    // The comparison uses the values as get() returns them, the form the recipes read too. Type,
    // rate and loadResistance are included because they are public members: a change an owner made
    // to one of them directly is picked up here even if the knobs stand still.
    const DesignInputs now = designInputs();
    if (m_bDesigned && now == m_designed)
        return;  // the stack as designed already: a design is a function of these alone
    design();
}

template <typename T, int n>
typename orucTonestack<T, n>::DesignInputs orucTonestack<T, n>::designInputs() const
{
    return {settings.bass.get(), settings.mid.get(), settings.treble.get(), settings.type.get(), sampleRate,
            loadResistance};
}

template <typename T, int n>
void orucTonestack<T, n>::design()
{
    // Everything a recipe may leave untouched is put back to its default first: recipes append
    // from index 0, the parallel ones do not write bandGain, and only the band-split recipe turns
    // parallel off. Without this, a change of type would keep parts of the previous stack.
    for (orucTonestackSectionParams& p : params)
        p = orucTonestackSectionParams{};
    for (T& g : bandGain)
        g = T(0);
    sectionCount = 0;
    parallel = true;

    const T b = T(knobPosition(settings.bass));
    const T m = T(knobPosition(settings.mid));
    const T t = T(knobPosition(settings.treble));
    const float levelDb = runRecipe(settings.type.get(), b, m, t);

    const float level = dbToLinear(levelDb);
    // The level has to be in the weight before configureSection, which hands the weight to a
    // filter. It is applied once per freshly appended entry; at -3 dB (type 4) each weight is
    // scaled by about 0.71.
    for (int k = 0; k < sectionCount; ++k) {
        params[k].gain = params[k].gain.get() * level;
        configureSection(k);
    }
    m_designed = designInputs();
    m_bDesigned = true;
}

template <typename T, int n>
void orucTonestack<T, n>::appendSection(T r1, T c1, T r2, T c2, T gain)
{
    // A section beyond the array is dropped silently. The recipes here use at most four of the
    // eight places.
    if (sectionCount >= kMaxSections)
        return;
    orucTonestackSectionParams& p = params[sectionCount++];
    p.r1 = float(r1);
    p.c1 = float(c1);
    p.r2 = float(r2);
    p.c2 = float(c2);
    p.gain = float(gain);
}

// Callers pass type 5 for a high-pass and 4 for a low-pass. The filter's own band gain is handed
// back to it, so that this argument never differs from what the filter holds.
template <typename T, int n>
void orucTonestack<T, n>::setupSectionFilter(orucGenfilter<T, n>& filter, int32_t type, float cornerHz, T level)
{
    // The sections run their first-order part alone; a filter whose corner and weight stand
    // designs nothing.
    filter.setFirstOrderDesign(type, sampleRate, T(cornerHz), filter.m_bandGainDb, T(0.707f), level);
}

template <typename T, int n>
void orucTonestack<T, n>::configureSection(int k)
{
    orucTonestackSection<T, n>& s = sections[k];
    const orucTonestackSectionParams& p = params[k];
    // The floors keep the division finite when a pot reaches zero: 0 ohm with 22 nF gives about
    // 7.2e18 Hz, which still fits a float and is then limited by the filter.
    auto corner = [](float r, float c) {
        return 1.0f / (std::max(r, kTinyPart) * kTwoPi * std::max(c, kTinyPart));
    };
    const T gain = T(p.gain.get());
    s.highPassOn = false;
    s.lowPassOn = false;
    if (p.c1.get() > 0.0f) {
        setupSectionFilter(s.highPass, 5, corner(p.r1.get(), p.c1.get()), gain);
        s.highPassOn = true;
    }
    // The weight goes into exactly one filter. With both in series the high-pass already carries
    // it, so the low-pass gets 1; otherwise the section would be weighted by the square of the
    // gain.
    if (p.c2.get() > 0.0f) {
        setupSectionFilter(s.lowPass, 4, corner(p.r2.get(), p.c2.get()), s.highPassOn ? T(1) : gain);
        s.lowPassOn = true;
    }
    if (!s.highPassOn && !s.lowPassOn) {
        s.highPass.reset(true);
        s.lowPass.reset(true);
    }
}

// Writes each corner as a capacitor against 1 ohm, C = 1 / (2 pi f), so the formula in
// configureSection returns the same frequency: 350 Hz becomes about 455 uF and comes back as 350
// Hz. A capacitance of 0 is how the omitted filter is marked, so callers pass 0 or -1 for it.
template <typename T, int n>
void orucTonestack<T, n>::setSectionFromFrequencies(T highPassHz, T lowPassHz, T weight)
{
    const T c1 = highPassHz >= T(1) ? T(1) / (T(kTwoPi) * highPassHz) : T(0);
    const T c2 = lowPassHz >= T(1) ? T(1) / (T(kTwoPi) * lowPassHz) : T(0);
    appendSection(T(1), c1, T(1), c2, weight);
}

template <typename T, int n>
void orucTonestack<T, n>::addPassiveStack(T rs, T rt, T rb, T rm, T ct, T cb, T cm, T rl, T hb, T hm, T ht)
{
    // Loads below 500 kOhm cost level in a straight line: 150 kOhm gives -4 dB, 500 kOhm and above
    // give 0 dB. The loss goes to the bass and middle sections; the treble section sees the load
    // through its parallel resistance instead.
    const T loadDb = rl <= T(kDefaultLoad) ? (rl - T(kDefaultLoad)) * T(4) / T(350e3f) : T(0);
    const T loadGain = levelGain<T>(float(loadDb));
    appendSection(T(parallelResistance(float(rl), float(rt))), ct, T(0), T(0), ht);
    // The low-pass of the bass section and the high-pass of the middle section share rs and cm, so
    // the two meet at one corner, about 169 Hz for type 5. Treble turned fully up takes 3 dB off
    // the bass.
    appendSection(rb * hb, cb, rs, cm, levelGain<T>(float(T(-3) * ht)) * hb * loadGain);
    appendSection(rs, cm, T(0), T(0), loadGain * rm * hm / (rm * hm + rs));
}

template <typename T, int n>
void orucTonestack<T, n>::addPassiveStackBandMid(T rs, T rt, T rb, T rm, T ct, T cb, T cm, T hb, T hm, T ht)
{
    // Half the middle pot and half the middle capacitor enter the formulas. For type 22 with the
    // middle knob full, mid is 25 kOhm: the last section then passes about 100 to 424 Hz with
    // weight 25 / (68 + 25) = 0.27. At knob 0 both mid and the weight are 0, and the corner
    // formula's floor handles the resistance.
    const T mid = rm * hm / T(2);
    appendSection(rt, ct, T(0), T(0), ht);
    appendSection(rb * hb, cb, rs, cm / T(2), levelGain<T>(float(T(-3) * ht)) * hb);
    appendSection(rs, cm / T(2), mid, T(15e-9f), mid / (rs + mid));
}

template <typename T, int n>
float orucTonestack<T, n>::runRecipe(int32_t type, T b, T m, T t)
{
    // Each case must append its sections before returning, since design scales and configures just
    // what it finds in params. The returned dB value applies to all sections alike.
    switch (type) {
    case kOruTonestackNone:
        appendSection(T(1e6f), T(22e-9f), T(0), T(0), T(1));
        return 0.0f;
    case 0:
    case 6:
    case 10:
        return recipeTrebleLeg(type, b, m, t);
    case 1:
    case 3:
    case 7:
        return recipePots250(type, b, m, t);
    case 8:
        return recipeFox(b, t);
    case 2:
        return recipeSherff(b, m, t);
    case 4:
    case 5:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 18:
    case 19:
        return recipePassive(type, b, m, t);
    case 22:
        // Only the bass knob passes through a taper here; middle and treble act linearly.
        addPassiveStackBandMid(T(68e3f), T(250e3f), T(250e3f), T(50e3f), T(270e-12f),
                               T(100e-9f), T(47e-9f), T(oruExpTaper(float(b), 0.1f)), m, t);
        return -2.9f;
    case 15:
    case 16:
    case 20:
        return recipeBandSplit(type, b, m, t);
    default:
        return 0.0f;  // no recipe: no sections, silence
    }
}

template <typename T, int n>
float orucTonestack<T, n>::recipeTrebleLeg(int32_t type, T b, T m, T t)
{
    const TrebleLeg& r = findRow(kTrebleLegs, type);
    const T pot = T(25e3f);
    const T rs = T(r.rs);
    appendSection(T(220e3f), T(r.ct), T(0), T(0), t);
    // The bass knob moves this section's corner and leaves its weight at 1. The part of the middle
    // pot above the wiper is in series with the bass pot, so the middle knob shifts the corner
    // too.
    appendSection(pot - pot * m + T(1e6f) * oruLogTaper1001(b), T(r.cbm), rs, T(r.cbm), T(1));
    // The divisor holds the whole pot, not the part in use, so the weight is linear in the knob:
    // type 0 at 0.5 gives 12.5 / 58 = 0.22.
    appendSection(rs, T(r.cbm), T(0), T(0), pot * m / (pot + rs));
    return -5.0f;
}

template <typename T, int n>
float orucTonestack<T, n>::recipePots250(int32_t type, T b, T m, T t)
{
    const Pots250& r = findRow(kPots250, type);
    const T pot = T(250e3f);
    const T rs = T(r.rs);
    // With a fixed middle (type 7) the weight below stays at 8.2 / 108.2 = 0.076 whatever the knob
    // says. For type 1 at 0.5 it is 5 / 105 = 0.048, and at 0 the middle section is silent.
    const T rMid = r.fixedMid ? T(r.rMid) : T(r.rMid) * m;
    appendSection(pot, T(r.ct), T(0), T(0), oruLogTaper6(t));
    appendSection(pot * oruLogTaper1001(b), T(100e-9f), rs, T(47e-9f), T(1));
    appendSection(rs, T(47e-9f), T(0), T(0), rMid / (rs + rMid));
    return r.levelDb;
}

template <typename T, int n>
float orucTonestack<T, n>::recipeFox(T b, T t)
{
    const T mega = T(1e6f);
    const T r156 = T(156e3f);
    const T r600 = T(600e3f);
    const T bass = mega * oruLogTaper6(b);
    const T treble = mega * oruLogTaper6(t);
    // The 10 kOhm in parallel keeps h below 10 kOhm, so mega - h stays positive for knob positions
    // in range and the fallback of 1 ohm below is a guard against dividing by zero. With the bass
    // pot at 0, h is about 9.9 kOhm and lowPassR about 110 kOhm.
    const T h = T(parallelResistance(float(mega - bass), 10e3f));
    const T trebleLeg = (mega - treble) + T(parallelResistance(float(treble), 600e3f));
    // 8.076923e-6 = 1 / 156 kOhm + 1 / 600 kOhm
    const T lowPassR = mega - h > T(0) ? T(1) / (T(1) / (mega - h) + T(8.076923e-6f)) : T(1);
    appendSection(trebleLeg, T(47e-12f), T(0), T(0), oruLogTaper6(t) * T(0.6410256f));
    // The treble pot loads the other two sections: its share r600 / (treble + r600) falls from 1
    // with the pot at 0 to 0.375 at 1 MOhm.
    appendSection(r156, T(44e-9f), T(0), T(0), r600 / (treble + r600) * T(0.0602410f));
    appendSection(h + r156, T(22e-9f), lowPassR, T(22e-9f), r600 / (treble + r600 + h) * bass / (bass + r156));
    return 0.0f;
}

template <typename T, int n>
float orucTonestack<T, n>::recipeSherff(T b, T m, T t)
{
    const float bass = float(oruLogTaper6(b));
    const float mid = float(oruLogTaper6(m));
    // The bass knob sets the weight alone; the corner stays at 350 Hz.
    setSectionFromFrequencies(T(0), T(350), levelGain<T>(oruInterpolateTable(kSherffBassDb, bass)));
    // Both corners and the weight follow the middle knob. The low-pass table is scaled by 0.2,
    // which puts it below the high-pass: 380 and 320 Hz at position 0, 260 and 196 Hz at 1.
    setSectionFromFrequencies(T(oruInterpolateTable(kSherffMidHighHz, mid)),
                              T(0.2f) * T(oruInterpolateTable(kSherffMidLowHz, mid)),
                              levelGain<T>(oruInterpolateTable(kSherffMidLevelDb, mid) + 12.0f));
    // The treble position is used without the log taper, so the weight is linear in dB: -35 dB at
    // 0.5, before the 6 dB returned below.
    setSectionFromFrequencies(T(5000), T(0), levelGain<T>(oruInterpolateTable(kSherffTrebleDb, float(t))));
    // This section depends on no knob and stays in the sum at every setting.
    setSectionFromFrequencies(T(2300), T(2300), levelGain<T>(-30.0f));
    return 6.0f;
}

template <typename T, int n>
float orucTonestack<T, n>::recipePassive(int32_t type, T b, T m, T t)
{
    const PassiveStack& r = findRow(kPassiveStacks, type);
    T load = T(r.rl);
    // With an owner's load of 250 kOhm, type 19 loses about 2.9 dB in addPassiveStack. A new
    // loadResistance takes effect at the next design.
    if (!(r.rl > 0.0f))
        load = loadResistance > T(0) ? loadResistance : T(kDefaultLoad);
    addPassiveStack(T(r.rs), T(r.rt), T(r.rb), T(r.rm), T(r.ct), T(r.cb), T(r.cm), load,
                    applyLaw(b, r.kb), applyLaw(m, r.km), applyLaw(t, r.kt));
    return r.levelDb;
}

template <typename T, int n>
float orucTonestack<T, n>::recipeBandSplit(int32_t type, T b, T m, T t)
{
    const BandSplitTables& tables = type == 16 ? kCrunchTables : kUltraTables;
    parallel = false;
    const float pb = splitPosition(float(b));
    const float pm = splitPosition(float(m));
    const float pt = splitPosition(float(t));
    // One pot position per band, in table order; the corner loop below reads the first four.
    const float at[5] = {pt, pt, pm, pm, pb};
    // Levels are taken relative to the table's value at the top position, so a pot at 250 gives a
    // gain of 1. For the last band of type 16 at 100: -5.5 - 16 = -21.5 dB.
    for (int k = 0; k < 5; ++k)
        bandGain[k] = levelGain<T>(tables.g[k].at(at[k]) - tables.g[k].at(kPotTop));
    // The weight stays 1 and the recipe returns 0 dB because processSample subtracts each
    // section's output from the rest; a scaled output would leave part of the band behind. The
    // band's level is applied from bandGain. orucTonestackBandSplit::applies also expects exactly
    // these four sections with no low-pass.
    for (int k = 0; k < 4; ++k)
        setSectionFromFrequencies(T(tables.f[k].at(at[k])), T(-1), T(1));
    return 0.0f;
}

// The member definitions live in this source file, so these two instantiations are the ones other
// sources can link to. They match the extern declarations in the header; another combination of T
// and n needs a line in both places.
template class orucTonestack<float, 0>;
template class orucTonestack<double, 1>;
