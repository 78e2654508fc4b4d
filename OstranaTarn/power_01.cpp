#include "power_01.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "oruCpuFeatures.h"
#include "oruDecibel.h"
#include "oruLog.h"
#include "oruChannelLoops.h"
#include "oruModuleRegistry.h"
#include "oruDenormalModes.h"
#include "orucTube3Pair.h"

namespace {
// The lane policy of the stereo road's stages and supply: the block runs under
// oruDenormalsOffScope, so their filter steps leave the flushes to the processor, as the mono
// road's per-channel steps do. The parts after the output stage flush as before in both roads.
template <typename T>
using PowerLanes = orucLanePair<T, false>;
}  // namespace

// Node 0 and drawCurrent of a supply on both channels in the lanes of one register, each lane
// its channel's steps in drawCurrent's order; the state stays in registers from construction to
// store().
template <typename T, int n>
struct orucPowerSupplyPair {
    using P = PowerLanes<T>;
    using Lane = typename P::Lane;

    explicit orucPowerSupplyPair(const orucPowerSupply<T, n>& s)
        : supply(s), first(P::load(s.m_currentSmoother1)), second(P::load(s.m_currentSmoother2)),
          node(P::make(s.m_node[0][0], s.m_node[0][1]))
    {
    }
    // processNode(0, c) of both channels.
    Lane level() const { return node; }
    __attribute__((always_inline)) void drawCurrent(Lane signal, std::atomic<float>& meter)
    {
        const Lane i = P::plainFirstOrder(supply.m_currentSmoother1, first, signal < Lane{} ? -signal : signal);
        const Lane current = P::plainSecondOrder(supply.m_currentSmoother2, second, i);
        Lane v = node;
        v = clampUnit(v - supply.m_discharge * v * current);
        v = clampUnit(v + (T(1) - v) * supply.m_recharge);
        node = v;
        meter.store(float(v[0]), std::memory_order_relaxed);
    }
    void store(orucPowerSupply<T, n>& s) const
    {
        P::store(s.m_currentSmoother1, first);
        P::store(s.m_currentSmoother2, second);
        for (int c = 0; c < 2; ++c) s.m_node[0][c] = node[c];
    }
    std::atomic<float>& meter(orucPowerSupply<T, n>& s) const { return s.m_level; }

private:
    __attribute__((always_inline)) static Lane clampUnit(Lane v)
    {
        return v < Lane{} ? Lane{} : (v > P::all(T(1)) ? P::all(T(1)) : v);
    }

    const orucPowerSupply<T, n>& supply;
    typename P::History first, second;
    Lane node;
};

namespace {

// The push-pull output stage (processPushPull of kind 2, processLongTailPair) on both channels
// with its two inputs side by side: the lanes {input A channel 0, A channel 1, B channel 0, B
// channel 1} of one vector carry both inputs' shaping filter, up-sampling and table readings, so
// the two grids' work of both channels is one instruction stream; the readings' difference, the
// blend, the decimation and the output side go on in orucPushPullPair's pair lanes. Each lane
// takes its channel's steps of processLongTailPair in their order with the same roundings, so
// the same values bit for bit. The state stays in registers from construction to store().
typedef float QuadFloat __attribute__((vector_size(16)));
typedef double QuadDouble __attribute__((vector_size(32)));
typedef float TwoFloat __attribute__((vector_size(8)));
typedef double TwoDouble __attribute__((vector_size(16)));
typedef int32_t QuadInt32 __attribute__((vector_size(16)));
typedef int64_t QuadInt64 __attribute__((vector_size(32)));

// A table's lookupAt on four lanes at table coordinates p, in place: lanes 0 and 1 on row
// `low`, lanes 2 and 3 on row `high`. Where every coordinate lies inside the table (the usual
// case) the operations of orucAutoLut::lookupAt in its order on all four lanes at once, each
// segment's ends read as a pair of neighbours; anywhere else the table's own lookupAt lane by
// lane. The same values bit for bit. References only: a double quad is an AVX value, which the
// generic entry passes in no register.
template <int N, int K, typename T, int n, typename Quad>
__attribute__((always_inline)) inline void lookupQuadAt(const orucAutoLut<N, K, T, n>& table, Quad& p, int low, int high)
{
    using Table = orucAutoLut<N, K, T, n>;
    using QuadBits = std::conditional_t<sizeof(T) == 4, QuadInt32, QuadInt64>;
    using Two = std::conditional_t<sizeof(T) == 4, TwoFloat, TwoDouble>;
    const QuadBits inside = (p >= Quad{}) & (p < Quad{} + T(N - 1));
    uint64_t words[sizeof(QuadBits) / 8];
    std::memcpy(words, &inside, sizeof words);
    uint64_t all = ~uint64_t(0);
    for (uint64_t w : words) all &= w;
    if (__builtin_expect(all == ~uint64_t(0), 1)) {
        const T* e[2] = {table.m_rowData[low], table.m_rowData[high]};
        const Quad round = Quad{} + Table::kRound;
        const Quad r = (p - T(0.5)) + round;
        const QuadBits index = (QuadBits)r - (QuadBits)round;
        const Quad frac = p - (r - round);
        Two at[4];
        for (int k = 0; k < 4; ++k) std::memcpy(&at[k], e[k / 2] + int(index[k]), sizeof(Two));
        const Quad first = __builtin_shufflevector(at[0], at[1], 0, 1, 2, 3);
        const Quad second = __builtin_shufflevector(at[2], at[3], 0, 1, 2, 3);
        const Quad below = __builtin_shufflevector(first, second, 0, 2, 4, 6);
        const Quad above = __builtin_shufflevector(first, second, 1, 3, 5, 7);
        p = ((Quad{} + T(1)) - frac) * below + frac * above;
        return;
    }
    p = Quad{table.lookupAt(p[0], low), table.lookupAt(p[1], low), table.lookupAt(p[2], high),
             table.lookupAt(p[3], high)};
}

template <typename T, int n>
struct PushPullQuadOf {
    using P = PowerLanes<T>;
    using Lane = typename P::Lane;
    using Tube = orucTube3<T, n>;
    using Quad = std::conditional_t<sizeof(T) == 4, QuadFloat, QuadDouble>;
    using Two = std::conditional_t<sizeof(T) == 4, TwoFloat, TwoDouble>;
    using QuadBits = std::conditional_t<sizeof(T) == 4, QuadInt32, QuadInt64>;
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    // A filter's channel histories, the A input's in lanes 0 and 1, the B input's in 2 and 3.
    struct History {
        Quad x1, x2, y1, y2;
    };
    // The A input's filter in lanes 0 and 1, the B input's in 2 and 3.
    struct Coefficients {
        Coefficients(const orucGenfilter<T, n>& a, const orucGenfilter<T, n>& b)
            : m_B0{a.m_B0, a.m_B0, b.m_B0, b.m_B0}, m_B1{a.m_B1, a.m_B1, b.m_B1, b.m_B1},
              m_B2{a.m_B2, a.m_B2, b.m_B2, b.m_B2}, m_A1{a.m_A1, a.m_A1, b.m_A1, b.m_A1},
              m_A2{a.m_A2, a.m_A2, b.m_A2, b.m_A2}
        {
        }
        Quad m_B0, m_B1, m_B2, m_A1, m_A2;
    };

    explicit PushPullQuadOf(Tube& t)
        : t(t), f(t, t.cathodeLowPass, t.cathodeHighPass, t.biasShiftLowPass), pre(t.characterPre, t.characterPreB),
          nyquist(t.nyquistLowPass, t.nyquistLowPassB), hPre(load(t.characterPre, t.characterPreB)),
          hNyquist(load(t.nyquistLowPass, t.nyquistLowPassB)), decimation(P::load(t.decimationLowPass)),
          previous{t.oversampleState[2], t.oversampleState[3], t.oversampleState[4], t.oversampleState[5]},
          xmin(Quad{} + t.table.m_xmin), invStep(Quad{} + t.table.m_invStep)
    {
        for (int row = 0; row < 2; ++row)
            grid[row] = Quad{t.operatingGrid[row][0], t.operatingGrid[row][1], t.operatingGrid[row][0],
                             t.operatingGrid[row][1]};
    }
    // orucPushPullPair::step(xA, xB, weight) on the pair lanes.
    __attribute__((always_inline)) Lane step(Lane xA, Lane xB, Lane weight)
    {
        const Quad x = {xA[0], xA[1], xB[0], xB[1]};
        Quad a = x;
        if (!t.passCharacterPre) secondOrder(pre, hPre, a);
        // upsample: the mean with the previous input, then the input itself.
        Quad half[2] = {(previous + a) * T(0.5), a};
        previous = a;
        secondOrder(nyquist, hNyquist, half[0]);
        secondOrder(nyquist, hNyquist, half[1]);
        Lane s[2];
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            Quad r = grid[0] + half[k];
            lookup(r, 0);
            const Lane row0 = difference(r);
            if (t.rowsAlike) {
                s[k] = row0;
                continue;
            }
            r = grid[1] + half[k];
            lookup(r, 1);
            const Lane row1 = difference(r);
            s[k] = row0 * weight + row1 * (P::all(T(1)) - weight);
        }
        // decimate, then removeIdle and the inverted output side.
        const Lane q1 = P::secondOrder(t.decimationLowPass, decimation, s[0]);
        const Lane q2 = P::secondOrder(t.decimationLowPass, decimation, s[1]);
        return f.invertedOutput(t, (q1 + q2) * T(0.5));
    }
    void store()
    {
        // The pair filters' own copy of characterPre's history was never stepped: it takes the A
        // lanes before everything goes back.
        f.hPre = {P::make(hPre.x1[0], hPre.x1[1]), P::make(hPre.x2[0], hPre.x2[1]), P::make(hPre.y1[0], hPre.y1[1]),
                  P::make(hPre.y2[0], hPre.y2[1])};
        f.storeTo(t);
        storeHistory(t.characterPreB, hPre, 2);
        storeHistory(t.nyquistLowPass, hNyquist, 0);
        storeHistory(t.nyquistLowPassB, hNyquist, 2);
        P::store(t.decimationLowPass, decimation);
        for (int k = 0; k < 4; ++k) t.oversampleState[2 + k] = previous[k];
    }

private:
    static History load(const orucGenfilter<T, n>& a, const orucGenfilter<T, n>& b)
    {
        const orucFilterHistory<T>*ha = a.m_history, *hb = b.m_history;
        return {Quad{ha[0].x1, ha[1].x1, hb[0].x1, hb[1].x1}, Quad{ha[0].x2, ha[1].x2, hb[0].x2, hb[1].x2},
                Quad{ha[0].y1, ha[1].y1, hb[0].y1, hb[1].y1}, Quad{ha[0].y2, ha[1].y2, hb[0].y2, hb[1].y2}};
    }
    // Lanes first and first + 1 into the filter's channel histories.
    static void storeHistory(orucGenfilter<T, n>& to, const History& h, int first)
    {
        for (int c = 0; c < 2; ++c) {
            to.m_history[c].x1 = h.x1[first + c];
            to.m_history[c].x2 = h.x2[first + c];
            to.m_history[c].y1 = h.y1[first + c];
            to.m_history[c].y2 = h.y2[first + c];
        }
    }
    // processSampleChained on every lane, x in place (references only: a double quad is an
    // AVX value, which the generic entry passes in no register).
    __attribute__((always_inline)) static void secondOrder(const Coefficients& f, History& h, Quad& x)
    {
        const Quad past = ((f.m_B1 * h.x1 + f.m_B2 * h.x2) - f.m_A2 * h.y2) - f.m_A1 * h.y1;
        Quad y = f.m_B0 * x + past;
        flush(y);
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        x = y;
    }
    // oruFlushDenormal on each lane, in place, where the lane policy flushes.
    __attribute__((always_inline)) static void flush(Quad& y)
    {
        if constexpr (!P::kFlushes) return;
        const QuadBits exponent = QuadBits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
        const QuadBits bits = (QuadBits)y;
        y = (Quad)(bits & ~((bits & exponent) == 0));
    }
    // The A readings less the B readings, on the pair lanes.
    __attribute__((always_inline)) static Lane difference(const Quad& r)
    {
        if constexpr (sizeof(T) == 4)
            return __builtin_shufflevector(r, r, 0, 1, 0, 1) - __builtin_shufflevector(r, r, 2, 3, 2, 3);
        else
            return __builtin_shufflevector(r, r, 0, 1) - __builtin_shufflevector(r, r, 2, 3);
    }
    // The table's lookup on each lane, x in place.
    __attribute__((always_inline)) void lookup(Quad& x, int row) const
    {
        x = (x - xmin) * invStep;
        lookupQuadAt(t.table, x, row, row);
    }

    Tube& t;
    orucTubePairFilters<T, n, P> f;
    const Coefficients pre, nyquist;
    History hPre, hNyquist;
    typename P::History decimation;
    Quad previous;
    const Quad xmin, invStep;
    Quad grid[2];  // [row] each channel's operating point, for both inputs
};

// orucTubeFirstStageSupplyPair of the float engine with the blend's two table rows side by
// side: a float pair fills half a register (each channel twice), so the readings of row 0 and
// row 1 of both channels take the four lanes {row 0 channel 0, row 0 channel 1, row 1 channel 0,
// row 1 channel 1} of one, and one look-up does the work of two. The rest of the step is the
// pair's; every lane takes its operations in its order, so the same values bit for bit.
template <typename T, int n>
struct FirstStageQuadOf : orucTubeFirstStageSupplyPair<T, n, PowerLanes<T>> {
    using Base = orucTubeFirstStageSupplyPair<T, n, PowerLanes<T>>;
    using P = PowerLanes<T>;
    using Lane = typename P::Lane;
    static_assert(sizeof(T) == 4, "a double pair fills its register already");

    explicit FirstStageQuadOf(orucTube3<T, n>& t)
        : Base(t), grid{t.operatingGrid[0][0], t.operatingGrid[0][1], t.operatingGrid[1][0], t.operatingGrid[1][1]},
          clip{t.clipGrid[0], t.clipGrid[0], t.clipGrid[1], t.clipGrid[1]},
          slope{t.tangentSlope[0], t.tangentSlope[0], t.tangentSlope[1], t.tangentSlope[1]},
          offset{t.tangentOffset[0], t.tangentOffset[0], t.tangentOffset[1], t.tangentOffset[1]}
    {
    }
    // orucTubeFirstStageSupplyPair::step(in, weight).
    __attribute__((always_inline)) Lane step(Lane in, Lane weight)
    {
        orucTube3<T, n>& t = this->t;
        const Lane g = this->f.gridInput(t, P::flush(in));
        Lane y;
        const bool blended = !t.rowsAlike && (weight[0] != T(1) || weight[1] != T(1));
        if (blended)
            this->bias = blendedStep(g, weight, y);
        else
            this->bias = this->f.template step<false>(t, t.feedbackGains[0], g, this->bias, this->operatingGrid[0], y);
        // The bias offset acts from the next sample on.
        return this->f.invertedOutput(t, y);
    }

private:
    // Channels' pair of lanes `row` of a quad, as the pair lays it out.
    template <int row>
    __attribute__((always_inline)) static Lane rowOf(Lane q)
    {
        return __builtin_shufflevector(q, q, 2 * row, 2 * row + 1, 2 * row, 2 * row + 1);
    }
    // orucTubeFirstStageSupplyPair::blendedStep with both rows in one quad.
    __attribute__((always_inline)) Lane blendedStep(Lane g, Lane weight, Lane& out)
    {
        orucTube3<T, n>& t = this->t;
        const Lane p = ((grid + g - t.table.m_xmin) - this->bias) * t.table.m_invStep;
        const Lane over = g - clip;
        Lane readings = p;
        lookupQuadAt(t.table, readings, 0, 1);
        const Lane conductions = (over > Lane{} ? over : Lane{}) * t.gridConductionRatio;
        const Lane tangents = slope * p + offset;
        const Lane value[2] = {rowOf<0>(readings), rowOf<1>(readings)};
        const Lane conduction[2] = {rowOf<0>(conductions), rowOf<1>(conductions)};
        const Lane tangent[2] = {rowOf<0>(tangents), rowOf<1>(tangents)};
        return this->blendRows(weight, value, conduction, tangent, out);
    }

    const Lane grid, clip, slope, offset;  // [row 0 row 0 row 1 row 1] per channel, or the row's value
};

// Tube type of each of the three records, in block order.
constexpr int32_t kTubeTypes[3] = {1, 1, 8};

// The module's default of one tube record: the type's defaults, then the module's own values.
template <class Tube>
void loadTubeDefault(orucTubeSettings& s, int place)
{
    Tube::loadTubeDefaults(kTubeTypes[place], s);
    if (place == 0) {
        s.character = 5;            // "No character"
        s.dynamicBiasAmount = 3.0f;
        s.gridKOhm = 220.0f;
        s.attenuationDb = -15.0f;
    } else if (place == 1) {
        s.character = 4;            // "Clean"
        s.dynamicBiasAmount = 3.0f;
        s.clipLimit = 3.5f;
        s.clipSoftness = 1.0f;
        s.attenuationDb = -5.0f;
    }
}

void loadFilterDefault(orucFilterSettings& f, float hz)
{
    f.frequencyHz = hz;
    f.bandGainDb = 3.0f;
    f.q = 0.5f;
    f.levelDb = 0.0f;
    f.type = oruCode(oruFilterType::LowShelf);
}

// The parts after the output stage on both channels in the lanes of one register: the first
// "Character" shelf, the transformer at each channel's supply level and the second shelf, the
// same operations in the same order on each lane as processSample of each part on its channel.
// The histories stay in registers from construction to store().
template <typename T, int n>
struct PostPairOf {
    using P = orucLanePair<T>;
    using Lane = typename P::Lane;

    PostPairOf(const orucGenfilter<T, n>& pre, const orucTransformer<T, n>& transformer, const orucGenfilter<T, n>& post)
        : pre(pre), tr(transformer), post(post), hPre(P::load(pre)), hBypass(P::load(tr.m_bypassHighPass)),
          hPrimary(P::load(tr.m_primaryHighPass)), hSecondary(P::load(tr.m_secondaryLowPass)), hPost(P::load(post)),
          integral(P::make(tr.m_flux.m_integral[0], tr.m_flux.m_integral[1])),
          lastFlux(P::make(tr.m_flux.m_previousInput[0], tr.m_flux.m_previousInput[1]))
    {
    }
    __attribute__((always_inline)) Lane step(Lane y, Lane supplyLevel)
    {
        const Lane u = P::plainSecondOrder(pre, hPre, y);
        return P::plainSecondOrder(post, hPost, transform(u, supplyLevel));
    }
    void store(orucGenfilter<T, n>& preOut, orucTransformer<T, n>& transformer, orucGenfilter<T, n>& postOut) const
    {
        P::store(preOut, hPre);
        P::store(transformer.m_bypassHighPass, hBypass);
        P::store(transformer.m_primaryHighPass, hPrimary);
        P::store(transformer.m_secondaryLowPass, hSecondary);
        P::store(postOut, hPost);
        for (int c = 0; c < 2; ++c) {
            transformer.m_flux.m_integral[c] = integral[c];
            transformer.m_flux.m_previousInput[c] = lastFlux[c];
        }
    }

private:
    // orucTransformer::processSample on each lane.
    __attribute__((always_inline)) Lane transform(Lane x, Lane supplyLevel)
    {
        if (tr.m_bypass) return P::plainFirstOrder(tr.m_bypassHighPass, hBypass, x);
        const Lane u = x * (T(1) - (T(1) - supplyLevel) * tr.m_sagInfluence);
        const Lane p = P::plainFirstOrder(tr.m_primaryHighPass, hPrimary, u);
        integral = (p + integral) * tr.m_flux.m_leak;
        const Lane m = integral * tr.m_flux.m_rateDown;
        const Lane saturated = P::lookup(tr.m_lut, m > Lane{} ? m : -m, 0);
        const Lane bent = m > Lane{} ? saturated : -saturated;
        const Lane tap = tr.m_directContribution * p + (bent - lastFlux) * tr.m_flux.m_rateUp;
        lastFlux = bent;
        return P::plainSecondOrder(tr.m_secondaryLowPass, hSecondary, tap);
    }

    const orucGenfilter<T, n>& pre;
    const orucTransformer<T, n>& tr;
    const orucGenfilter<T, n>& post;
    typename P::History hPre, hBypass, hPrimary, hSecondary, hPost;
    Lane integral, lastFlux;
};

}  // namespace

template <typename T, int n>
power_01<T, n>::power_01(II_miscNativeAccess* host) : Core(host)
{
    std::memset(static_cast<void*>(&m_preset), 0, sizeof m_preset);
    setPresetData(nullptr, 0);
}

template <typename T, int n>
void power_01<T, n>::loadDefaults()
{
    power_01_preset& p = m_preset;
    p.drive = 3.0f;
    p.outputLevelDb = 0.0f;
    p.reserved8 = 0.0f;
    p.reserved12 = 10.0f;
    p.reserved16 = 0.0f;
    orucTubeSettings* tubes[3] = {&p.inputStage, &p.triodeStage, &p.outputStage};
    for (int place = 0; place < 3; ++place)
        loadTubeDefault<Tube>(*tubes[place], place);
    p.compressor.thresholdDb = -48.0f;
    p.compressor.compression = 15.0f;
    p.compressor.detectorTimeMs = 250.0f;
    loadPowerSupplyDefaults(1, p.powerSupply);
    // The reduced-supply factor that every preparation writes from the supply (1 - influence / 2).
    for (int place = 0; place < 3; ++place)
        tubes[place]->sagSupplyRatio = 1.0f - 0.5f * p.powerSupply.influence.get();
    loadTransformerDefaults(5, p.transformer);
    loadFilterDefault(p.characterPost, 330.0f);
    loadFilterDefault(p.characterPre, 180.0f);
}

template <typename T, int n>
void power_01<T, n>::acceptTube(orucTubeSettings& record, int place)
{
    if (!Tube::acceptSettings(record, kTubeTypes[place]))
        loadTubeDefault<Tube>(record, place);
}

template <typename T, int n>
int power_01<T, n>::setPresetData(const void* data, int size)
{
    if (!data) {
        loadDefaults();  // reserved bytes and unlisted fields stay as they are
        return 1;
    }
    const int bytes = std::clamp(size, 0, this->getPresetDataSize());
    std::memcpy(static_cast<void*>(&m_preset), data, size_t(bytes));
    // Drive 0..10 and level -32..32 dB as the catalogue gives them, then the records.
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(power_01_preset, drive), 0.0f, 10.0f, 3.0f),
        oruFloatRule(offsetof(power_01_preset, outputLevelDb), -32.0f, 32.0f, 0.0f),
    };
    const int changed = oruCleanFields(&m_preset, kRules) +
                        oruCleanFields(&m_preset.powerSupply, kOrucPowerSupplySettingsRules) +
                        oruCleanFields(&m_preset.transformer, kOrucTransformerSettingsRules) +
                        orucCleanFilterSettings(&m_preset.characterPost) + orucCleanFilterSettings(&m_preset.characterPre);
    if (changed > 0) ORU_LOG(ORU_LOG_WARNING, "power_01: %d stored values outside their range were replaced", changed);
    acceptTube(m_preset.inputStage, 0);
    acceptTube(m_preset.triodeStage, 1);
    acceptTube(m_preset.outputStage, 2);
    return 1;
}

template <typename T, int n>
T power_01<T, n>::driveGainOf(float drive)
{
    const T tenth = T(0.1f * std::clamp(drive, 0.0f, kMaxDrive));
    return T(1) - std::log((T(1) - tenth) * T(5) + T(1)) / std::log(T(6));
}

template <typename T, int n>
void power_01<T, n>::settleStages(Tube& input, Tube& triode, Tube& output, T driveGain, float rateHz)
{
    // The supply starts empty at every preparation: its weight is 0 on the first samples.
    const int samples = int(std::clamp(rateHz, 0.0f, 1.0e6f) * kSettleSeconds);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i) {
            const T b = input.processFirstStage(T(0), T(0), c);
            const T x = triode.processFirstStage(b * driveGain * T(0.33), T(0), c);
            output.processPushPull(x, -x, T(0), c);
        }
}

template <typename T, int n>
void power_01<T, n>::OnPrepareAside(const orucProcessSpec& spec)
{
    // What the stages are built from, copied under the lock (the editors change the block).
    power_01_preset copy;
    this->lock();
    copy = m_preset;  // plain data: nothing here throws with the lock held
    this->unlock();
    (void)spec;
    const float rate = this->getSampleRate();
    orucPowerSupply<T, n> supply;
    supply.setup(T(rate), copy.powerSupply);
    const float supplyFactor = supply.getTubeSupplyFactor();
    orucTubeSettings* records[3] = {&copy.inputStage, &copy.triodeStage, &copy.outputStage};
    const std::unique_ptr<Tube>* live[3] = {&m_inputStage, &m_triodeStage, &m_outputStage};
    for (int place = 0; place < 3; ++place) {
        Spare& spare = m_spares[place];
        spare.ready = false;
        orucTubeSettings& record = *records[place];
        record.sagSupplyRatio = supplyFactor;
        acceptTube(record, place);
        if (!spare.stage) spare.stage = std::make_unique<Tube>();
        spare.stage->randomSource = (*live[place])->randomSource;
        spare.stage->partner = (*live[place])->partner;
        spare.stage->cornerSeed = (*live[place])->cornerSeed;  // the sequence an in-place rebuild would draw
        spare.source = record;
        spare.stage->clearSignalState();  // it comes to rest from no history, as one rebuilt in place
        spare.stage->recompute(rate, record);
        spare.record = record;
        spare.rateHz = rate;
    }
    settleStages(*m_spares[0].stage, *m_spares[1].stage, *m_spares[2].stage, driveGainOf(copy.drive.get()), rate);
    for (Spare& spare : m_spares) spare.ready = true;
}

template <typename T, int n>
void power_01<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_MEMBER_SCOPE(power_01, OnPrepare);
    power_01_preset& p = m_preset;
    m_powerSupply.setup(T(this->getSampleRate()), p.powerSupply);
    const float supplyFactor = m_powerSupply.getTubeSupplyFactor();
    orucTubeSettings* records[3] = {&p.inputStage, &p.triodeStage, &p.outputStage};
    for (orucTubeSettings* record : records)
        record->sagSupplyRatio = supplyFactor;
    for (auto& compressor : m_compressor)
        compressor.setup(T(this->getSampleRate()), p.compressor, true);
    m_characterPost.clearNonFiniteHistory();
    m_characterPre.clearNonFiniteHistory();
    m_characterPost.configure(T(this->getSampleRate()), p.characterPost);
    m_characterPre.configure(T(this->getSampleRate()), p.characterPre);
    // An edited record, or a supply factor no stage can be built with, falls back to defaults.
    // The stage built aside from the same record at the same rate is swapped in; anything
    // else (a record changed since, or no aside build) is rebuilt here.
    std::unique_ptr<Tube>* stages[3] = {&m_inputStage, &m_triodeStage, &m_outputStage};
    bool rebuilt = false;
    for (int place = 0; place < 3; ++place) {
        acceptTube(*records[place], place);
        Spare& spare = m_spares[place];
        const bool same = spare.ready && spare.rateHz == this->getSampleRate() &&
                          std::memcmp(&spare.source, records[place], sizeof(orucTubeSettings)) == 0;
        spare.ready = false;
        if (same) {
            stages[place]->swap(spare.stage);  // the previous stage waits as the next spare
            *records[place] = spare.record;    // a repair the build made in the record
        } else {
            // From no history, as aside: it comes to rest below exactly as one built aside.
            (*stages[place])->clearSignalState();
            (*stages[place])->recompute(this->getSampleRate(), *records[place]);
            rebuilt = true;
        }
    }
    // A stage rebuilt here starts its feedback afresh: all three come to rest again together
    // (the ones swapped in were settled aside and stay at rest).
    if (rebuilt) settleStages(*m_inputStage, *m_triodeStage, *m_outputStage, driveGainOf(p.drive.get()), this->getSampleRate());
    m_transformer.setup(T(this->getSampleRate()), p.transformer, p.outputStage.schematic.get() == 3,
                        m_powerSupply.getSagInfluence());
    this->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), p.drive.get());
    for (orucChannelSmoother<T>* glide : {&m_driveGainNow, &m_outputGainNow})
        glide->setRate(double(this->getSampleRate()));
    m_driveGainNow.jumpTo(m_driveGain);  // the module fades in after a preparation
    m_outputGainNow.jumpTo(m_outputGain);
}

template <typename T, int n>
void power_01<T, n>::OnClearSignalState()
{
    m_powerSupply.clearNonFiniteState();
    for (orucSimpleCompressor<T, n>& compressor : m_compressor) compressor.clearNonFiniteState();
    m_characterPost.clearNonFiniteHistory();
    m_characterPre.clearNonFiniteHistory();
    for (std::unique_ptr<Tube>* stage : {&m_inputStage, &m_triodeStage, &m_outputStage})
        if (*stage) (*stage)->clearNonFiniteState();
    m_transformer.clearNonFiniteState();
}

template <typename T, int n>
void power_01<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    power_01_preset& p = m_preset;
    dialog->addTube(&p.inputStage, "Input stage", m_inputStage.get(), 0, 0);
    ++dialog->stage();
    dialog->addImage("tweak_gain.png", nullptr, -1, -1);
    ++dialog->stage();
    dialog->addTube(&p.triodeStage, "Triode", m_triodeStage.get(), 0, 0);
    ++dialog->stage();
    dialog->addTube(&p.outputStage, "Output stage", m_outputStage.get(), 0, 0);
    ++dialog->stage();
    dialog->addGenfilter(&p.characterPre, &m_characterPre, 1, "Character", 0);
    ++dialog->stage();
    dialog->addGenfilter(&p.characterPost, &m_characterPost, 1, "Character", 0);
    ++dialog->stage();
    dialog->addPowerSupply(&p.powerSupply, &m_powerSupply);
    dialog->addTransformer(&p.transformer);
}

template <typename T, int n>
void power_01<T, n>::applyDrive()
{
    m_driveGain = driveGainOf(m_preset.drive.get());
    m_driveGainNow.setTarget(m_driveGain);
}

template <typename T, int n>
void power_01<T, n>::applyOutputLevel()
{
    const float drive = std::clamp(m_preset.drive.get(), 0.0f, kMaxDrive);
    const float e = (m_preset.outputLevelDb.get() - 32.0f) - drive;
    m_outputGain = e == kOruSilenceDb ? T(0) : T(std::exp(std::min(e, kMaxOutputGainDb) / 8.656f));
    m_outputGainNow.setTarget(m_outputGain);
}

template <typename T, int n>
void power_01<T, n>::applyParameter(const orucParameterRow& row, float /*value*/)
{
    if (row.recompute == kDriveChange) applyDrive();
    applyOutputLevel();  // the output gain makes up for the drive
}

template <typename T, int n>
void power_01<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    oruUseFmaKernels() ? runBlockFma(buffers, count, channels) : runBlockGeneric(buffers, count, channels);
}

template <typename T, int n>
template <bool kAvx>
inline void power_01<T, n>::runBlock(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // The processor flushes denormals over the block (the engine's stream has it so already):
    // the stages' and the supply's steps need not, in either road.
    const oruDenormalsOffScope denormals;
    const int channelCount = std::clamp(channels, 0, 2);
    T* const blocks[2] = {buffers[0].samples(), channelCount == 2 ? buffers[1].samples() : nullptr};
    T unusedTap[2] = {};
    if (channelCount == 2) {
        orucPushPullPair<T, n>::applies(*m_outputStage) ? stereoRun<true, kAvx>(blocks[0], blocks[1], count)
                                                        : stereoRun<false, kAvx>(blocks[0], blocks[1], count);
    } else {
        oruEachSample(blocks, count, channelCount, [&](T x, int j) __attribute__((always_inline)) {
            const T level = m_powerSupply.processNode(0, j);
            const T q = level * level;  // shared by the three stages and the transformer
            const T a = m_compressor[j].processSample(x);
            const T b = m_inputStage->template processFirstStage<false>(a, q, j);
            const T c = m_triodeStage->template processFirstStage<false>(b * m_driveGainNow.next(j) * T(0.33), q, j);
            const T y = m_outputStage->template processPushPull<false>(c, -c, q, j);
            m_powerSupply.template drawCurrent<false>(T(0.25) * y, j);
            const T u = m_characterPre.processSample(y, j);
            const T t = m_transformer.processSample(u, j, q, unusedTap[j]);
            return oruFlushDenormal(m_characterPost.processSample(t, j) * m_outputGainNow.next(j));
        });
    }
    m_driveGainNow.endBlock(channelCount, count);
    m_outputGainNow.endBlock(channelCount, count);
}

template <typename T, int n>
template <bool kPushPullPair, bool kAvx>
inline void power_01<T, n>::stereoRun(T* a, T* b, int count)
{
    using P = PowerLanes<T>;
    using Lane = typename P::Lane;
    T* __restrict left = a;
    T* __restrict right = b;
    // Nothing waits on the compressors: they run over the block first, the two channels'
    // recursions side by side.
    for (int i = 0; i < count; ++i) {
        left[i] = m_compressor[0].processSample(left[i]);
        right[i] = m_compressor[1].processSample(right[i]);
    }
    // The stages in the lanes of one register, each lane its channel's steps. The supply closes
    // a loop around them (what the output stage draws sets the next sample's level), so only
    // they and the supply run sample by sample; the parts after the output stage wait on
    // nothing but its output and the level, and run after it over a stretch of samples, both
    // channels in lanes too. Every part keeps its state per channel, so each channel sees the
    // same steps in the same order as alone.
    // The float engine fills the pairs' idle half-registers with a second row or input.
    constexpr bool kQuads = sizeof(T) == 4;
    using FirstStage = std::conditional_t<kQuads, FirstStageQuadOf<T, n>, orucTubeFirstStageSupplyPair<T, n, P>>;
    // Both push-pull inputs of a double pair fill a 32-byte vector, where the build has those in
    // registers.
    using Output = std::conditional_t<kQuads || kAvx, PushPullQuadOf<T, n>, orucPushPullPair<T, n, P>>;
    FirstStage input(*m_inputStage), triode(*m_triodeStage);
    std::optional<Output> output;
    if constexpr (kPushPullPair) output.emplace(*m_outputStage);
    PostPairOf<T, n> post(m_characterPre, m_transformer, m_characterPost);
    orucPowerSupplyPair<T, n> supply(m_powerSupply);
    std::atomic<float>& meter = supply.meter(m_powerSupply);
    constexpr int kStretch = 64;
    for (int start = 0; start < count; start += kStretch) {
        const int end = std::min(count, start + kStretch);
        Lane level[kStretch], drive[kStretch];
        // The drive glide waits on nothing either: both channels' gains for the stretch first.
        for (int i = start; i < end; ++i) drive[i - start] = P::make(m_driveGainNow.next(0), m_driveGainNow.next(1));
        for (int i = start; i < end; ++i) {
            const Lane node = supply.level();
            // Every lane value here holds the pair as P::make lays it out, so the weights and the
            // output go on in their registers: nothing on the loop through the supply waits on a
            // lane taken apart and put together again.
            const Lane squared = node * node;  // shared by the three stages and the transformer
            const Lane first = input.step(P::make(left[i], right[i]), squared);
            const Lane x = triode.step(first * drive[i - start] * T(0.33), squared);
            Lane y;
            if constexpr (kPushPullPair) {
                y = output->step(x, -x, squared);
            } else {
                T z[2];
                for (int c = 0; c < 2; ++c) z[c] = m_outputStage->template processPushPull<false>(x[c], -x[c], squared[c], c);
                y = P::make(z[0], z[1]);
            }
            supply.drawCurrent(T(0.25) * y, meter);
            left[i] = y[0];
            right[i] = y[1];
            level[i - start] = squared;
        }
        for (int i = start; i < end; ++i) {
            const Lane v = post.step(P::make(left[i], right[i]), level[i - start]);
            const Lane gain = P::make(m_outputGainNow.next(0), m_outputGainNow.next(1));
            const Lane out = orucLanePair<T>::flush(v * gain);
            left[i] = out[0];
            right[i] = out[1];
        }
    }
    input.store();
    triode.store();
    if constexpr (kPushPullPair) output->store();
    post.store(m_characterPre, m_transformer, m_characterPost);
    supply.store(m_powerSupply);
}

template class power_01<float, 0>;
template class power_01<double, 1>;

void power_01_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("power_01", power_01, 2);
}
