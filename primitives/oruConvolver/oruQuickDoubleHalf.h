#pragma once
// Half-rate stage of the FFT convolver: halves a block's sample rate before the convolution
// and doubles it back afterwards, for blocks of any length (odd ones included) on up to two
// channels.
//
// Method: decimation runs every input sample through a polyphase IIR half-band low-pass
// (order 4, two allpass sections per branch) and averages consecutive output pairs;
// interpolation low-passes the half-rate samples just below their Nyquist frequency (a biquad
// designed for 22050 Hz at 44100 Hz, which the design caps at 0.49 of the rate), repeats each
// sample twice and runs the result through a second half-band filter. One input sample per
// channel can wait for its partner from the next block, and one repeated copy can be owed to
// the next block, so any split of a stream into blocks gives the same output stream.
// Structural delay of decimate + interpolate: one full-rate sample, plus the group delay of
// the two half-band filters (about 2.3 samples each at low frequencies). Unity gain at DC.
//
// Threads: one object serves one convolver; calls are serialised by the convolver's owner.
// Nothing allocates after construction.
#include "orucGenfilter.h"
#include "orucHalfbandFilter.h"

template <typename T, int p>
class oruQuickDoubleHalf {
public:
    // Designs both half-band filters (order 4, family 0) and the low-pass; the first
    // decimated block pairs a held zero with its first sample.
    oruQuickDoubleHalf();
    virtual ~oruQuickDoubleHalf() = default;

    oruQuickDoubleHalf(const oruQuickDoubleHalf&) = delete;
    oruQuickDoubleHalf& operator=(const oruQuickDoubleHalf&) = delete;

    // Halves `count` samples of `channel` (0 or 1) in place; returns h, the number of
    // half-rate samples now at the front (count/2 for even counts; for odd counts one more or
    // one less depending on whether a sample was waiting from the previous block).
    int decimate(T* samples, int count, int channel);

    // Turns the `halfCount` half-rate samples at the front of `samples` into `count` full-rate
    // samples in place. `halfCount` must be what decimate returned for the same `count` and
    // channel; any other pair leaves the block silent.
    void interpolate(T* samples, int halfCount, int count, int channel);

    // decimate of `count` samples of channel 0 (samples[0]) and then of channel 1 (samples[1]),
    // the same values bit for bit; halfCount[c] returns channel c's h. Channels at the same
    // place in their pairs run the half-band filter's steps for both in one pass.
    void decimatePair(T* const samples[2], int count, int halfCount[2]);
    // interpolate of channel 0 and then of channel 1 (halfCount[c] of channel c, as decimatePair
    // returned them for the same `count`), the same values bit for bit; channels that owe the
    // same copy run the half-band filter for both in one pass.
    void interpolatePair(T* const samples[2], const int halfCount[2], int count);

    // Back to the state of a new object: filter histories zero, nothing held or owed.
    void reset();
    // The same without a new design: histories zero, nothing held or owed. Allocates nothing.
    void clearHistory();

    orucHalfbandFilter<T> interpolationFilter;  // full rate, after the repetition
    orucHalfbandFilter<T> decimationFilter;     // full rate, before the pair averaging
    orucGenfilter<T, p> lowPass;                // half rate, before the repetition
    T heldInput[2] = {0, 0};                    // input sample waiting for its partner
    T heldOutput[2] = {0, 0};                   // last half-rate output of the previous block
    bool hasHeldInput[2] = {true, true};        // heldInput is waiting
    bool owesOutput[2] = {false, false};        // the second copy of heldOutput is still owed

private:
    // decimate's steps before and after the half-band filter: the held sample through it
    // (heldOut) and the count of samples it filters (used), then the averaging.
    int decimateUsed(int count, int channel, T& heldOut);
    int decimateAverage(T* samples, int count, int used, T heldOut, T waiting, int channel);
    // interpolate's steps: whether `halfCount` belongs to the block (else it is silenced), and
    // after the low-pass the repetition of the half-rate samples.
    bool interpolateFits(T* samples, int halfCount, int count, int channel);
    void interpolateExpand(T* samples, int halfCount, int count, int channel);
    // lowPass.processBlock of `count` samples on channel 0 and on channel 1, the same values.
    void lowPassPair(T* const samples[2], int count);
};
