#pragma once
// The double engine's 4x resampler low-pass: 8th-order Butterworth sections by the
// bilinear transform, corner at one eighth of the processing rate (the stream's Nyquist
// frequency), unity gain at DC, direct form with 9-value input and output histories. Two
// sections in cascade make the resampler's up- and down-sampling filters; the cascade
// shapes the product's sound (about -1.8 dB at 10 kHz and -8.2 dB at 20 kHz at 48 kHz).
//
// Method of the cascade: one recursion per section is a long serial dependency chain,
// so the two sections of a channel run side by side in the lanes of one vector, the
// second a few samples behind the first (it takes the first one's outputs from the
// buffer), and
// both channels of a stereo block share one four-lane vector where the processor has
// AVX. Every lane performs the same operations in the same order as `process`, so the
// output is bit for bit the serial cascade's, whatever the block split.
//
// Threads: everything here runs on the audio thread; nothing allocates, locks or throws.

struct orucLowpass8Section {
    double x[9] = {};  // input history, x[8] newest
    double y[9] = {};  // output history, y[8] newest
    // Audio thread: filters one sample. Never allocates.
    double process(double input);
    // Audio thread: filters `count` samples in place, the same as `process` on each, with
    // the histories held in registers for the length of the block.
    template <typename S>
    void processBlock(S* samples, int count);
};

// Audio thread: runs `count` samples of channels 0 … `channelCount` − 1 (at most two) in
// place through their two cascaded sections, `sections[c][0]` then `sections[c][1]`;
// the same result as `processBlock` of the first section and then of the second on each
// channel (samples pass through S between the sections, as they do there).
template <typename S>
void orucLowpass8Cascade(orucLowpass8Section (&sections)[2][2], S* const channels[2], int channelCount, int count);

extern template void orucLowpass8Section::processBlock<float>(float* samples, int count);
extern template void orucLowpass8Section::processBlock<double>(double* samples, int count);
extern template void orucLowpass8Cascade<float>(orucLowpass8Section (&)[2][2], float* const[2], int, int);
extern template void orucLowpass8Cascade<double>(orucLowpass8Section (&)[2][2], double* const[2], int, int);
