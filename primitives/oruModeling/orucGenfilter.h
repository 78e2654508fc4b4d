#pragma once
// Generic filter used by every module: one design of one of eleven types yields a second-order
// section (audio-EQ-cookbook biquad; the shelves use the older slope form of the shelf term) and
// a first-order section of the same kind, with two channels of direct-form-I history. The owner
// picks per call which section runs: processSample (second order) or processFirstOrder. Both
// share the channel's history.
//
// Types: 1 peaking, 2 low shelf, 3 high shelf, 4 low-pass, 5 high-pass, 6 notch, 7 band-pass
// (0 dB peak), 8/9 low/high shelf with a first-order section centred on the frequency, 10/11
// low/high-pass with a blend gain. Any other type is unsupported: the design stops and keeps the
// previous second-order response with a pass-through first-order section.
//
// Units: sample rate and frequency in Hz, band gain in standard dB (10^(dB/20)) for the
// second-order section, output level as a linear factor; the first-order shelves, the blend
// gain and setGainDB use the engine's 8.656 dB scale. The normalised angular frequency is
// w = frequency * 6.283 / sample rate (6.283, not 2*pi).
//
// Threads: no locks. Design changes (configure, reset, setters, shortcuts) follow the rule at
// orucModuleCore::OnSetParameter: an owner's parameter hook may design on the audio thread, at
// the top of a block. A design's cost is bounded (a sine, a cosine, a power and a few
// exponentials; setFirstOrderDesign only the exponentials), and setDesign makes several setters'
// values one design. The steps run on the audio thread. Nothing allocates. Members are public so
// that owners may run the steps inline on their own.
#include <cmath>
#include <cstdint>

#include <cfloat>
#include <cstddef>
#include <type_traits>

#include "oruDecibel.h"
#include "oruDenormalModes.h"
#include "oruFieldRules.h"
#include "oruParam.h"
#include "oruStockIds.h"

// Names the filter editors list for types 1..7 (index = type - 1); types 8..11 are set by code.
inline constexpr const char* g_orucFilterTypeNames[7] = {
    "Eq", "Low shelf", "High shelf", "Low pass", "High pass", "Notch", "Band pass",
};

// One filter band's settings as modules store them in preset blocks (36 bytes, fixed layout).
struct orucFilterSettings {
    oruParamFloat frequencyHz;  // centre or corner frequency
    oruParamFloat bandGainDb;   // boost or cut, standard dB
    oruParamFloat q;            // Q, also the shelf slope
    oruParamFloat levelDb;      // output level, 8.656 dB scale; kOruSilenceDb means level 0
    oruParamInt type;           // 0 = off, 1..11 as orucGenfilter
    int32_t reserved[4];        // kept and copied, never read
};
static_assert(sizeof(orucFilterSettings) == 36);

// What a stored band record may hold: the audible range for the frequency, the editor's
// ranges for gain and Q, any level up to +48 dB (the lowest float stays level 0), the types
// 0..11. An unusable value becomes a 1 kHz peaking band at 0 dB, Q 1, level 0 dB.
inline constexpr oruFieldRule kOrucFilterSettingsRules[] = {
    oruFloatRule(offsetof(orucFilterSettings, frequencyHz), 10.0f, 24000.0f, 1000.0f),
    oruFloatRule(offsetof(orucFilterSettings, bandGainDb), -48.0f, 48.0f, 0.0f),
    oruFloatRule(offsetof(orucFilterSettings, q), 0.01f, 100.0f, 1.0f),
    oruFloatRule(offsetof(orucFilterSettings, levelDb), -FLT_MAX, 48.0f, 0.0f),
    oruIntRule(offsetof(orucFilterSettings, type), 0, 11, 1),
};

// Cleans `count` stored band records in place; answers the number of fields it changed.
inline int orucCleanFilterSettings(orucFilterSettings* bands, int count = 1)
{
    int changed = 0;
    for (int k = 0; k < count; ++k) changed += oruCleanFields(&bands[k], kOrucFilterSettingsRules);
    return changed;
}

// Lanes of one SSE2 register, for steps that run both channels side by side.
typedef float orucFloatLanes __attribute__((vector_size(16)));
typedef double orucDoubleLanes __attribute__((vector_size(16)));
typedef int32_t orucInt32Lanes __attribute__((vector_size(16)));
typedef int64_t orucInt64Lanes __attribute__((vector_size(16)));

// One channel's direct-form-I history.
template <typename T>
struct orucFilterHistory {
    T y2;  // y[n-2]
    T y1;  // y[n-1]
    T x2;  // x[n-2]
    T x1;  // x[n-1]
};

template <typename T, int n>
class orucGenfilter {
public:
    // Initial design of the given type (600 Hz peaking for type 1, 160 Hz for 2/8, 12000 Hz for
    // 3/9, else 1000 Hz), 0 dB, Q and slope 1, level 1, zero history.
    explicit orucGenfilter(int32_t type = oruCode(oruFilterType::Peaking), T sampleRateHz = T(44100));
    virtual ~orucGenfilter() = default;
    orucGenfilter(const orucGenfilter&) = default;
    orucGenfilter& operator=(const orucGenfilter&) = default;

    // Whole design from a band record (floats cleaned on read); type 0 resets to pass-through.
    // Always recomputes; never touches the history.
    void configure(T sampleRateHz, const orucFilterSettings& settings);
    // Neutral design (low shelf at 0 dB, 1000 Hz, 44100 Hz): passes the signal at level 1,
    // or at level 0 when mute is true.
    void reset(bool mute);

    // General setters: store and redesign only when the value differs from the stored one
    // (NaN compares as equal and is ignored, except by setGainDB).
    void setType(int32_t type);
    void setFrequency(T frequencyHz);
    void setQ(T q);                 // sets Q and the shelf slope
    void setBandGainDb(T bandGainDb);
    void setGainDB(T levelDb);      // output level e^(dB/8.656); silence value or NaN -> 0
    void setLevel(T level);         // output level as a linear factor
    void setSampleRate(T sampleRateHz);
    // Several setters in one: stores the type, rate, frequency, band gain, Q (with the shelf
    // slope) and output level as setType, setSampleRate, setFrequency, setBandGainDb, setQ and
    // setLevel would one after the other, and redesigns once when any of them changed: the same
    // design bit for bit, for the work of one.
    void setDesign(int32_t type, T sampleRateHz, T frequencyHz, T bandGainDb, T q, T level);
    // The same for an owner that runs only the first-order section (processFirstOrder and its
    // block and chained forms): it designs that section and the blend gain alone, bit for bit
    // as a full design would, without the second-order section's sine, cosine and power. The
    // second-order section (and m_A, m_w, m_sinW, m_cosW, m_alpha, m_beta, m_raw) keeps an
    // older design and must not run until a full design.
    void setFirstOrderDesign(int32_t type, T sampleRateHz, T frequencyHz, T bandGainDb, T q, T level);
    // setBandGainDb, and setFrequency with it, for such an owner.
    void setFirstOrderBandGainDb(T bandGainDb)
    {
        setFirstOrderDesign(m_type, m_sampleRateHz, m_frequencyHz, bandGainDb, m_q, m_level);
    }
    void setFirstOrderFrequencyGain(T frequencyHz, T bandGainDb)
    {
        setFirstOrderDesign(m_type, m_sampleRateHz, frequencyHz, bandGainDb, m_q, m_level);
    }

    // Set-up shortcuts: store the whole design (output level 1) and redesign once.
    void setupEQ(T sampleRateHz, T frequencyHz, T bandGainDb, T q);
    void setupLowShelf(T sampleRateHz, T frequencyHz, T bandGainDb, T slope);
    void setupHighShelf(T sampleRateHz, T frequencyHz, T bandGainDb, T slope);
    void setupLP(T sampleRateHz, T frequencyHz, T q = T(0.5));
    void setupHP(T sampleRateHz, T frequencyHz, T q = T(0.5));
    void setupLSm(T sampleRateHz, T frequencyHz, T bandGainDb, T slope = T(0.5));
    void setupHSm(T sampleRateHz, T frequencyHz, T bandGainDb, T slope = T(0.5));
    void setupLowPassGain(T sampleRateHz, T frequencyHz, T bandGainDb, T q);
    void setupHighPassGain(T sampleRateHz, T frequencyHz, T bandGainDb, T q);

    // Zeroes the history of both channels (designs never do this themselves).
    void clearHistory();
    // Control side: zeroes the history when any value of it is not finite, since a NaN that
    // reached the recursion would otherwise stay there for good. Returns true when it did.
    bool clearNonFiniteHistory()
    {
        for (const orucFilterHistory<T>& h : m_history) {
            if (!std::isfinite(h.y2) || !std::isfinite(h.y1) || !std::isfinite(h.x2) || !std::isfinite(h.x1)) {
                clearHistory();
                return true;
            }
        }
        return false;
    }

    // Audio thread: one second-order step of a channel (0 or 1). The per-sample steps flush
    // their output unless `flush` is false (a road under oruDenormalsOffScope).
    template <bool flush = true>
    T processSample(T x, int channel)
    {
        orucFilterHistory<T>& h = m_history[channel];
        T y = m_B0 * x + m_B1 * h.x1 + m_B2 * h.x2 - m_A1 * h.y1 - m_A2 * h.y2;
        y = oruFlushDenormalIf<flush>(y);
        return shiftHistory(h, x, y);
    }

    // Audio thread: one first-order step of a channel; updates only x[n-1] and y[n-1].
    template <bool flush = true>
    T processFirstOrder(T x, int channel)
    {
        orucFilterHistory<T>& h = m_history[channel];
        T y = m_c0 * x + m_c1 * h.x1 + m_p * h.y1;
        y = oruFlushDenormalIf<flush>(y);
        h.y1 = y;
        h.x1 = x;
        return y;
    }

    // Audio thread: processSample and processFirstOrder over `count` samples of a channel in
    // place, with the same values bit for bit; the history stays in registers over the block.
    void processBlock(T* samples, int count, int channel)
    {
        orucFilterHistory<T> h = m_history[channel];
        const T b0 = m_B0, b1 = m_B1, b2 = m_B2, a1 = m_A1, a2 = m_A2;
        for (int i = 0; i < count; ++i) {
            const T x = samples[i];
            const T y = oruFlushDenormal(b0 * x + b1 * h.x1 + b2 * h.x2 - a1 * h.y1 - a2 * h.y2);
            samples[i] = shiftHistory(h, x, y);
        }
        m_history[channel] = h;
    }
    void processFirstOrderBlock(T* samples, int count, int channel)
    {
        T x1 = m_history[channel].x1, y1 = m_history[channel].y1;
        const T c0 = m_c0, c1 = m_c1, p = m_p;
        for (int i = 0; i < count; ++i) {
            const T x = samples[i];
            y1 = oruFlushDenormal(c0 * x + c1 * x1 + p * y1);
            x1 = x;
            samples[i] = y1;
        }
        m_history[channel].x1 = x1;
        m_history[channel].y1 = y1;
    }

    // Audio thread: processFirstOrderBlock of filters[0], then filters[1], ... over both channels
    // (a on channel 0, b on channel 1), with the same values bit for bit. The two channels run
    // side by side in one SSE2 register and every history stays in registers over the block.
    // With `flush` false no step flushes (a road under oruDenormalsOffScope).
    template <size_t count, bool flush = true>
    static void firstOrderCascadePair(orucGenfilter* const (&filters)[count], T* a, T* b, int length)
    {
        using Lane = std::conditional_t<sizeof(T) == 4, orucFloatLanes, orucDoubleLanes>;
        using Bits = std::conditional_t<sizeof(T) == 4, orucInt32Lanes, orucInt64Lanes>;
        using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
        const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
        // Float registers hold the pair twice: every lane is filled, so no step has to clear the
        // upper half of a register (the register-to-register move that does so is one some
        // instruction-counting tools cannot decode).
        const auto pair = [](T left, T right) {
            if constexpr (sizeof(T) == 4) return Lane{left, right, left, right};
            else return Lane{left, right};
        };
        Lane c0[count], c1[count], p[count], x1[count], y1[count];
        for (size_t k = 0; k < count; ++k) {
            const orucGenfilter& f = *filters[k];
            c0[k] = Lane{} + f.m_c0;
            c1[k] = Lane{} + f.m_c1;
            p[k] = Lane{} + f.m_p;
            x1[k] = pair(f.m_history[0].x1, f.m_history[1].x1);
            y1[k] = pair(f.m_history[0].y1, f.m_history[1].y1);
        }
        for (int i = 0; i < length; ++i) {
            Lane x = pair(a[i], b[i]);
#pragma GCC unroll 8
            for (size_t k = 0; k < count; ++k) {
                const Lane y = c0[k] * x + c1[k] * x1[k] + p[k] * y1[k];
                // oruFlushDenormal on each lane: +0 where the exponent is all zeros.
                const Bits bits = (Bits)y;
                const Bits kept = flush ? bits & ~((bits & exponent) == 0) : bits;
                x1[k] = x;
                y1[k] = (Lane)kept;
                x = y1[k];
            }
            a[i] = x[0];
            b[i] = x[1];
        }
        for (size_t k = 0; k < count; ++k) {
            orucGenfilter& f = *filters[k];
            f.m_history[0].x1 = x1[k][0];
            f.m_history[1].x1 = x1[k][1];
            f.m_history[0].y1 = y1[k][0];
            f.m_history[1].y1 = y1[k][1];
        }
    }

    // Audio thread: processFirstOrderBlock of filters[0], then filters[1], ... over `length`
    // samples of one channel in place, with the same values bit for bit. The filters step each
    // sample in turn, so the processor overlaps their recursions instead of running one filter's
    // whole block after another; every history stays in registers over the block. With `flush`
    // false no step flushes (a road under oruDenormalsOffScope).
    template <size_t count, bool flush = true>
    __attribute__((always_inline)) static void firstOrderCascade(orucGenfilter* const (&filters)[count], T* samples,
                                                                 int length, int channel)
    {
        T c0[count], c1[count], p[count], x1[count], y1[count];
        for (size_t k = 0; k < count; ++k) {
            const orucGenfilter& f = *filters[k];
            c0[k] = f.m_c0;
            c1[k] = f.m_c1;
            p[k] = f.m_p;
            x1[k] = f.m_history[channel].x1;
            y1[k] = f.m_history[channel].y1;
        }
        T* __restrict s = samples;
        for (int i = 0; i < length; ++i) {
            T x = s[i];
#pragma GCC unroll 8
            for (size_t k = 0; k < count; ++k) {
                y1[k] = oruFlushDenormalIf<flush>(c0[k] * x + c1[k] * x1[k] + p[k] * y1[k]);
                x1[k] = x;
                x = y1[k];
            }
            s[i] = x;
        }
        for (size_t k = 0; k < count; ++k) {
            filters[k]->m_history[channel].x1 = x1[k];
            filters[k]->m_history[channel].y1 = y1[k];
        }
    }

    // Audio thread: the same two steps for a filter inside a chain of filters. The history terms
    // are summed first and the new input joins last, so a chain waits on one multiply and one add
    // per filter instead of the whole sum; the result may differ from processSample and
    // processFirstOrder in the last bit.
    template <bool flush = true>
    __attribute__((always_inline)) T processSampleChained(T x, int channel)
    {
        orucFilterHistory<T>& h = m_history[channel];
        const T past = ((m_B1 * h.x1 + m_B2 * h.x2) - m_A2 * h.y2) - m_A1 * h.y1;
        return shiftHistory(h, x, oruFlushDenormalIf<flush>(m_B0 * x + past));
    }
    template <bool flush = true>
    T processFirstOrderChained(T x, int channel)
    {
        return finishFirstOrder<flush>(x, firstOrderPast(channel), channel);
    }
    // processFirstOrderChained in two halves, for owners that need the history term before the
    // input is known: finishFirstOrder(x, firstOrderPast(c), c) is one step.
    T firstOrderPast(int channel) const
    {
        const orucFilterHistory<T>& h = m_history[channel];
        return m_c1 * h.x1 + m_p * h.y1;
    }
    template <bool flush = true>
    T finishFirstOrder(T x, T past, int channel)
    {
        orucFilterHistory<T>& h = m_history[channel];
        const T y = oruFlushDenormalIf<flush>(m_c0 * x + past);
        h.y1 = y;
        h.x1 = x;
        return y;
    }

    // True when a section passes its input unchanged in exact arithmetic: the second-order
    // numerator equals its denominator (a peaking or shelving band at 0 dB with level 1, a
    // reset(false) filter), or the first-order section has unit gain with its zero on its pole.
    // Owners may then skip the step; only rounding in the last bit and the decay of a history
    // left from an earlier design are lost.
    bool secondOrderPasses() const { return m_B0 == T(1) && m_B1 == m_A1 && m_B2 == m_A2; }
    bool firstOrderPasses() const { return m_c0 == T(1) && m_c1 == -m_p; }

    // Moves a second-order history on by one sample; returns y.
    static T shiftHistory(orucFilterHistory<T>& h, T x, T y)
    {
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }

    // Designs both sections from the stored settings (run by every design change).
    void recompute();
    // Designs the first-order section and the blend gain alone (see setFirstOrderDesign).
    void recomputeFirstOrder();
    // Stores a setter's value and redesigns, only when it differs from the stored one.
    void redesignWith(T& field, T value);

    // --- state, in declaration order -------------------------------------------------------
    bool m_ready = false;       // set when the last design completed with a supported type
    bool m_designed = false;    // set once any design completed
    T m_raw[6] = {};            // b0, b1, b2, a0, a1, a2 before normalisation
    T m_sampleRateHz = T(44100);
    T m_frequencyHz = T(0);     // limited to 0.49 * sample rate by the design
    T m_q = T(1);               // floored to 0.05 by the design
    T m_slope = T(1);           // shelf slope S; clamped to [0.5, 1.9] for types 2, 3, 8..11
    T m_bandGainDb = T(0);
    T m_level = T(1);           // linear output level on every feed-forward coefficient
    T m_blendGain = T(0);       // types 10/11 only: G(band gain) * level
    T m_w = T(0);               // frequency * 6.283 / sample rate
    T m_sinW = T(0);
    T m_cosW = T(0);
    T m_alpha = T(0);
    T m_A = T(1);               // sqrt(10^(dB'/20))
    T m_beta = T(0);            // shelf term
    int32_t m_type = oruCode(oruFilterType::Peaking);
    T m_p = T(0);               // first-order pole
    T m_c0 = T(1);              // first-order weight of x[n]
    T m_c1 = T(0);              // first-order weight of x[n-1]
    T m_B0 = T(1), m_B1 = T(0), m_B2 = T(0), m_A1 = T(0), m_A2 = T(0);  // normalised biquad
    orucFilterHistory<T> m_history[2] = {};

private:
    void recomputeSections(bool secondOrder);
    void designSecondOrder();
    void designFirstOrderSection(T dbDesign);
    // The values of setDesign stored by the setters' rules; true when any changed.
    bool storeSetterValues(int32_t type, T sampleRateHz, T frequencyHz, T bandGainDb, T q, T level);
};

extern template class orucGenfilter<float, 0>;
extern template class orucGenfilter<double, 1>;
