#pragma once
// The engine's stream: the block entry (processPlanar / processInterleaved), which splits a
// host block to the audio road's buffers and calls the road's steps in order with one bounded
// chain-lock enter per block; the audio thread's identity and the blocks' clock; the stream's
// start and stop; the stream rate and the largest block, the preparation for them and the
// switch to a new one; the skip bracket with the rows it holds for the log.
//
// The chain, its lock, the road, the map (the values waiting for a block) and the program
// store (the chain a load offers, the rebuild for a new spec) are the engine's and outlive
// the stream.
//
// Real-time rules: every buffer of the road is sized by sizeBuffers to the largest block
// before audio starts; the block entry splits a longer block and allocates nothing, logs
// nothing and takes no lock but the chain lock, once per block; it never waits for a hold to
// read, and for a hold to change only a bounded wait.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "oruChainLock.h"
#include "oruEngineTypes.h"
#include "orucAudioRoad.h"
#include "orucChain.h"
#include "orucAutomationMap.h"
#include "orucModuleCore.h"
#include "orucProgramPeers.h"
#include "orucProgramStore.h"

template <typename T, int n>
class orucStream final : public oruStreamView {
public:
    typedef orucModuleCore<T, n> Module;

    orucStream(orucChainReading<T, n> chain, orucAudioRoad<T, n>& road, orucAutomationMap<T, n>& map,
               orucProgramStore<T, n>& programs);
    orucStream(const orucStream&) = delete;
    orucStream& operator=(const orucStream&) = delete;

    // --- Block entry (audio thread) ---
    // `count` frames of planar input (a null second input: mono) into `outputs` (null: the
    // road's buffers keep the block).
    void processPlanar(float** inputs, float** outputs, int count);
    // `count` interleaved frames of `channels` in place; only the first two are processed.
    int processInterleaved(float* samples, int count, int channels);
    // Audio thread, chain lock held: hands the values that waited for the lock to their
    // modules and runs the chain over the road's block buffers.
    void processChain(int count);
    // A measurement's probe of the values' apply at the top of a block (off unless a bench
    // turns it on; off, a block pays one relaxed load for it). Any thread: on or off. The
    // audio thread, while it is on, writes how long its last apply took (the waiting host
    // automation, MIDI and knob values handed to their modules) and counts the applies, so
    // that the thread that ran the block reads its own figure right after it. Beside the
    // wall time: the audio thread's own CPU time in that apply, and the times the system took
    // the core from it meanwhile (context switches), so that a crowded machine's preemption
    // is told apart from the apply's work.
    void watchValueApply(bool on) { m_bWatchApply.store(on, std::memory_order_relaxed); }
    int64_t lastValueApplyNs() const { return m_iLastApplyNs.load(std::memory_order_relaxed); }
    int64_t lastValueApplyCpuNs() const { return m_iLastApplyCpuNs.load(std::memory_order_relaxed); }
    int64_t lastValueApplySwitches() const { return m_iLastApplySwitches.load(std::memory_order_relaxed); }
    int64_t watchedValueApplies() const { return m_iWatchedApplies.load(std::memory_order_relaxed); }

    // --- The audio thread and the stream ---
    // Whether the calling thread is the one that runs the blocks; its id (kUnknownThreadId
    // when no block came since the stream started).
    bool onAudioThread() const override;
    uint32_t audioThreadId() const override { return m_iCriticalThreadId.load(); }
    static constexpr uint32_t kUnknownThreadId = 0xCDCDCDCDu;
    // The calling thread counts as the audio thread from now on (as the first block makes it).
    void recordAudioThread();
    // Any thread: how long a thread handing work to the audio thread waits for it (four of
    // the largest blocks and 20 ms), and whether blocks came within that time (a stream runs).
    std::chrono::nanoseconds blockPatience() const override;
    bool blocksAreRunning() const override;
    // Host thread, no block running: the stream starts (a load still on the loader comes in,
    // a chain loaded while it was stopped is settled, the modules start clean) and stops.
    void start();
    void stop();

    // --- Rates, the largest block and preparation ---
    // Any thread: the host's stream rate in Hz, the modules' processing rate (four times it in
    // the double engine), the largest host block in stream frames, the modules' spec.
    float streamRateHz() const { return m_fStreamSampleRate.load(std::memory_order_relaxed); }
    float processingRateHz() const { return n == 1 ? streamRateHz() * 4.0f : streamRateHz(); }
    int maxBlockFrames() const { return m_iMaxBlockFrames.load(std::memory_order_relaxed); }
    orucProcessSpec processSpec() const override;
    // Host thread, no lock held: a new stream rate (refused outside what audio hardware runs
    // at) or largest block (refused while blocks run), and the chain rebuilt for it.
    void setStreamRate(float rate);
    void setMaxBlockFrames(int frames);
    // The rate stored without preparing anything (a tool or a test that prepares itself).
    void storeStreamRate(float rate) { m_fStreamSampleRate.store(rate); }
    // Host thread: the chain prepared for the stream (two channels and 44.1 kHz when no
    // block or rate came yet).
    bool prepare() override;
    // Takes the chain lock: every module of the chain prepared (the road's buffers sized
    // first) or unprepared in chain order; a crossfade's replaced chain is let go.
    bool prepareChain();
    bool unprepareChain();
    // Host thread, while no block runs: sizes the road's buffers to the largest block.
    void sizeBuffers();

    // --- Skip bracket (any thread) ---
    // Opens the bracket (the fades restart as asked), closes it (never below zero), or fades
    // the output out first while blocks run (at most a short wait) and then opens it.
    void doSkip(bool fastRamp, bool rampFromZero) override;
    void dontSkip() override;
    void fadeOutAndSkip();
    int skipCount() const { return m_iSkipProcessing.load(); }
    // Any thread but the audio thread: writes the rows the audio thread held, in order.
    void writeHeldSkipRows();
    // Any thread but the audio thread: logs the non-finite input samples and module blocks
    // the road counted since the last call; the module blocks alone.
    void reportNonFiniteInput();
    void reportNonFiniteModules();

private:
    // Audio thread: fades, noise, chain and ramp of one block already in the road's block
    // buffers (`count` samples per channel at the stream rate); resamples in the double
    // engine. Takes the chain lock once, for at most the road's bounded wait.
    void processBlock(int count);
    // Audio thread, chain lock held: the waiting host automation, MIDI and knob values.
    void applyWaitingValues();
    // Host thread, no lock held: after the rate or the largest block changed, the chain is
    // rebuilt from its own program for it (prepared in place when there is nothing to rebuild).
    void prepareForNewSpec();
    // The skip bracket's log rows of a setter the audio thread ran for a waiting value (a
    // mapped switch, a knob, host automation): held here rather than written there, and
    // written with the same text by writeHeldSkipRows (editor idle, stream stop). Only the
    // audio thread adds; at most kHeldSkipRows wait, later ones are dropped. True when the
    // row was held (the caller then writes nothing).
    bool holdSkipRow(int32_t row);

    orucChainReading<T, n> m_chain;      // the engine's chain and its lock
    orucAudioRoad<T, n>& m_road;         // the engine's audio road
    orucAutomationMap<T, n>& m_map;      // the values waiting for a block
    orucProgramStore<T, n>& m_programs;  // the chain a load offers; the rebuild for a new spec

    std::atomic<uint32_t> m_iCriticalThreadId{kUnknownThreadId};  // audio thread, recorded by the block entry
    std::atomic<int64_t> m_iLastBlockNs{0};                        // steady clock at the last block's start
    std::atomic<int32_t> m_iSkipProcessing{0};                     // skip count; blocks muted above 0
    std::atomic<float> m_fStreamSampleRate{44100.0f};              // host stream rate in Hz (host threads write)
    std::atomic<int32_t> m_iMaxBlockFrames{1024};                  // largest host block at the stream rate, frames

    static constexpr uint32_t kHeldSkipRows = 64;
    std::array<int32_t, kHeldSkipRows> m_heldSkipRows{};  // count after a do (>= 0) or -1 - count after a dont
    std::atomic<uint32_t> m_iHeldSkipRowsTail{0};          // next row to add (audio thread)
    std::atomic<uint32_t> m_iHeldSkipRowsHead{0};          // next row to write (under m_heldSkipRowsWriter)
    std::mutex m_heldSkipRowsWriter;                       // one writer at a time; never the audio thread
    bool m_bHoldSkipRows = false;                          // audio thread: its waiting values are being applied
    std::atomic<bool> m_bWatchApply{false};                // the apply probe is on
    std::atomic<int64_t> m_iLastApplyNs{0};                // the probe: the last block's apply, ns (audio thread writes)
    std::atomic<int64_t> m_iLastApplyCpuNs{0};             // the probe: the audio thread's CPU time in it, ns
    std::atomic<int64_t> m_iLastApplySwitches{0};          // the probe: context switches of the audio thread in it
    std::atomic<int64_t> m_iWatchedApplies{0};             // the probe: applies timed since it was made
};

extern template class orucStream<float, 0>;
extern template class orucStream<double, 1>;
