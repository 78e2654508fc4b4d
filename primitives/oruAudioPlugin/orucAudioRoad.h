#pragma once
// The engine's audio road: what a block goes through on its way in and out of the module
// chain. The block buffers it is written into and read back from; the non-finite scrub; the
// anti-denormal noise, the fade-in after a start and the output ramp; in the double engine the
// 4x resampler (a linear up-sampler and two cascaded 8th-order low-pass sections each way); the audio thread's bounded wait for the chain lock; and under
// that lock the chain walk itself: chain levels with their glides and auto-levels, meters,
// the silence skip, the three signal paths (main, A, B), the crossfade from a replaced chain
// and the output limiter.
//
// The road owns this state; the engine (orucGenericNative) owns the chain (orucChain, which
// the road reads through the reading view each step is handed), the skip bracket and the
// values waiting for the audio thread, and calls the road's steps in order:
//   enterBlock -> (muteBlock while a skip bracket is open) -> addNoise -> enterChainLock
//   (beside a hold to read: runChain alone; missBlock when a hold to change stays) -> the
//   engine's waiting values -> runChain -> fadeOutput.
//
// Threads: the steps run on the audio thread; runChain and what it calls with the chain lock
// held. sizeBuffers and release run on a host thread while no block runs. The level, switch
// and meter state other threads set or read through the calls below is atomic; the fades,
// ramps, glides and the limiter belong to the audio thread. All of it is private: other
// classes reach it through the steps and the narrow calls here (the tests through
// orucAudioRoadPeer, which their support code defines). Nothing here allocates, logs or
// waits past the bounded lock wait once sizeBuffers has run.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "oruChainLock.h"
#include "orucChain.h"
#include "oruSanitizer.h"
#include "orucLowpass8Section.h"
#include "orucModuleCore.h"
#include "orucSampleBuffer.h"
#include "orucSmoother.h"

// The flag that a chain level waits to be shown in the editor (the chain header reflects it at
// the editor's idle): raised by whoever moved a level where the editor cannot be told at once
// (the auto-levels, the automation map on the audio thread), taken by the editor's idle. The
// road owns it; the map gets it as its only view of the road. Any thread, allocation-free.
class orucLevelsToReflect {
public:
    void flag() { m_bWaiting.store(true, std::memory_order_release); }
    // Whether a level waits; taken once.
    bool take() { return m_bWaiting.exchange(false, std::memory_order_acquire); }

private:
    std::atomic<bool> m_bWaiting{false};
};

// One of the engine's three signal paths (main, A, B) of the chain walk. The main path
// borrows the block buffers for the length of one walk; paths A and B own their buffers
// and keep their size.
template <typename T>
struct orucSignalPath {
    int samples = 0;                   // block length the buffers can hold
    orucSampleBuffer<T> buffers[2];    // channel 0 and channel 1, handed to the modules
    int channels = 1;                  // how many of the two buffers carry signal (1 or 2)
};


template <typename T, int n>
class orucAudioRoad {
public:
    typedef orucModuleCore<T, n> Module;

    // How long a block waits for a chain lock held elsewhere before it plays muted instead. A
    // sanitizer's build runs every hold many times slower than the product (an exchange of a
    // few microseconds takes 40-120 us under the thread sanitizer), and its wait is stretched
    // as much: a block muted there still means a hold far longer than it should be, not a
    // slow build.
#if ORU_ASAN || ORU_TSAN
    static constexpr std::chrono::microseconds kChainWaitLimit{400};
#else
    static constexpr std::chrono::microseconds kChainWaitLimit{40};
#endif
    // The crossfade after a load's new chain was adopted: the chain it replaced plays on
    // beside it for this long, on a path of its own, and is mixed out (raised cosine) while
    // the new one is mixed in.
    static constexpr double kCrossfadeSeconds = 0.015;
    // Fade restarts asked for by the skip bracket or a load (any thread), taken by the next block.
    // kRestartStream: a new stream begins (the host resumed), the resampler forgets the last one.
    enum : unsigned { kRestartFades = 1u, kRestartFast = 2u, kRestartFromZero = 4u, kRestartStream = 8u };

    orucAudioRoad() = default;
    orucAudioRoad(const orucAudioRoad&) = delete;
    orucAudioRoad& operator=(const orucAudioRoad&) = delete;

    // --- Host thread, while no block runs ---
    // Sizes the block buffers, the noise table and the parallel paths to `frames` (the largest
    // block at the stream rate; four times that at the processing rate in the double engine)
    // and fills the noise from `noiseSeed`. The only place the road's buffers are allocated.
    void sizeBuffers(int frames);
    // Frees the block buffers (the engine's tear-down).
    void release();
    // Stream-rate frames the buffers hold; the block entry splits longer blocks into pieces
    // of this size. Any thread.
    int bufferFrames() const { return m_iBufferFrames.load(std::memory_order_relaxed); }

    // --- Block entry (audio thread) ---
    // The block buffer of channel `c` (0 or 1) the entry writes the block into and reads back.
    T* block(int c) { return blockBuffers[c].samples(); }
    // Replaces NaN and infinite samples of the block buffers' first `count` frames by 0 and
    // counts them; the block entry calls it before anything else reads them. Kept out of line
    // so that a profile shows its cost apart (bench/callgrind_scrub.sh).
    [[gnu::noinline]] void scrubInput(int channels, int count);
    // Starts a block of `count` stream-rate frames in the block buffers: up-samples in the
    // double engine and takes the fade restarts asked for since the last block. Answers the
    // block's length at the processing rate.
    int enterBlock(int count);
    // A block muted (a skip bracket open): zeros out, and the fades start again afterwards.
    void muteBlock(int count);
    // Before the chain: the noise.
    void addNoise(int length);
    // How a block got at the chain: it holds the lock; it plays beside a hold to read (the
    // lock not taken: the caller ends with lock.LeaveBeside()); or neither (a hold to change
    // stayed past kChainWaitLimit).
    enum class ChainEntry { Held, Beside, Missed };
    // Takes the chain's lock when it is free; beside a hold to read, plays without it and
    // waits for nothing; behind a hold to change, waits at most kChainWaitLimit for it. Records
    // the wait and counts the blocks that played beside a hold and those that went without
    // the chain.
    ChainEntry enterChainLock(orucChainReading<T, n> chain);
    // The chain lock stayed held: the block plays as silence, the chain keeps its state and
    // the output climbs back at once from the next block.
    void missBlock(int count);
    // After the chain: the fade-in after a start or a skip, the output ramp, and the
    // down-sampling in the double engine (`count` stream-rate frames, `length` at the
    // processing rate).
    void fadeOutput(int count, int length);

    // --- Chain walk (audio thread, chain lock held) ---
    // Runs `chain` over the block buffers' `count` samples with the levels, meters, paths,
    // crossfade and limiter; `rateHz` is the processing rate.
    void runChain(orucChainReading<T, n> chain, int count, float rateHz);
    // Runs `chain` over `main` (its channels set, `count` samples); parallel paths (on `pathA`
    // and `pathB`) and merges as the chain's roles say. Leaves `channels` channels. A loading
    // thread runs a chain built aside the same way, on paths of its own.
    void walk(const std::vector<Module*>& chain, orucSignalPath<T>& main, orucSignalPath<T>& pathA,
              orucSignalPath<T>& pathB, int count, int channels);
    // Starts the crossfade from `replaced` (the chain a load's new one took the place of) when
    // the fading path is sized; false when there is nothing to crossfade from (the output then
    // ramps in from this block on, as after a load).
    bool startCrossfade(std::vector<Module*>* replaced, float rateHz);
    // The crossfade ends; the replaced chain is the loader's again.
    void endCrossfade();
    // Any thread: the chain `chain` is no longer in a crossfade.
    bool crossfadeOver() const { return m_bCrossfadeOver.load(std::memory_order_acquire); }
    bool fadingChainIs(const std::vector<Module*>* chain) const { return m_pFadingChain == chain; }

    // --- Levels, switches and meters (any thread) ---
    // Sets the input or the output level in dB (minus infinity: the lowest float, silence;
    // else held to -32..32 dB); the walk glides to it from the next block on.
    void setLevelDb(bool input, float db);
    // Sets a level straight from a stored program (`gain` its linear value, already made).
    void storeLevel(bool input, T db, T gain);
    T levelDb(bool input) const { return (input ? inputGainDb : outputGainDb).load(); }
    // The levels stand at their values at once from the next block (a load fades in anyway),
    // or glide there (a crossfade).
    void jumpLevels(bool jump) { m_bLevelsJump.store(jump); }
    // Audio thread, chain lock held, at a crossfade's start: the new chain hears its own input
    // level from its first sample (the replaced one keeps the gain it had); the output level
    // glides across the crossfade.
    void jumpInputLevel() { m_bInputJump = true; }
    // What the meters show, dB (minus infinity as the lowest float).
    float inputPeakDb() const;
    float inputLevelDb() const;
    float outputLevelDb();
    // The limit lamp, 0 once it has decayed below 1e-20.
    float clipLamp();
    // A measurement's fade-out before its skip bracket (orucGenericNative::fadeOutAndSkipProcessing):
    // the GUI thread sets kHoldFading, the blocks fade their output to zero over holdFadeFrames
    // frames at the processing rate (across blocks) and then answer kHoldSilent and play muted
    // until the GUI thread opens its bracket and sets kHoldOff.
    enum : int { kHoldOff = 0, kHoldFading = 1, kHoldSilent = 2 };
    static constexpr double kHoldFadeSeconds = 0.005;
    // GUI thread: the blocks fade out over `frames` frames from the next one on.
    void startHoldFade(int frames)
    {
        holdFadeFrames.store(frames);
        hold.store(kHoldFading, std::memory_order_release);
    }
    // GUI thread: the hold ends (its skip bracket mutes from here on).
    void endHold() { hold.store(kHoldOff, std::memory_order_release); }
    bool holdIsSilent() const { return hold.load(std::memory_order_acquire) == kHoldSilent; }
    // After the chain, on the block's `length` frames at the processing rate (fadeOutput, before
    // the down-sampling): the hold's fade, when one runs.
    void fadeToHold(int length);
    // Asks for a fade restart (kRestart* bits) at the next block.
    void restartFades(unsigned bits) { fadeRestart.fetch_or(bits); }
    // The output ramps in from this block on, fast (a load with nothing to crossfade from).
    // Audio thread, or chain lock held with no block running.
    void rampOutputIn();
    // Whether a level moved by the auto-levels waits to be shown in the editor; taken once.
    bool takeLevelsToReflect() { return m_levelsToReflect.take(); }
    orucLevelsToReflect& levelsToReflect() { return m_levelsToReflect; }
    // The audio thread's longest chain-lock wait so far, nanoseconds, and the blocks that
    // found it held past the wait limit and played muted.
    int64_t longestChainWaitNs() const { return m_iLongestChainWaitNs.load(); }
    int64_t busyChainBlocks() const { return m_iBusyChainBlocks.load(); }
    // Blocks that played the chain beside another thread's hold to read.
    int64_t besideChainBlocks() const { return m_iBesideChainBlocks.load(); }
    void resetChainWaitStatistics()
    {
        m_iLongestChainWaitNs.store(0);
        m_iBusyChainBlocks.store(0);
        m_iBesideChainBlocks.store(0);
    }
    // Non-finite input samples and module blocks since the last take (the engine logs them),
    // and the type name of the last module that went non-finite.
    int64_t nonFiniteInputSamples() const { return m_iNonFiniteInputSamples.load(); }
    int64_t nonFiniteModuleBlocks() const { return m_iNonFiniteModuleBlocks.load(); }
    int64_t takeNonFiniteInputSamples() { return m_iNonFiniteInputSamples.exchange(0, std::memory_order_relaxed); }
    int64_t takeNonFiniteModuleBlocks() { return m_iNonFiniteModuleBlocks.exchange(0, std::memory_order_relaxed); }
    const char* lastNonFiniteModuleType() const { return m_pNonFiniteModuleType.load(std::memory_order_relaxed); }

    // Switches other threads set; the walk reads them each block.
    void setMono(bool on) { mono.store(on); }                    // every module runs on one channel
    bool isMono() const { return mono.load(); }
    void setOutputLimiter(bool on) { outputLimiter.store(on); }
    bool outputLimiterOn() const { return outputLimiter.load(); }
    // The walk follows the held input (or output) peak with that level.
    void setAutoLevel(bool input, bool on) { (input ? inputAutoLevel : outputAutoLevel).store(on); }
    // The held input (or output) peak starts again from zero.
    void resetPeakHold(bool input) { (input ? inputPeakHold : outputPeakHold).store(T(0)); }
    // Channels of the current block (1, 2), -1 before the first; the block entry and the
    // preparation set it.
    int blockChannelCount() const { return blockChannels.load(std::memory_order_relaxed); }
    void setBlockChannels(int channels, std::memory_order order = std::memory_order_seq_cst)
    {
        blockChannels.store(channels, order);
    }
    // Construction: the state of the generator the noise table is drawn from.
    void seedNoise(unsigned seed) { noiseSeed = seed; }

    // Double engine: the 4x resampler's steps on the block buffers (the bench and the tests run
    // them alone).
    int upsample4(int count);
    void downsample4(int count);

private:
    template <typename, int> friend struct orucAudioRoadPeer;

    // Switches other threads set; the walk reads them each block.
    std::atomic<bool> mono{false};              // every module runs on one channel
    std::atomic<bool> outputLimiter{false};     // output limiter switch
    std::atomic<bool> inputAutoLevel{false};    // walk follows the held input peak
    std::atomic<bool> outputAutoLevel{false};   // walk follows the held output peak
    std::atomic<int32_t> blockChannels{-1};     // channels of the current block (1, 2), -1 unset
    std::atomic<T> inputPeakHold{T(0)};         // largest input magnitude since its reset
    std::atomic<T> outputPeakHold{T(0)};        // largest chain output magnitude since its reset
    unsigned noiseSeed = 1;                     // generator state of the noise table (construction)

    // --- Audio-thread state ---
    int32_t chunkSize = 0;                      // samples per channel of the last block, processing rate
    T startFade = T(0);                         // fade-in gain after a start or a skip (on the output)
    T outputRamp = T(-1);                       // output ramp; the gain applied is max(0, value)
    bool fastRamp = false;                      // output ramp climbs 0.05 per sample
    bool rampFromZero = false;                  // output ramp restarts at 0, not -1
    T levelDecay = T(0);                        // per-block decay factor d of the lamp and limiter
    T limiterGain = T(1);                       // the output limiter's current gain
    std::atomic<T> inputLevel{T(0)};            // smoothed block peak of the raw input
    std::atomic<T> outputLevel{T(0)};           // smoothed block peak of the output
    std::atomic<T> clipIndicator{T(0)};         // limit lamp, 1 on a clip, then decaying
    std::atomic<unsigned> fadeRestart{0};       // kRestart* bits, cleared by the audio thread
    T holdGain = T(1);                          // the hold's fade, audio thread
    orucSampleBuffer<T> noise;                  // anti-denormal noise table
    // The chain levels: any thread sets them without the chain lock; the walk glides to them.
    std::atomic<T> inputGainDb{T(0)};           // chain parameter 202, dB
    std::atomic<T> inputGain{T(1)};             // its linear gain, the input smoother's target
    std::atomic<T> outputGainDb{T(0)};          // chain parameter 28, dB
    std::atomic<T> outputGain{T(1)};            // its linear gain, the output smoother's target
    orucSampleBuffer<T> blockBuffers[2];        // block work buffers

    std::atomic<int> hold{kHoldOff};            // kHold* state of a measurement's fade
    std::atomic<int> holdFadeFrames{256};       // the hold's fade length, processing rate

    // --- The steps of runChain ---
    // The lamp and limiter decay for a block of `count` and the auto-level's sample count.
    void countBlock(int count);
    // The input auto-level, the level glides, the input gain and the input meters. Answers
    // whether the modules run: not on an overload (input gain only) nor on a silent block
    // once the chain has been quiet for a while (zeros then; time passes for the fades and
    // glides instead).
    bool levelInput(const std::vector<Module*>& chain, int count, int channels, float rateHz);
    // The chain walk on the block buffers, beside the replaced chain while a crossfade runs.
    void walkBlock(const std::vector<Module*>& chain, int count, int channels);
    // Mixes the replaced chain's walk out and the new one's in for this block.
    void mixCrossfade(int count, int channels);
    // The output auto-level, the output gain and meter; answers the block's output peak.
    T levelOutput(int count, int channels, float rateHz);
    // The output limiter and its lamp on the block of peak `outputPeak`.
    void limitOutput(int count, int channels, T outputPeak);
    // Flags the chain header's reflect after an automatic gain step, at most every 100 ms and
    // only when a gain moved.
    void reflectAutoLevels(float rateHz);
    // Points the level smoothers at the chain levels (or puts them there at once when a jump
    // was asked for).
    void glideLevels(float rateHz);
    // A block the walk skipped as silent still counts for the output level's glide and for
    // every module's fade-in.
    void passTimeWhileSilent(const std::vector<Module*>& chain, int count);
    // Zeros in every block channel (the down-sampler runs on them, so its tail decays).
    void silence(int count);
    // At the end of a module's block: when one of the `count` samples of its `channels`
    // outputs is NaN or infinite, the module forgets its signal state (clearSignalState: it
    // fades in again from the next block), the block plays as silence for it and is counted.
    // Out of line, so that a profile shows its cost apart.
    [[gnu::noinline]] void keepModuleFinite(Module& module, orucSampleBuffer<T> buffers[2], int count, int channels);
    // Double engine: runs `length` samples of each block channel through `filters`.
    void lowpassChannels(orucLowpass8Section (&filters)[2][2], int channels, int length);
    int channelsNow() const;

    std::atomic<int32_t> m_iBufferFrames{0};       // stream-rate frames the buffers hold (written while no block runs)
    double m_lastInput[2] = {0.0, 0.0};            // double engine: last input sample per channel
    orucLowpass8Section m_upFilter[2][2];          // double engine: up-sampling low-pass, per channel
    orucLowpass8Section m_downFilter[2][2];        // double engine: down-sampling low-pass, per channel
    orucSignalPath<T> m_mainPath;                  // borrows the block buffers during a walk
    orucSignalPath<T> m_pathA;                     // parallel path A, owning
    orucSignalPath<T> m_pathB;                     // parallel path B, owning
    orucSignalPath<T> m_fadingPath;                // the replaced chain's walk, owning
    std::vector<Module*>* m_pFadingChain = nullptr; // chain lock: the replaced chain (the loader's)
    int m_iCrossfadeDone = 0;                      // samples of the crossfade played
    int m_iCrossfadeLength = 0;                    // samples of the whole crossfade
    std::atomic<bool> m_bCrossfadeOver{true};      // no crossfade holds the replaced chain (the loader waits for it)
    // Set when the levels should stand at their values at once (before the first block, after
    // a load, which fades in anyway); the walk takes it.
    std::atomic<bool> m_bLevelsJump{true};
    bool m_bInputJump = false;                     // audio thread: the input level jumps at the next block
    T m_fadingInputGain = T(1);                    // the input gain the replaced chain hears in a crossfade
    orucSmoother<T> m_inputGainNow;                // input gain as the walk applies it, per sample
    orucSmoother<T> m_outputGainNow;               // output gain as the walk applies it, per sample
    std::atomic<T> m_fGainedInputLevel{T(0)};      // smoothed block peak after the input gain
    // The walk skips the modules once the input (after its gain) and the chain's output have
    // both peaked below kQuietPeak (-140 dBFS, beneath any converter's floor) for
    // kQuietSecondsBeforeSkip: nothing the chain could still give would be heard.
    static constexpr double kQuietPeak = 1e-7;
    static constexpr double kQuietSecondsBeforeSkip = 1.0;
    bool m_bQuietInput = false;                    // this block's input counts as silent
    int64_t m_iQuietSamples = 0;                   // samples of silent input and quiet output in a row
    int32_t m_iLastBlockSize = 0;                  // block length levelDecay was computed for
    float m_fLastPostedInputDb = 0.0f;             // auto-level: input gain last flagged for the editor
    float m_fLastPostedOutputDb = 0.0f;            // auto-level: output gain last flagged for the editor
    int64_t m_iSamplesSincePost = 0;               // auto-level: samples since the last flag
    // Set when the auto-levels moved a gain; the editor's idle takes it and reflects the chain
    // header (posting allocates, so the audio thread never does it).
    orucLevelsToReflect m_levelsToReflect;
    std::atomic<int64_t> m_iLongestChainWaitNs{0}; // audio thread's longest chain-lock wait, ns
    std::atomic<int64_t> m_iBusyChainBlocks{0};    // blocks muted because the chain lock stayed held
    std::atomic<int64_t> m_iBesideChainBlocks{0};  // blocks played beside a hold to read
    std::atomic<int64_t> m_iNonFiniteInputSamples{0}; // NaN/inf input samples replaced by 0, not yet logged
    std::atomic<int64_t> m_iNonFiniteModuleBlocks{0}; // module blocks played as silence for it, not yet logged
    std::atomic<const char*> m_pNonFiniteModuleType{nullptr}; // type name of the last such module
};

extern template class orucAudioRoad<float, 0>;
extern template class orucAudioRoad<double, 1>;
