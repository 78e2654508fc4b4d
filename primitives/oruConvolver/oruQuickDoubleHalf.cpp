/*
 * Halves a block's sample rate in place and later doubles it back, carrying at most one sample per
 * channel in each direction so that odd block lengths still line up. The pair versions run the
 * same steps for two channels and use the one-channel filters when the channels cannot share a
 * pass. Both directions must see the same blocks in the same order: an odd count flips
 * hasHeldInput and owesOutput, an even one leaves both alone, so between matched round trips one
 * is the opposite of the other. That is why interpolate accepts the count decimate returned.
 */
#include "oruQuickDoubleHalf.h"

template <typename T, int p>
oruQuickDoubleHalf<T, p>::oruQuickDoubleHalf()
{
    interpolationFilter.design(4, 0);
    decimationFilter.design(4, 0);
    // Fixed rate and corner: the design caps 22050 Hz at 0.49 × 44100 Hz, so the filter sits
    // just below the half rate's Nyquist frequency whatever rate the engine runs at.
    lowPass.setupLP(T(44100), T(22050), static_cast<T>(0.7f));
}

template <typename T, int p>
void oruQuickDoubleHalf<T, p>::reset()
{
    interpolationFilter.design(4, 0);  // a new design starts with zero state
    decimationFilter.design(4, 0);
    lowPass.clearHistory();
    for (int c = 0; c < 2; ++c) {
        heldInput[c] = heldOutput[c] = T(0);
        // The held zero acts as a sample before the stream. Without it a first block of one sample
        // would give no half-rate output, and interpolate would have nothing to fill its one slot
        // with.
        hasHeldInput[c] = true;
        owesOutput[c] = false;
    }
}

template <typename T, int p>
void oruQuickDoubleHalf<T, p>::clearHistory()
{
    interpolationFilter.clearHistory();
    decimationFilter.clearHistory();
    lowPass.clearHistory();
    for (int c = 0; c < 2; ++c) {
        heldInput[c] = heldOutput[c] = T(0);
        hasHeldInput[c] = true;
        owesOutput[c] = false;
    }
}

template <typename T, int p>
int oruQuickDoubleHalf<T, p>::decimateUsed(int count, int channel, T& heldOut)
{
    // The held sample and the block's paired samples run through the filter first, in place;
    // the pairs are then averaged towards the front (output k reads samples at k or later).
    const bool held = hasHeldInput[channel];
    const int first = held ? 1 : 0;  // first sample paired within the block
    // With count 5 and a held sample, first is 1, pairs is 2 and all 5 samples are used; with none
    // held, 4 are used and the fifth waits.
    const int pairs = (count - first) / 2;
    // This advances the filter history, so it must run once per block and before the block's own
    // samples are filtered.
    heldOut = held ? decimationFilter.processSample(heldInput[channel], channel) : T(0);
    return first + 2 * pairs;  // samples consumed; one more waits
}

template <typename T, int p>
int oruQuickDoubleHalf<T, p>::decimateAverage(T* samples, int count, int used, T heldOut, T waiting, int channel)
{
    const bool held = hasHeldInput[channel];
    const int first = held ? 1 : 0;
    int written = 0;
    if (held) {
        samples[written++] = T(0.5) * (heldOut + samples[0]);
        // Cleared before the test below, because one block can use up a held sample and leave a
        // new one: count 4 with one held uses 3 and holds the fourth.
        hasHeldInput[channel] = false;
    }
    for (int i = first; i < used; i += 2) samples[written++] = T(0.5) * (samples[i] + samples[i + 1]);
    if (used < count) {
        heldInput[channel] = waiting;
        hasHeldInput[channel] = true;
    }
    return written;
}

template <typename T, int p>
int oruQuickDoubleHalf<T, p>::decimate(T* samples, int count, int channel)
{
    if (count <= 0 || channel < 0 || channel > 1) return 0;
    T heldOut;
    const int used = decimateUsed(count, channel, heldOut);
    // The waiting sample is kept unfiltered; the next block's decimateUsed filters it, so each
    // sample passes through the filter once and in stream order.
    const T waiting = used < count ? samples[used] : T(0);
    decimationFilter.processBlockLanes(samples, used, channel);
    return decimateAverage(samples, count, used, heldOut, waiting, channel);
}

template <typename T, int p>
void oruQuickDoubleHalf<T, p>::decimatePair(T* const samples[2], int count, int halfCount[2])
{
    // The shared pass needs one `used` for both channels, which follows from equal counts and
    // equal held states.
    if (count <= 0 || hasHeldInput[0] != hasHeldInput[1]) {
        halfCount[0] = decimate(samples[0], count, 0);
        halfCount[1] = decimate(samples[1], count, 1);
        return;
    }
    T heldOut[2], waiting[2];
    int used = 0;
    for (int c = 0; c < 2; ++c) {
        used = decimateUsed(count, c, heldOut[c]);
        waiting[c] = used < count ? samples[c][used] : T(0);
    }
    decimationFilter.processBlockLanesPair(samples, used);
    for (int c = 0; c < 2; ++c) halfCount[c] = decimateAverage(samples[c], count, used, heldOut[c], waiting[c], c);
}

template <typename T, int p>
bool oruQuickDoubleHalf<T, p>::interpolateFits(T* samples, int halfCount, int count, int channel)
{
    const int lead = owesOutput[channel] ? 1 : 0;  // the owed copy opens this block
    const int body = count - lead;                 // slots for this block's copies
    // Exactly one halfCount passes for a given count and owed state: for count 5 it is 3 when
    // nothing is owed and 2 when a copy is. On a mismatch the callers skip the channel, so its
    // filter histories and owed copy stay as they were.
    if (halfCount < 0 || (body != 2 * halfCount && body != 2 * halfCount - 1)) {
        for (int i = 0; i < count; ++i) samples[i] = T(0);
        return false;
    }
    return true;
}

template <typename T, int p>
void oruQuickDoubleHalf<T, p>::interpolateExpand(T* samples, int halfCount, int count, int channel)
{
    // Expand from the end so the half-rate samples are read before their slots are written.
    const int lead = owesOutput[channel] ? 1 : 0;
    const T owed = heldOutput[channel];
    const bool tailSingle = count - lead == 2 * halfCount - 1;
    int w = count;
    int j = halfCount - 1;
    if (tailSingle) {
        samples[--w] = samples[j];
        --j;
    }
    // Half-rate samples a b c with count 5 become a a b b c and c is owed; the next block's d e
    // then become c d d e e.
    for (; j >= 0; --j) {
        const T z = samples[j];
        samples[--w] = z;
        samples[--w] = z;
    }
    // Written last, since slot 0 holds the first half-rate sample until the loop has read it.
    if (lead) samples[0] = owed;
    // With halfCount 0 (count 1 and a copy owed) the block is just that copy, and heldOutput keeps
    // its value.
    if (halfCount > 0) heldOutput[channel] = samples[count - 1];
    owesOutput[channel] = tailSingle;
}

template <typename T, int p>
void oruQuickDoubleHalf<T, p>::lowPassPair(T* const samples[2], int count)
{
    // lowPass.processBlock's step on each channel in turn, sample by sample: the two
    // recursions are independent, so the processor overlaps them.
    orucFilterHistory<T> h[2] = {lowPass.m_history[0], lowPass.m_history[1]};
    const T b0 = lowPass.m_B0, b1 = lowPass.m_B1, b2 = lowPass.m_B2, a1 = lowPass.m_A1, a2 = lowPass.m_A2;
    // The two channel buffers must not overlap.
    T* __restrict left = samples[0];
    T* __restrict right = samples[1];
    for (int i = 0; i < count; ++i) {
        const T x0 = left[i], x1 = right[i];
        const T y0 = oruFlushDenormal(b0 * x0 + b1 * h[0].x1 + b2 * h[0].x2 - a1 * h[0].y1 - a2 * h[0].y2);
        const T y1 = oruFlushDenormal(b0 * x1 + b1 * h[1].x1 + b2 * h[1].x2 - a1 * h[1].y1 - a2 * h[1].y2);
        left[i] = orucGenfilter<T, p>::shiftHistory(h[0], x0, y0);
        right[i] = orucGenfilter<T, p>::shiftHistory(h[1], x1, y1);
    }
    // The one-channel path continues from these histories, so blocks may switch between the two
    // paths.
    lowPass.m_history[0] = h[0];
    lowPass.m_history[1] = h[1];
}

template <typename T, int p>
void oruQuickDoubleHalf<T, p>::interpolate(T* samples, int halfCount, int count, int channel)
{
    if (count <= 0 || channel < 0 || channel > 1) return;
    if (!interpolateFits(samples, halfCount, count, channel)) return;
    // Runs before the repetition, so heldOutput stores a low-passed value and the owed copy only
    // needs the half-band filter in the next block.
    lowPass.processBlock(samples, halfCount, channel);
    interpolateExpand(samples, halfCount, count, channel);
    interpolationFilter.processBlockLanes(samples, count, channel);
}

template <typename T, int p>
void oruQuickDoubleHalf<T, p>::interpolatePair(T* const samples[2], const int halfCount[2], int count)
{
    if (count <= 0) return;
    bool fits[2];
    for (int c = 0; c < 2; ++c) fits[c] = interpolateFits(samples[c], halfCount[c], count, c);
    // Equal half counts do not imply equal owed states: for count 4 both states give 2. Expansion
    // is therefore done per channel, after which both hold `count` samples and can be filtered
    // together.
    if (fits[0] && fits[1] && halfCount[0] == halfCount[1]) {
        lowPassPair(samples, halfCount[0]);
        for (int c = 0; c < 2; ++c) interpolateExpand(samples[c], halfCount[c], count, c);
        interpolationFilter.processBlockLanesPair(samples, count);
        return;
    }
    for (int c = 0; c < 2; ++c) {
        if (!fits[c]) continue;
        lowPass.processBlock(samples[c], halfCount[c], c);
        interpolateExpand(samples[c], halfCount[c], count, c);
        interpolationFilter.processBlockLanes(samples[c], count, c);
    }
}

// The member definitions live in this source file, so another combination of T and p needs its own
// line here to link.
template class oruQuickDoubleHalf<float, 0>;
template class oruQuickDoubleHalf<double, 1>;
