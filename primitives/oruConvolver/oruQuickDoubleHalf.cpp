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
int oruQuickDoubleHalf<T, p>::decimate(T* samples, int count, int channel)
{
    if (count <= 0 || channel < 0 || channel > 1) return 0;
    // The held sample and the block's paired samples run through the filter first, in place;
    // the pairs are then averaged towards the front (output k reads samples at k or later).
    const bool held = hasHeldInput[channel];
    const int first = held ? 1 : 0;                // first sample paired within the block
    const int pairs = (count - first) / 2;
    const int used = first + 2 * pairs;             // samples consumed; one more waits
    const T waiting = used < count ? samples[used] : T(0);
    const T heldOut = held ? decimationFilter.processSample(heldInput[channel], channel) : T(0);
    decimationFilter.processBlockLanes(samples, used, channel);
    int written = 0;
    if (held) {
        samples[written++] = T(0.5) * (heldOut + samples[0]);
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
void oruQuickDoubleHalf<T, p>::interpolate(T* samples, int halfCount, int count, int channel)
{
    if (count <= 0 || channel < 0 || channel > 1) return;
    const int lead = owesOutput[channel] ? 1 : 0;  // the owed copy opens this block
    const int body = count - lead;                 // slots for this block's copies
    if (halfCount < 0 || (body != 2 * halfCount && body != 2 * halfCount - 1)) {
        for (int i = 0; i < count; ++i) samples[i] = T(0);
        return;
    }

    lowPass.processBlock(samples, halfCount, channel);

    // Expand from the end so the half-rate samples are read before their slots are written.
    const T owed = heldOutput[channel];
    const bool tailSingle = body == 2 * halfCount - 1;
    int w = count;
    int j = halfCount - 1;
    if (tailSingle) {
        samples[--w] = samples[j];
        --j;
    }
    for (; j >= 0; --j) {
        const T z = samples[j];
        samples[--w] = z;
        samples[--w] = z;
    }
    if (lead) samples[0] = owed;
    if (halfCount > 0) heldOutput[channel] = samples[count - 1];
    owesOutput[channel] = tailSingle;

    interpolationFilter.processBlockLanes(samples, count, channel);
}

template class oruQuickDoubleHalf<float, 0>;
template class oruQuickDoubleHalf<double, 1>;
