#pragma once
// The parts the Corvane modules share, each run over a whole block of channel 0 (mono) on its
// own, for the benchmarks' all-parts references: the lead channel, the reverb with the output
// filters, the supply nodes and the output section. Every part is the module's own member
// object with its real settings, called as the module's process calls it; a scalar factor the
// module applies between two parts rides in the loop of the part before it. Values one part
// leaves for a later one (the supply nodes, the fed-back tap) wait in PartsScratch.
#include <vector>

#include "oruDecibel.h"
#include "orucAmpReverb.h"
#include "orucCorvanePower.h"
#include "orucCorvanePreamp.h"
#include "orucGenfilter.h"
#include "orucPowerSupply.h"
#include "orucPresence.h"
#include "orucSignalIO.h"
#include "orucTransformer.h"

// Per-sample values handed from one part to a later one: supply nodes 0, 2 and 3, and the
// transformer's tap scaled by the feedback coefficient with the same in parts (read by the
// presence join of the next block, where the module reads that of the last sample). Sized
// before timing.
template <typename T>
struct PartsScratch {
    std::vector<T> s0, s2, s3, feedback;
    std::vector<orucCorvaneFeedbackParts<T>> parts;
    void size(int count)
    {
        for (std::vector<T>* v : {&s0, &s2, &s3, &feedback})
            v->assign(size_t(count), T(0));
        parts.assign(size_t(count), orucCorvaneFeedbackParts<T>{});
    }
};

template <typename T, int n>
void firstOrderPart(orucGenfilter<T, n>& filter, T* s, int count)
{
    for (int i = 0; i < count; ++i) s[i] = filter.processFirstOrder(s[i], 0);
}

// The lead channel's road in orucCorvanePreamp::segments order. `stage(k, s, count)` runs the
// owner's tube record k (1..4) over the block as the owner's stage callable does.
template <typename T, int n, typename Stage>
void leadChannelParts(orucCorvanePreamp<T, n>& ch, T* s, int count, Stage&& stage)
{
    for (orucGenfilter<T, n>* f : {&ch.m_leadEq1, &ch.m_leadEq2, &ch.m_leadEq3, &ch.m_leadEq4})
        firstOrderPart(*f, s, count);
    for (int i = 0; i < count; ++i) s[i] = ch.m_leadEq5.processFirstOrder(s[i], 0) * ch.m_leadGainFactor;
    if (ch.m_gainBoostOn) {
        stage(2, s, count);
        firstOrderPart(ch.m_boostEq, s, count);
    } else {
        stage(1, s, count);
    }
    for (orucGenfilter<T, n>* f : {&ch.m_leadEq6, &ch.m_leadEq7, &ch.m_leadEq8, &ch.m_leadEq9, &ch.m_leadEq10})
        firstOrderPart(*f, s, count);
    stage(3, s, count);
    for (int i = 0; i < count; ++i) s[i] = ch.m_diodeGate.processSample(s[i], s[i], 0);
    firstOrderPart(ch.m_gateEq, s, count);
    stage(4, s, count);
    firstOrderPart(ch.m_leadEq11, s, count);
    firstOrderPart(ch.m_leadEq12, s, count);
    for (int i = 0; i < count; ++i) s[i] = ch.m_leadTonestack.processSample(s[i], 0);
    firstOrderPart(ch.m_leadVoicing1, s, count);
    firstOrderPart(ch.m_leadVoicing2, s, count);
    for (int i = 0; i < count; ++i)
        s[i] = ch.m_leadVoicing3.processFirstOrder(s[i], 0) * ch.m_leadOutputFactor * T(0.66f);
}

// orucCorvanePreamp::reverbAndOutput in parts, mono: the reverb's send, processSample and
// return, then the output high-pass and low-pass.
template <typename T, int n>
void reverbAndOutputParts(orucCorvanePreamp<T, n>& ch, orucAmpReverb<T, n>& reverb, T* s, int count)
{
    for (int i = 0; i < count; ++i) {
        const T d = s[i];
        const T w = reverb.processSample(T(double(T(double(d) * 0.32)) * 0.66), 0, 1);
        s[i] = T(double(w + d) * 0.242875949283);
    }
    firstOrderPart(ch.m_outputHighPass, s, count);
    firstOrderPart(ch.m_outputLowPass, s, count);
}

// The supply's nodes 0..3 of one sample each, as the modules read them before their stages.
template <typename T, int n>
void supplyNodeParts(orucPowerSupply<T, n>& supply, PartsScratch<T>& scratch, int count)
{
    for (int i = 0; i < count; ++i) {
        scratch.s0[size_t(i)] = supply.processNode(0, 0);
        supply.processNode(1, 0);
        scratch.s2[size_t(i)] = supply.processNode(2, 0);
        scratch.s3[size_t(i)] = supply.processNode(3, 0);
    }
}

// The presence and resonance network on the fed-back tap, joined to the stage input s in place
// as the modules' kernels join it: in single precision the folded sum on the tap's parts
// (orucPresence::joinFolded), in double precision the network's output plus s.
template <typename T, int n>
void presenceJoinParts(orucPresence<T, n>& presence, T* s, PartsScratch<T>& scratch, int count)
{
    for (int i = 0; i < count; ++i) {
        T& tap = scratch.feedback[size_t(i)];
        if constexpr (orucPresence<T, n>::kFolds) {
            const orucCorvaneFeedbackParts<T>& parts = scratch.parts[size_t(i)];
            s[i] = presence.joinFolded(s[i], tap, parts.slope, parts.saturated, parts.rest, 0, tap);
        } else {
            tap = presence.processSample(tap, 0);
            s[i] = s[i] + tap;
        }
    }
}

// The phase inverter's output as the driver takes it, in the kernels' precision.
template <typename T>
T corvaneToDriverPart(T y)
{
    if constexpr (sizeof(T) == sizeof(float))
        return y * kCorvaneInverterToDriver;
    else
        return T(double(y) * 0.98282);
}

// corvaneOutputSection in parts, then the caller's output gain: the driver shelves (their
// histories step by step, the value handed on as the kernel takes it: one multiply-add from the
// shelves' input in single precision), the push-pull stage (x 0.25) on node 0, the tail
// (current draw, transformer on node 0 with the tap scaled by the feedback coefficient and kept
// in parts, output shaping; corvaneFoldedTail in single precision, corvanePowerTail in double),
// then x the output gain. With `folded` (single precision) the push-pull stage is
// processPushPullFolded, as the amplifier's one-channel road takes it.
template <typename T, int n, typename OutputTube, bool folded = false>
void outputSectionParts(T* s, PartsScratch<T>& scratch, int count, orucGenfilter<T, n>& shelf1,
                        orucGenfilter<T, n>& shelf2, OutputTube& outputStage, orucPowerSupply<T, n>& supply,
                        orucTransformer<T, n>& transformer, orucSignalIO<T, n>& signalIO, T feedbackCoefficient,
                        T outputGain)
{
    constexpr bool folds = orucPresence<T, n>::kFolds;
    static_assert(folds || !folded, "the folded stages are single precision's");
    if constexpr (folds) {
        for (int i = 0; i < count; ++i) {
            const T y = s[i];
            const T past1 = shelf1.firstOrderPast(0), past2 = shelf2.firstOrderPast(0);
            shelf2.processFirstOrder(shelf1.processFirstOrder(y, 0), 0);
            s[i] = oruFlushDenormal((shelf2.m_c0 * shelf1.m_c0) * y + (shelf2.m_c0 * past1 + past2));
        }
    } else {
        firstOrderPart(shelf1, s, count);
        firstOrderPart(shelf2, s, count);
    }
    for (int i = 0; i < count; ++i) {
        const T w = scratch.s0[size_t(i)];
        s[i] = T(0.25) * (folded ? outputStage.processPushPullFolded(s[i], w, 0) : outputStage.processPushPull(s[i], T(0), w, 0));
    }
    for (int i = 0; i < count; ++i) {
        T& tap = scratch.feedback[size_t(i)];  // what the module's feedback state holds here
        const T s0 = scratch.s0[size_t(i)];
        if constexpr (folds)
            s[i] = corvaneFoldedTail(s[i], s0, 0, supply, transformer, signalIO, tap, feedbackCoefficient,
                                     scratch.parts[size_t(i)]);
        else
            s[i] = corvanePowerTail(s[i], s0, 0, supply, transformer, signalIO, tap, feedbackCoefficient);
    }
    for (int i = 0; i < count; ++i) s[i] *= outputGain;
}
