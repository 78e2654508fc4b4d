#pragma once
// The presence and resonance controls of a power amplifier, which shape the negative-feedback
// signal rather than the signal itself: cutting a band of the feedback raises it at the output.
// Each section is a first-order shelf, a first-order filter blended with its own input:
//   presence:  s = g1 x + (1 - g1) lowpass(x),   corner 1 / (2 pi Ra Ca), g1 = (Ra || Rp) / (Ra || Rc),
//              Rp = 0.0225^P Rc the active part of the presence pot (P = knob / 10);
//   resonance: y = g2 s + (1 - g2) highpass(s), B = (Ra || Rp) + Rb, Rr = 0.0025^(1 - r) Rd,
//              corner 1 / (2 pi (B || Rr) Cb), g2 = B / (B + Rr).
// Presence up brightens the amplifier (less treble in the feedback), resonance up deepens the
// bass. Both recomputes use 2 pi = 6.2831850 and single-precision knob laws.
//
// Units: resistances in ohms, capacitances in farads, knobs 0..10 (outside values act as the
// nearest end), sample rate in Hz. There is no set-up call: the owner writes the rate and the
// six parts, zeroes both knobs, then calls both setters with its stored knobs.
//
// Threads: the setters follow the rule at orucModuleCore::OnSetParameter (they may run on the
// audio thread, at the top of a block); processSample on the audio thread. Nothing allocates;
// histories persist across recomputes. A setter's cost is bounded: the two sections' laws and at
// most two first-order designs (a section whose inputs stand designs nothing). Until the first
// setter the network passes its input unchanged.
#include "orucGenfilter.h"

// v as computed, kept out of a multiply-add with the sum it joins: where a sum has two products
// the compiler may fuse either, and a sample and the lanes of both channels must round alike.
template <typename V>
__attribute__((always_inline)) inline V oruUnfused(V v)
{
    asm("" : "+x"(v));
    return v;
}

template <typename T, int n>
class orucPresence {
public:
    orucPresence() = default;
    virtual ~orucPresence() = default;

    // Control side: store a knob (0..10) and recompute both sections.
    void setPresence(float knob);
    void setResonance(float knob);

    // Audio thread: one sample of channel 0 or 1.
    T processSample(T x, int channel)
    {
        const T a = m_presenceFilter.processFirstOrder(x, channel);
        const T s = a + (x - a) * m_presenceFilter.m_blendGain;
        const T b = m_resonanceFilter.processFirstOrder(s, channel);
        return b + (s - b) * m_resonanceFilter.m_blendGain;
    }

    // t + processSample(x, c) for a network inside a feedback loop, x being the loop's feedback
    // given in parts, x = slope saturated + rest (the loop's last value, `saturated`, arriving
    // last): both sections are linear, so their output is gain x plus their history terms
    // weighted, and the sum waits on `saturated` through one multiply-add instead of both
    // sections' steps. The histories move on as processSample(x, c) moves them, and its own
    // output goes to `output`; only the sum's rounding differs from t + output, in the last bits.
    T joinFolded(T t, T x, T slope, T saturated, T rest, int c, T& output)
    {
        return joinFolded(fold(), t, x, slope, saturated, rest, c, output);
    }

    // Whether owners fold the join: in single precision. In double precision, where the engine
    // runs its fused multiply-adds everywhere, the lanes of both channels and a sample would not
    // contract the folded sums alike; owners keep t + processSample(x, c) there.
    static constexpr bool kFolds = sizeof(T) == sizeof(float);

    // The weights joinFolded works with: x's gain through both sections, and those of the
    // presence and resonance sections' history terms (firstOrderPast).
    struct Fold {
        T gain, lowPast, highPast;
    };
    Fold fold() const
    {
        const orucGenfilter<T, n>&low = m_presenceFilter, &high = m_resonanceFilter;
        const T lowRest = T(1) - low.m_blendGain, highRest = T(1) - high.m_blendGain;
        const T lowGain = low.m_c0 * lowRest + low.m_blendGain, highGain = high.m_c0 * highRest + high.m_blendGain;
        return {highGain * lowGain, highGain * lowRest, highRest};
    }
    // The same with the weights taken beforehand (fold(), for a run of samples the design holds).
    __attribute__((always_inline)) T joinFolded(const Fold& f, T t, T x, T slope, T saturated, T rest, int c,
                                                T& output)
    {
        const T sum = joinFolded(f, t, slope, saturated, rest, m_presenceFilter.firstOrderPast(c),
                                 m_resonanceFilter.firstOrderPast(c));
        output = processSample(x, c);
        return sum;
    }
    // The folded sum on a value of either kind (a sample, or both channels' lanes) from the
    // sections' history terms as they stand before x.
    template <typename V>
    __attribute__((always_inline)) static V joinFolded(const Fold& f, V t, V slope, V saturated, V rest, V lowPast,
                                                       V highPast)
    {
        return (f.gain * slope) * saturated + (f.gain * rest + (t + (f.lowPast * lowPast + oruUnfused(f.highPast * highPast))));
    }

    // --- state --------------------------------------------------------------------------------
    orucGenfilter<T, n> m_presenceFilter;    // type 10: first-order low-pass + blend gain g1
    orucGenfilter<T, n> m_resonanceFilter;   // type 11: first-order high-pass + blend gain g2
    T m_sampleRate = T(44100);               // Hz
    T m_baseResistance = T(1350);            // Ra, ohm, across the active part of the presence pot
    T m_seriesResistance = T(33000);         // Rb, ohm, in series in the resonance section
    T m_presencePot = T(10000);              // Rc, ohm
    T m_presenceCapacitance = T(2.2e-7);     // Ca, farad
    T m_resonancePot = T(1000000);           // Rd, ohm
    T m_resonanceCapacitance = T(1e-8);      // Cb, farad
    T m_presence = T(0);                     // knob 0..10
    T m_resonance = T(0);                    // knob 0..10

private:
    void recompute();
};

extern template class orucPresence<float, 0>;
extern template class orucPresence<double, 1>;
