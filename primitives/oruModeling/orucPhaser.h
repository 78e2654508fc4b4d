#pragma once
// Phaser: per channel six first-order all-pass stages H(z) = (z^-1 - a) / (1 - a z^-1) sharing one
// coefficient a, which a low-frequency oscillator sweeps between two corner frequencies; a
// feedback loop around the stages (optionally through a delay line of up to one second), a
// colouring filter on the wet signal and a dry/wet mix. Channel 1's LFO lags channel 0's by the
// stereo width's angle (width 10 = a quarter cycle).
//
// Sweep shapes: 0 sine (six stages in series), 1 ramp (an endlessly rising sweep: two groups of
// three stages half a cycle apart, each stage cross-faded against its input by a sin(t/2)
// window so that a group's jump back is never heard). Any other shape leaves the signal alone.
//
// The LFO and the coefficient cost table look-ups only: the coefficient table maps the LFO phase
// (radians, 0..kCycle) to a, the window table maps it to the ramp's cross-fade weight.
//
// Units: frequencies and rate in Hz, loop delay in ms (1000 at most), feedback 0..10 (at most 9.5
// used), depth 0..10 (wet share times 10), width 0..10. Values are handed in cleaned.
//
// A change of a corner, the shape or the sweep law rebuilds the coefficient table at a control
// rate: continueRebuild (called by the owner before a block) samples the new table aside, so
// many points a call, and the finished table takes over at that block boundary with the shape
// it was built for (playingShape); until then the old table and shape play. A newer change
// starts the rebuild over. The window table depends on nothing and is built by prepare only.
//
// Threads: no locks. prepare and setDelay allocate and run on the control side under the
// owner's chain lock; the other setters and continueRebuild allocate nothing and may run on
// the audio thread between blocks; process is allocation-free (audio thread).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "orucAutoLut.h"
#include "orucGenfilter.h"
#include "orucReverbBlocks.h"
#include "oruParam.h"

// The phaser's settings as the phaser module stores them (the first 104 bytes of its block).
struct orucPhaserSettings {
    oruParamFloat fromHz;        //  0 first corner of the sweep
    oruParamFloat toHz;          //  4 second corner
    oruParamFloat rateHz;        //  8 LFO rate
    oruParamFloat feedback;      // 12 0..10
    oruParamFloat depth;         // 16 0..10
    oruParamFloat width;         // 20 0..10
    oruParamBool linearSweep;    // 24 off = the sweep position squared
    oruParamInt shape;           // 28 0 sine, 1 ramp
    oruParamFloat loopDelayMs;   // 32 0 = no delay in the loop
    orucFilterSettings colour;   // 36 colouring filter of the wet signal
    int32_t reserved[8];         // 72 kept, never read
};
static_assert(sizeof(orucPhaserSettings) == 104);
static_assert(offsetof(orucPhaserSettings, loopDelayMs) == 32 && offsetof(orucPhaserSettings, colour) == 36);

template <typename T, int n>
class orucPhaser : public orucLutTransferFunction<T, n> {
public:
    static constexpr int kStages = 6;
    static constexpr int kCoefficientPoints = 1024;
    static constexpr int kWindowPoints = 128;
    // One LFO cycle in radians: the single-precision 6.283185, a little below 2 pi.
    static constexpr T kCycle = T(6.283185f);
    // Half-cycle offset of the ramp's second group (single precision, not pi).
    static constexpr T kHalfTurn = T(3.1415f);

    orucPhaser();
    ~orucPhaser() = default;
    orucPhaser(const orucPhaser&) = delete;
    orucPhaser& operator=(const orucPhaser&) = delete;

    // Table curve: sin(x / 2) for the window table, the all-pass coefficient at LFO phase x while
    // the coefficient table is built.
    T transferFunction(T x) override;

    // Control side: restarts both LFOs and feedback memories, takes the settings and rebuilds
    // everything for `sampleRateHz`. All-pass states, filter history and delay lines stay.
    void prepare(T sampleRateHz, const orucPhaserSettings& settings);
    // The corners and (with `rebuild`) the shape and sweep law start the coefficient rebuild.
    void setFromFrequency(T hz);
    void setToFrequency(T hz);
    void setRate(T hz);
    void setFeedback(T v);
    void setDepth(T v);
    // Puts channel 1's LFO v * pi / 20 behind channel 0's.
    void setWidth(T v);
    void setLinearSweep(bool on, bool rebuild);
    void setShape(int shape, bool rebuild);
    // Loop delay: creates one-second lines once (kept afterwards), <= 0 removes them.
    void setDelay(T ms);
    // Both tables at once (a prepared phaser); a rebuild under way is dropped.
    void buildTables();
    // Samples up to `points` more points of the coefficient rebuild; the last ones swap it in.
    void continueRebuild(int points);
    bool rebuildPending() const { return m_rebuildPending; }
    // The shape the coefficient table that plays was built for.
    int playingShape() const { return m_playingShape; }

    // Audio thread: one channel's block in place, in the given sweep mode.
    void process(int channel, T* samples, int count, int sweepMode);

    const orucPhaserSettings& settings() const { return m_settings; }
    T coefficientAt(T phase) const { return m_coefficients.lookup(phase, 0); }
    T phase(int channel) const { return m_phase[channel]; }
    T wetGain() const { return m_wet; }
    T dryGain() const { return m_dry; }
    T feedbackGain() const { return m_feedback; }
    T phaseStep() const { return m_phaseStep; }
    const orucDelayline<T, n>* delayLine(int channel) const { return m_lines[channel].get(); }
    orucGenfilter<T, n>& colour() { return m_colour; }
    // A NaN that reached the loop would stay in it for good: prepare clears such state (the
    // colour filter's history is cleared by prepare on its own). Allocates nothing.
    void clearNonFiniteState();

private:
    // Brought into [0, kCycle); the common case costs one or two comparisons.
    static T wrapPhase(T p);
    // Starts the coefficient rebuild from the current corners, shape and law.
    void startRebuild();
    void processSine(int j, T* samples, int count);
    void processRamp(int j, T* samples, int count);
    T feedLoop(int j, T x);

    T m_sampleRateHz = T(-1);                              // -1 until the first prepare
    std::unique_ptr<orucDelayline<T, n>> m_lines[2];       // loop delay per channel; null = none
    orucPhaserSettings m_settings{};                       // copy taken at prepare
    orucAutoLut<kCoefficientPoints, 1, T, n> m_coefficients;  // LFO phase -> all-pass coefficient
    orucAutoLut<kWindowPoints, 1, T, n> m_window;          // LFO phase -> ramp cross-fade weight
    orucAutoLut<kCoefficientPoints, 1, T, n> m_asideCoefficients;  // the coefficient table being rebuilt
    typename orucAutoLut<kCoefficientPoints, 1, T, n>::BuildProgress m_rebuild;  // how far it is
    bool m_rebuildPending = false;                         // a coefficient rebuild is under way
    int m_playingShape = 0;                                // shape of the coefficient table that plays
    T m_phaseStep = T(0);                                  // radians per sample
    T m_phase[2] = {};                                     // radians, 0..kCycle
    T m_state[kStages][2] = {};                            // all-pass state per stage and channel
    T m_memory[2] = {};                                    // wet value last fed back
    T m_from = T(0);                                       // corners, normalised to fs / 2
    T m_to = T(0);
    T m_feedback = T(0);                                   // 0..0.95
    T m_wet = T(0);
    T m_dry = T(1);
    bool m_building = false;                               // the coefficient table is being built
    int m_shape = 0;                                       // 0 sine, 1 ramp
    bool m_linear = true;                                  // sweep position not squared
    orucGenfilter<T, n> m_colour;                          // colouring filter of the wet signal
};

extern template class orucPhaser<float, 0>;
extern template class orucPhaser<double, 1>;
