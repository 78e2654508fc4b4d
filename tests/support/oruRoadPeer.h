#pragma once
// The audio road's private state as its tests and the engine's test doubles reach it: the
// fades, ramps, meters and levels a test sets up or reads back around the road's steps.
// Product code goes through the road's own calls.
#include <atomic>

#include "orucAudioRoad.h"

template <typename T, int n>
struct orucAudioRoadPeer {
    explicit orucAudioRoadPeer(orucAudioRoad<T, n>& road) : r(road) {}

    // Skips the start-up fade-in and output ramp and any pending restart.
    void settle()
    {
        r.fadeRestart.store(0);
        r.startFade = T(1);
        r.outputRamp = T(1);
        r.fastRamp = false;
        r.rampFromZero = false;
    }
    unsigned fadeRestart() const { return r.fadeRestart.load(); }
    T& outputRamp() { return r.outputRamp; }
    bool fastRamp() const { return r.fastRamp; }
    int chunkSize() const { return r.chunkSize; }
    T levelDecay() const { return r.levelDecay; }
    T& limiterGain() { return r.limiterGain; }
    std::atomic<T>& inputLevel() { return r.inputLevel; }
    std::atomic<T>& outputLevel() { return r.outputLevel; }
    std::atomic<T>& clipIndicator() { return r.clipIndicator; }
    std::atomic<T>& inputPeakHold() { return r.inputPeakHold; }
    // The chain levels in dB and their linear gains, as stored (no range, no glide).
    std::atomic<T>& levelDb(bool input) { return input ? r.inputGainDb : r.outputGainDb; }
    T gain(bool input) const { return (input ? r.inputGain : r.outputGain).load(); }
    const orucSampleBuffer<T>& noise() const { return r.noise; }
    // Grows both block buffers to hold `count` samples (a walk without sizeBuffers).
    void growBlockBuffers(int count)
    {
        for (orucSampleBuffer<T>& buffer : r.blockBuffers) buffer.grow(count);
    }

    orucAudioRoad<T, n>& r;
};
