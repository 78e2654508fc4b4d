#pragma once
// Loops over the samples of one or two channels for the amplifier modules' roads.
//
// Threads: audio thread; nothing here allocates.

// samples[c][i] = step(samples[c][i], c) over every sample of one or two channels in place.
// With two channels both run in one pass, channel 0 then channel 1 at each sample: every part
// keeps its state per channel, so each channel sees the same steps in the same order as alone,
// while the processor overlaps the two channels' work. The channel is a constant inside the
// pass, so the per-channel state is addressed directly.
template <typename T, typename Step>
__attribute__((always_inline)) inline void oruEachSample(T* const samples[2], int count, int channelCount, Step&& step)
{
    // The blocks are the caller's buffers, never the state of a part: stated, so the parts' state
    // stays in registers across the samples instead of going to memory after every store.
    T* __restrict left = samples[0];
    T* __restrict right = channelCount == 2 ? samples[1] : nullptr;
    if (channelCount == 2) {
        for (int i = 0; i < count; ++i) {
            left[i] = step(left[i], 0);
            right[i] = step(right[i], 1);
        }
        return;
    }
    if (channelCount == 1)
        for (int i = 0; i < count; ++i) left[i] = step(left[i], 0);
}
