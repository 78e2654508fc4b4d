/*
 * Turns a stored type, rate, frequency, band gain, Q or slope, and level into the coefficients of
 * a second-order and a first-order section. Setters, configure, reset and the set-up shortcuts
 * first write the stored values and then reach recomputeSections, which limits them, works out the
 * shared terms and hands over to designSecondOrder and designFirstOrderSection. The setters skip
 * the work when nothing differs, while configure, reset and the shortcuts redesign
 * unconditionally. The limits are written back into the stored values, so later comparisons are
 * made against limited ones. Only the constructor clears the history; a later design change leaves
 * it running.
 */
#include "orucGenfilter.h"

#include <cmath>

namespace {

using Kind = oruFilterType;  // the design types, by name

// Second-order amplitude A = sqrt(10^(dB/20)). The single-precision filter takes the power and
// the root in double from its single-precision quotient and narrows the result.
inline float designAmplitude(float db)
{
    // The root makes A half of the gain in dB: 40 dB gives A = 10, and the peaking and shelving
    // formulas reach A * A = 100, which is the full 40 dB.
    const float exponent = db / 20.0f;
    return static_cast<float>(std::sqrt(std::pow(10.0, static_cast<double>(exponent))));
}
inline double designAmplitude(double db)
{
    return std::sqrt(std::pow(10.0, db / 20.0));
}

// dB -> gain on the 8.656 scale, always in single precision (see oruDecibel.h).
template <typename T>
inline T levelGain(T db)
{
    return static_cast<T>(dbToLinear(static_cast<float>(db)));
}

// Slope and design-Q range of the shelving and gain-term types; NaN gives the lower end.
template <typename T>
inline T clampShelf(T v)
{
    if (v >= T(1.9f))
        v = T(1.9f);
    if (!(v >= T(0.5f)))
        v = T(0.5f);
    return v;
}

// Includes the two blend types, so their Q is also held to 0.5..1.9 although they design a
// low-pass or high-pass. The range test relies on the codes from LowShelfFirstOrder to
// HighPassBlend being contiguous.
inline bool isShelfLike(int32_t type)
{
    return type == oruCode(Kind::LowShelf) || type == oruCode(Kind::HighShelf) ||
           (type >= oruCode(Kind::LowShelfFirstOrder) && type <= oruCode(Kind::HighPassBlend));
}

// An unordered comparison counts as "unchanged": a NaN argument never redesigns.
template <typename T>
inline bool differs(T a, T b)
{
    return a < b || a > b;
}

}  // namespace

// An unsupported type still gives a working object: the member defaults (m_B0 and m_c0 at 1, the
// other coefficients at 0) stay, so both sections pass their input. The default frequency is
// limited like any other: 12000 Hz at a rate of 16000 becomes 7840.
template <typename T, int n>
orucGenfilter<T, n>::orucGenfilter(int32_t type, T sampleRateHz)
{
    m_ready = false;
    m_designed = false;
    m_sampleRateHz = sampleRateHz;
    m_bandGainDb = T(0);
    m_blendGain = T(0);
    m_type = type;
    m_q = T(1);
    m_slope = T(1);
    m_level = T(1);
    if (type == oruCode(Kind::Peaking))
        m_frequencyHz = T(600);
    else if (type == oruCode(Kind::LowShelf) || type == oruCode(Kind::LowShelfFirstOrder))
        m_frequencyHz = T(160);
    else if (type == oruCode(Kind::HighShelf) || type == oruCode(Kind::HighShelfFirstOrder))
        m_frequencyHz = T(12000);
    else
        m_frequencyHz = T(1000);
    clearHistory();
    recompute();
}

template <typename T, int n>
void orucGenfilter<T, n>::clearHistory()
{
    for (orucFilterHistory<T>& h : m_history)
        h = orucFilterHistory<T>{};
}

template <typename T, int n>
void orucGenfilter<T, n>::recompute()
{
    recomputeSections(true);
}

template <typename T, int n>
void orucGenfilter<T, n>::recomputeFirstOrder()
{
    recomputeSections(false);
}

template <typename T, int n>
void orucGenfilter<T, n>::recomputeSections(bool secondOrder)
{
    // The floor also keeps the division by the design Q in m_alpha away from zero. It is stored,
    // so a Q of 0.01 reads back as 0.05.
    const T qFloor = T(0.05f);
    if (m_q <= qFloor)
        m_q = qFloor;

    // Start from a pass-through first-order section. Unsupported types and those without a
    // first-order form (peaking, notch, band-pass) rely on this, as nothing later sets these three
    // for them.
    m_p = T(0);
    m_c0 = T(1);
    m_c1 = T(0);

    // Keeps m_w at or below 0.49 * 6.283 = 3.079, short of pi, so the sine and with it m_alpha
    // stay positive for a positive frequency. At 44100 Hz the limit is 21609 Hz.
    const T frequencyLimit = T(0.49f) * m_sampleRateHz;
    if (m_frequencyHz >= frequencyLimit)
        m_frequencyHz = frequencyLimit;

    // For the shelf-like types the clamped Q goes into the design only and m_q keeps its value,
    // whereas the clamped slope is stored.
    T designQ = m_q;
    if (isShelfLike(m_type)) {
        designQ = clampShelf(m_q);
        m_slope = clampShelf(m_slope);
    }

    // A band gain outside ±1000 dB, or NaN, designs as 0 dB; m_bandGainDb itself is left as it
    // was.
    const T dbDesign = (m_bandGainDb >= T(-1000) && m_bandGainDb <= T(1000)) ? m_bandGainDb : T(0);
    if (secondOrder) {
        m_A = designAmplitude(dbDesign);
        m_w = m_frequencyHz * T(6.283f) / m_sampleRateHz;
        m_sinW = std::sin(m_w);
        m_cosW = std::cos(m_w);
        m_alpha = m_sinW / (T(2) * designQ);
        const T A = m_A;
        // The term goes negative for steep slopes at high gain: A = 10 with slope 1.9 gives 101 /
        // 1.9 - 81, about -28. The root then takes 0 instead of yielding NaN.
        const T shelfTerm = (A * A + T(1)) / m_slope - (A - T(1)) * (A - T(1));
        m_beta = std::sqrt(shelfTerm > T(0) ? shelfTerm : T(0));
    }

    // m_ready is not touched on this path. The design changes clear it beforehand, so it stays
    // false after an unsupported type.
    if (m_type < oruCode(Kind::Peaking) || m_type > oruCode(Kind::HighPassBlend))
        return;  // unsupported: previous second-order design stays, first order passes

    if (secondOrder)
        designSecondOrder();
    designFirstOrderSection(dbDesign);
    // Both flags are also set by a first-order-only design, so m_ready does not tell whether the
    // second-order coefficients match the stored values.
    m_designed = true;
    m_ready = true;
}

// Reads the terms that recomputeSections has just stored, so it must run after them, and only for
// a supported type. At 0 dB (A = 1) the peaking and shelving cases give a numerator equal to the
// denominator, which secondOrderPasses detects by exact comparison.
template <typename T, int n>
void orucGenfilter<T, n>::designSecondOrder()
{
    const T A = m_A, s = m_sinW, c = m_cosW, alpha = m_alpha, beta = m_beta;
    T b0, b1, b2, a0, a1, a2;
    switch (m_type) {
    case oruCode(Kind::Peaking):
        b0 = T(1) + alpha * A;
        b1 = T(-2) * c;
        b2 = T(1) - alpha * A;
        a0 = T(1) + alpha / A;
        a1 = T(-2) * c;
        a2 = T(1) - alpha / A;
        break;
    case oruCode(Kind::LowShelf):
    case oruCode(Kind::LowShelfFirstOrder):
        b0 = A * ((A + T(1)) - (A - T(1)) * c + beta * s);
        b1 = T(2) * A * ((A - T(1)) - (A + T(1)) * c);
        b2 = A * ((A + T(1)) - (A - T(1)) * c - beta * s);
        a0 = (A + T(1)) + (A - T(1)) * c + beta * s;
        a1 = T(-2) * ((A - T(1)) + (A + T(1)) * c);
        a2 = (A + T(1)) + (A - T(1)) * c - beta * s;
        break;
    case oruCode(Kind::HighShelf):
    case oruCode(Kind::HighShelfFirstOrder):
        b0 = A * ((A + T(1)) + (A - T(1)) * c + beta * s);
        b1 = T(-2) * A * ((A - T(1)) + (A + T(1)) * c);
        b2 = A * ((A + T(1)) + (A - T(1)) * c - beta * s);
        a0 = (A + T(1)) - (A - T(1)) * c + beta * s;
        a1 = T(2) * ((A - T(1)) - (A + T(1)) * c);
        a2 = (A + T(1)) - (A - T(1)) * c - beta * s;
        break;
    // The three numerator terms sum to 2 * (1 - c), as does the denominator, so the gain at 0 Hz
    // is exactly the level. The high-pass mirrors this at half the sample rate.
    case oruCode(Kind::LowPass):
    case oruCode(Kind::LowPassBlend):
        b0 = (T(1) - c) / T(2);
        b1 = T(1) - c;
        b2 = (T(1) - c) / T(2);
        a0 = T(1) + alpha;
        a1 = T(-2) * c;
        a2 = T(1) - alpha;
        break;
    case oruCode(Kind::HighPass):
    case oruCode(Kind::HighPassBlend):
        b0 = (T(1) + c) / T(2);
        b1 = -(T(1) + c);
        b2 = (T(1) + c) / T(2);
        a0 = T(1) + alpha;
        a1 = T(-2) * c;
        a2 = T(1) - alpha;
        break;
    case oruCode(Kind::Notch):
        b0 = T(1);
        b1 = T(-2) * c;
        b2 = T(1);
        a0 = T(1) + alpha;
        a1 = T(-2) * c;
        a2 = T(1) - alpha;
        break;
    // Only type 7 arrives here: the caller has rejected codes out of range and the other types
    // have their own case.
    default:  // band-pass
        b0 = alpha;
        b1 = T(0);
        b2 = -alpha;
        a0 = T(1) + alpha;
        a1 = T(-2) * c;
        a2 = T(1) - alpha;
        break;
    }
    m_raw[0] = b0;
    m_raw[1] = b1;
    m_raw[2] = b2;
    m_raw[3] = a0;
    m_raw[4] = a1;
    m_raw[5] = a2;

    // The level scales the feed-forward terms alone, so changing it never moves the poles. Level 0
    // silences new input while the recursion still decays from its history.
    const T L = m_level;
    m_B0 = b0 * L / a0;
    m_B1 = b1 * L / a0;
    m_B2 = b2 * L / a0;
    m_A1 = a1 / a0;
    m_A2 = a2 / a0;
}

// Expects m_p, m_c0 and m_c1 to be at pass-through already. Neither Q nor slope enters here; only
// frequency, rate, band gain and level shape this section.
template <typename T, int n>
void orucGenfilter<T, n>::designFirstOrderSection(T dbDesign)
{
    // First-order section: pole and zero of a corner at x Hz are exp(-x * 6.283 / rate).
    const T f = m_frequencyHz;
    const T L = m_level;
    const T db = dbDesign;  // the same ±1000 dB rule as the second-order section: e^(dB/8.656) stays finite
    const T rate = m_sampleRateHz;
    // For example, 1000 Hz at a rate of 44100 gives exp(-0.1425), about 0.867.
    auto corner = [rate](T hz) { return std::exp(-hz * T(6.283f) / rate); };
    switch (m_type) {
    case oruCode(Kind::LowPass):
    case oruCode(Kind::LowPassBlend): {
        // k places a zero at -0.12. Dividing by 1 + k cancels its effect at 0 Hz, where (m_c0 +
        // m_c1) / (1 - m_p) equals L.
        const T k = T(0.12f);
        m_p = corner(f);
        m_c0 = (T(1) - m_p) * L / (T(1) + k);
        m_c1 = k * m_c0;
        break;
    }
    case oruCode(Kind::HighPass):
    case oruCode(Kind::HighPassBlend):
        m_p = corner(f);
        // Opposite weights block 0 Hz, and the factor (1 + m_p) / 2 brings the gain at half the
        // sample rate to L.
        m_c0 = (T(1) + m_p) * L / T(2);
        m_c1 = -m_c0;
        break;
    case oruCode(Kind::LowShelf):
    case oruCode(Kind::HighShelf): {
        // The low shelf takes the inverse gain. At +6 dB its g is about 0.5, which puts the zero
        // at 2f and the pole at f; a high shelf has g of about 2 and its zero at f / 2.
        const T g = m_type == oruCode(Kind::LowShelf) ? levelGain(-db) : levelGain(db);
        T z;
        if (db >= T(0)) {
            z = corner(f / g);
            m_p = corner(f);
        } else {
            // A cut swaps the roles: the zero sits at f and the pole moves to f * g. Dividing and
            // multiplying by g returns f except for rounding, so shortening it may change the last
            // bit.
            z = corner((f / g) * g);
            m_p = corner(f * g);
        }
        // gainL is the gain at 0 Hz, which m_c0 below enforces. A low shelf needs its band gain
        // there, 1 / g; a high shelf leaves 0 Hz at the level.
        const T gainL = m_type == oruCode(Kind::LowShelf) ? L / g : L;
        m_c0 = (T(1) - m_p) * gainL / std::abs(z - T(1));
        m_c1 = -z * m_c0;
        break;
    }
    case oruCode(Kind::LowShelfFirstOrder):
    case oruCode(Kind::HighShelfFirstOrder): {
        // Half the gain goes to each side of the frequency. A high shelf at +12 dB has g of about
        // 2, a zero at f / 2 and a pole at 2f, so f is their geometric mean.
        const T g =
            m_type == oruCode(Kind::LowShelfFirstOrder) ? levelGain(-db * T(0.5)) : levelGain(db * T(0.5));
        const T z = corner(f / g);
        m_p = corner(f * g);
        // g carries only half the dB, so the low shelf's full gain at 0 Hz is 1 / (g * g): about 4
        // at +12 dB, where g is about 0.5.
        const T gainL = m_type == oruCode(Kind::LowShelfFirstOrder) ? L / (g * g) : L;
        m_c0 = (T(1) - m_p) * gainL / std::abs(z - T(1));
        m_c1 = -z * m_c0;
        break;
    }
    default:  // peaking, notch, band-pass: pass-through
        break;
    }

    // Neither section uses this gain; it is only stored for the owner. Other types leave the value
    // of the last blend design in place.
    if (m_type == oruCode(Kind::LowPassBlend) || m_type == oruCode(Kind::HighPassBlend))
        m_blendGain = levelGain(db) * L;
}

template <typename T, int n>
void orucGenfilter<T, n>::configure(T sampleRateHz, const orucFilterSettings& settings)
{
    m_sampleRateHz = sampleRateHz;
    const int32_t type = settings.type.get();
    if (type == oruCode(Kind::Off)) {
        // reset stores its own rate of 44100, so the rate passed in does not survive an Off
        // record.
        reset(false);
        return;
    }
    m_bandGainDb = T(settings.bandGainDb.get());
    m_frequencyHz = T(settings.frequencyHz.get());
    m_level = T(dbToLinear(settings.levelDb.get()));
    const T q = T(settings.q.get());
    m_q = q;
    m_slope = q;
    m_type = type;
    m_ready = false;
    recompute();
}

// A low shelf at 0 dB has equal numerator and denominator, so frequency, Q and slope have no
// effect on the response. The history is kept, so a muted filter may still ring out.
template <typename T, int n>
void orucGenfilter<T, n>::reset(bool mute)
{
    m_frequencyHz = T(1000);
    m_bandGainDb = T(0);
    m_level = mute ? T(0) : T(1);
    m_type = oruCode(Kind::LowShelf);
    m_slope = T(0.5);
    m_q = T(0.5);
    m_sampleRateHz = T(44100);
    m_ready = false;
    recompute();
}

template <typename T, int n>
void orucGenfilter<T, n>::setType(int32_t type)
{
    if (type == m_type)
        return;
    // Cleared before the redesign, so that a type without a design leaves it false.
    m_ready = false;
    m_type = type;
    recompute();
}

// The comparison is against the limited value: setFrequency(24000) at a rate of 44100 stores
// 21609, so repeating the call differs again and redesigns.
template <typename T, int n>
void orucGenfilter<T, n>::redesignWith(T& field, T value)
{
    if (!differs(value, field))
        return;
    m_ready = false;
    field = value;
    recompute();
}

// Stores without designing, so the caller can choose a full or a first-order design and run it
// once. The slope follows Q only when Q differs, as in setQ.
template <typename T, int n>
bool orucGenfilter<T, n>::storeSetterValues(int32_t type, T sampleRateHz, T frequencyHz, T bandGainDb, T q, T level)
{
    bool changed = false;
    const auto store = [&changed](T& field, T value) {
        if (!differs(value, field))
            return;
        field = value;
        changed = true;
    };
    if (type != m_type) {
        m_type = type;
        changed = true;
    }
    store(m_sampleRateHz, sampleRateHz);
    store(m_frequencyHz, frequencyHz);
    store(m_bandGainDb, bandGainDb);
    if (differs(q, m_q)) {
        m_slope = q;
        m_q = q;
        changed = true;
    }
    store(m_level, level);
    if (changed)
        m_ready = false;
    return changed;
}

// After setFirstOrderDesign, passing the same values here finds no difference and leaves the
// second-order section old; recompute() brings it up to date.
template <typename T, int n>
void orucGenfilter<T, n>::setDesign(int32_t type, T sampleRateHz, T frequencyHz, T bandGainDb, T q, T level)
{
    if (storeSetterValues(type, sampleRateHz, frequencyHz, bandGainDb, q, level))
        recompute();
}

template <typename T, int n>
void orucGenfilter<T, n>::setFirstOrderDesign(int32_t type, T sampleRateHz, T frequencyHz, T bandGainDb, T q,
                                              T level)
{
    if (storeSetterValues(type, sampleRateHz, frequencyHz, bandGainDb, q, level))
        recomputeFirstOrder();
}

template <typename T, int n>
void orucGenfilter<T, n>::setFrequency(T frequencyHz)
{
    redesignWith(m_frequencyHz, frequencyHz);
}

template <typename T, int n>
void orucGenfilter<T, n>::setQ(T q)
{
    if (!differs(q, m_q))
        return;
    // The slope must be stored before redesignWith, which runs the design at once.
    m_slope = q;
    redesignWith(m_q, q);
}

template <typename T, int n>
void orucGenfilter<T, n>::setBandGainDb(T bandGainDb)
{
    redesignWith(m_bandGainDb, bandGainDb);
}

template <typename T, int n>
void orucGenfilter<T, n>::setGainDB(T levelDb)
{
    // The comparison is made on the linear factor, after the conversion.
    redesignWith(m_level, levelGain(levelDb));
}

template <typename T, int n>
void orucGenfilter<T, n>::setLevel(T level)
{
    redesignWith(m_level, level);
}

template <typename T, int n>
void orucGenfilter<T, n>::setSampleRate(T sampleRateHz)
{
    // Raising the rate does not bring back a frequency that a lower rate had limited, since only
    // the limited value was kept.
    redesignWith(m_sampleRateHz, sampleRateHz);
}

namespace {
// Writes the members directly, so unlike the setters it also stores a NaN, and it redesigns even
// when nothing changed. Q and slope share one value, so a later setType to a shelf finds its slope
// already set.
template <typename F, typename T>
inline void storeDesign(F& filter, int32_t type, T sampleRateHz, T frequencyHz, T bandGainDb, T qOrSlope)
{
    filter.m_ready = false;
    filter.m_sampleRateHz = sampleRateHz;
    filter.m_frequencyHz = frequencyHz;
    filter.m_bandGainDb = bandGainDb;
    filter.m_q = qOrSlope;
    filter.m_slope = qOrSlope;
    filter.m_level = T(1);
    filter.m_type = type;
    filter.recompute();
}
}  // namespace

template <typename T, int n>
void orucGenfilter<T, n>::setupEQ(T sampleRateHz, T frequencyHz, T bandGainDb, T q)
{
    storeDesign(*this, oruCode(Kind::Peaking), sampleRateHz, frequencyHz, bandGainDb, q);
}

template <typename T, int n>
void orucGenfilter<T, n>::setupLowShelf(T sampleRateHz, T frequencyHz, T bandGainDb, T slope)
{
    storeDesign(*this, oruCode(Kind::LowShelf), sampleRateHz, frequencyHz, bandGainDb, slope);
}

template <typename T, int n>
void orucGenfilter<T, n>::setupHighShelf(T sampleRateHz, T frequencyHz, T bandGainDb, T slope)
{
    storeDesign(*this, oruCode(Kind::HighShelf), sampleRateHz, frequencyHz, bandGainDb, slope);
}

template <typename T, int n>
void orucGenfilter<T, n>::setupLP(T sampleRateHz, T frequencyHz, T q)
{
    // A low-pass does not use the band gain; storing 0 means a later setType to a peaking or
    // shelving type starts flat.
    storeDesign(*this, oruCode(Kind::LowPass), sampleRateHz, frequencyHz, T(0), q);
}

template <typename T, int n>
void orucGenfilter<T, n>::setupHP(T sampleRateHz, T frequencyHz, T q)
{
    storeDesign(*this, oruCode(Kind::HighPass), sampleRateHz, frequencyHz, T(0), q);
}

template <typename T, int n>
void orucGenfilter<T, n>::setupLSm(T sampleRateHz, T frequencyHz, T bandGainDb, T slope)
{
    // The slope shapes only the second-order section here.
    storeDesign(*this, oruCode(Kind::LowShelfFirstOrder), sampleRateHz, frequencyHz, bandGainDb, slope);
}

template <typename T, int n>
void orucGenfilter<T, n>::setupHSm(T sampleRateHz, T frequencyHz, T bandGainDb, T slope)
{
    storeDesign(*this, oruCode(Kind::HighShelfFirstOrder), sampleRateHz, frequencyHz, bandGainDb, slope);
}

template <typename T, int n>
void orucGenfilter<T, n>::setupLowPassGain(T sampleRateHz, T frequencyHz, T bandGainDb, T q)
{
    // The band gain affects neither section of this type; it only sets m_blendGain, about 2 at +6
    // dB.
    storeDesign(*this, oruCode(Kind::LowPassBlend), sampleRateHz, frequencyHz, bandGainDb, q);
}

template <typename T, int n>
void orucGenfilter<T, n>::setupHighPassGain(T sampleRateHz, T frequencyHz, T bandGainDb, T q)
{
    storeDesign(*this, oruCode(Kind::HighPassBlend), sampleRateHz, frequencyHz, bandGainDb, q);
}

// These match the extern template declarations in the header. The member definitions live in this
// source file, so another combination of T and n needs its own line here and there.
template class orucGenfilter<float, 0>;
template class orucGenfilter<double, 1>;
