// The engine's audio road and the small operations around it: the block entry
// (processPlanar / processInterleaved) with its fades, anti-denormal noise and, in the
// double-precision engine, the 4x resampler; the chain walk with its levels, meters,
// silence skip and output limiter; preparation and rate switching; the skip bracket;
// the accessors of the chain levels and meters; the editor hooks; program names.
//
// Real-time rules: every buffer of the road is sized by sizeBuffers to the largest block
// before audio starts; the block entry splits a longer block and the walk allocates
// nothing, logs nothing and takes no lock but the chain lock. Values other threads
// write (skip count, fade requests, switches, meter resets) are atomics; the fades and
// ramps themselves belong to the audio thread.
#include "orucGenericNative.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "oruEditorServices.h"
#include "oruLog.h"
#include "oruPresetManager.h"
#include "oruThread.h"


namespace {

template <int n>
struct RoadNames;
template <>
struct RoadNames<0> {
    static constexpr const char* prepare = "orucGenericNative<float, 0>::prepareProcessing";
    static constexpr const char* unprepare = "orucGenericNative<float, 0>::unprepareProcessing";
    static constexpr const char* rate = "orucGenericNative<float, 0>::setExternalSampleRate";
    static constexpr const char* channels = "orucGenericNative<float, 0>::setChannels";
    static constexpr const char* maxBlock = "orucGenericNative<float, 0>::setMaxBlockSize";
    static constexpr const char* onPrepare = "orucGenericNative<float, 0>::OnPrepareProcessing";
    static constexpr const char* onUnprepare = "orucGenericNative<float, 0>::OnUnprepareProcessing";
    static constexpr const char* start = "orucGenericNative<float, 0>::OnStartStream";
    static constexpr const char* stop = "orucGenericNative<float, 0>::OnStopStream";
    static constexpr const char* gui = "orucGenericNative<float, 0>::createGUI";
};
template <>
struct RoadNames<1> {
    static constexpr const char* prepare = "orucGenericNative<double, 1>::prepareProcessing";
    static constexpr const char* unprepare = "orucGenericNative<double, 1>::unprepareProcessing";
    static constexpr const char* rate = "orucGenericNative<double, 1>::setExternalSampleRate";
    static constexpr const char* channels = "orucGenericNative<double, 1>::setChannels";
    static constexpr const char* maxBlock = "orucGenericNative<double, 1>::setMaxBlockSize";
    static constexpr const char* onPrepare = "orucGenericNative<double, 1>::OnPrepareProcessing";
    static constexpr const char* onUnprepare = "orucGenericNative<double, 1>::OnUnprepareProcessing";
    static constexpr const char* start = "orucGenericNative<double, 1>::OnStartStream";
    static constexpr const char* stop = "orucGenericNative<double, 1>::OnStopStream";
    static constexpr const char* gui = "orucGenericNative<double, 1>::createGUI";
};

constexpr float kMinusInfinityDb = -3.4028235e38f;  // stands for minus infinity in dB
constexpr float kDbFactor = 8.656f;                  // gain = exp(dB / 8.656)
constexpr float kMinLevelDb = -32.0f;                // range of the chain levels
constexpr float kMaxLevelDb = 32.0f;
constexpr int kHostProgramNameBytes = 24;  // program-name buffer of a plug-in host, NUL included
constexpr int kIndexedNameBytes = 128;
constexpr int kLargestBlockFrames = 65536;         // largest block, stream frames, the engine sizes for
constexpr float kLowestStreamRateHz = 8000.0f;     // stream rates the engine runs at
constexpr float kHighestStreamRateHz = 768000.0f;
// How long a block waits for a chain lock held elsewhere before it plays muted instead. A
// sanitizer's build runs every hold many times slower than the product (an exchange of a few
// microseconds takes 40-120 us under the thread sanitizer), and its wait is stretched as much:
// a block muted there still means a hold far longer than it should be, not a slow build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORU_SLOWED_BY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORU_SLOWED_BY_SANITIZER 1
#endif
#endif
#ifdef ORU_SLOWED_BY_SANITIZER
constexpr std::chrono::microseconds kChainWaitLimit{400};
#else
constexpr std::chrono::microseconds kChainWaitLimit{40};
#endif

// Flush-to-zero and denormals-are-zero for the duration of one block on the calling
// thread; the caller's floating-point state comes back afterwards.
class DenormalGuard {
public:
#if defined(__SSE__) || defined(__x86_64__)
    DenormalGuard() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(m_saved); }

private:
    unsigned m_saved;
#endif
};

// Replaces every NaN and infinite sample among `count` by 0 and answers how many it replaced.
// Branch-free: a finite block costs a compare and a select per sample and is left as it was.
template <typename T>
int scrubNonFinite(T* x, int count)
{
    int replaced = 0;
    for (int i = 0; i < count; ++i) {
        const bool finite = std::fabs(x[i]) <= std::numeric_limits<T>::max();
        replaced += finite ? 0 : 1;
        x[i] = finite ? x[i] : T(0);
    }
    return replaced;
}

// Whether any of `count` samples is NaN or infinite: x - x is 0 for every finite sample and
// NaN for the others, and a NaN stays in a sum. Four (two) lanes at a time.
inline bool anyNonFinite(const float* x, int count)
{
    int i = 0;
    float sum = 0.0f;
#if defined(__SSE2__)
    __m128 lanes = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        lanes = _mm_add_ps(lanes, _mm_sub_ps(v, v));
    }
    if (_mm_movemask_ps(_mm_cmpunord_ps(lanes, lanes)) != 0) return true;
#endif
    for (; i < count; ++i) sum += x[i] - x[i];
    return std::isnan(sum);
}

inline bool anyNonFinite(const double* x, int count)
{
    int i = 0;
    double sum = 0.0;
#if defined(__SSE2__)
    __m128d lanes = _mm_setzero_pd();
    for (; i + 2 <= count; i += 2) {
        const __m128d v = _mm_loadu_pd(x + i);
        lanes = _mm_add_pd(lanes, _mm_sub_pd(v, v));
    }
    if (_mm_movemask_pd(_mm_cmpunord_pd(lanes, lanes)) != 0) return true;
#endif
    for (; i < count; ++i) sum += x[i] - x[i];
    return std::isnan(sum);
}

float levelToDb(float gain) { return gain > 0.0f ? kDbFactor * std::log(gain) : kMinusInfinityDb; }
// What a meter shows: ln(value) * 4.328 * 2 in single precision, minus infinity at 0.
float meterDb(float value) { return value > 0.0f ? std::log(value) * 4.328f * 2.0f : kMinusInfinityDb; }
float dbToLevel(float db) { return db <= kMinusInfinityDb ? 0.0f : std::exp(db / kDbFactor); }

// The largest |sample| of a block; NaN samples are passed over (a NaN never compares larger).
// The compiler keeps a floating-point maximum serial (it may not reorder the comparisons), so
// the lanes are written out: MAXPS answers its second operand when the first is NaN, the same
// choice as std::max(peak, |x|), so the result equals the serial loop's.
inline float largestMagnitudeOf(const float* x, int count, float peak)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 lanes = _mm_set1_ps(peak);
    for (; i + 4 <= count; i += 4) lanes = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), lanes);
    alignas(16) float lane[4];
    _mm_store_ps(lane, lanes);
    for (float v : lane) peak = std::max(peak, v);
#endif
    for (; i < count; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

inline double largestMagnitudeOf(const double* x, int count, double peak)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d lanes = _mm_set1_pd(peak);
    for (; i + 2 <= count; i += 2) lanes = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(x + i), magnitude), lanes);
    alignas(16) double lane[2];
    _mm_store_pd(lane, lanes);
    for (double v : lane) peak = std::max(peak, v);
#endif
    for (; i < count; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

template <typename T>
T largestMagnitude(T* const channel[2], int channels, int count)
{
    T peak = T(0);
    for (int c = 0; c < channels; ++c) peak = largestMagnitudeOf(channel[c], count, peak);
    return peak;
}

template <typename T>
void scaleChannels(T* const channel[2], int channels, int count, T gain)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < count; ++i) channel[c][i] *= gain;
}

// Folds a two-channel path to one: channel 0 becomes the mean of both.
template <typename T>
void foldToMono(orucSignalPath<T>& path, int count)
{
    T* left = path.buffers[0].samples();
    const T* right = path.buffers[1].samples();
    for (int i = 0; i < count; ++i) left[i] = (left[i] + right[i]) * T(0.5);
    path.channels = 1;
}

template <typename T>
void duplicateChannel0(orucSignalPath<T>& path, int count)
{
    if (count > 0) std::memcpy(path.buffers[1].samples(), path.buffers[0].samples(), sizeof(T) * size_t(count));
}

// The fades an engine switch asks for: gain from 1 down (fade out) and from 0 up (fade
// in) over the block, stepped by 1/count and accumulated in single precision.
template <typename T>
void applySwitchFades(T* const channel[2], int channels, int count, bool fadeOut, bool fadeIn)
{
    if (count <= 0 || (!fadeOut && !fadeIn)) return;
    const float step = 1.0f / float(count);
    float down = 1.0f, up = 0.0f;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
            if (fadeOut) channel[c][i] *= T(down);
            if (fadeIn) channel[c][i] *= T(up);
        }
        down -= step;
        up += step;
    }
}

// Copies at most capacity - 1 bytes of the UTF-8 text and a NUL, never splitting a
// character.
void copyBounded(const char* text, char* out, int capacity)
{
    if (!out || capacity <= 0) return;
    size_t length = std::strlen(text);
    if (length > size_t(capacity - 1)) {
        length = size_t(capacity - 1);
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u) --length;
    }
    std::memcpy(out, text, length);
    out[length] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// 4x resampler (double engine)

template <typename T, int n>
void orucGenericNative<T, n>::lowpassChannels(orucLowpass8Section (&filters)[2][2], int channels, int length)
{
    T* const block[2] = {m_blockBuffers[0].samples(), m_blockBuffers[1].samples()};
    orucLowpass8Cascade(filters, block, channels, length);
}

template <typename T, int n>
int orucGenericNative<T, n>::upsample4(int count)
{
    // The block buffers hold four times the largest block (sizeBuffers); the entry never
    // hands a longer one.
    const int length = 4 * count;
    const int channels = std::clamp(int(m_iBlockChannels.load(std::memory_order_relaxed)), 0, 2);
    for (int c = 0; c < channels && count > 0; ++c) {
        T* s = m_blockBuffers[c].samples();
        for (int k = count - 1; k >= 0; --k) s[4 * k + 3] = s[k];
        double a = m_lastInput[c];
        m_lastInput[c] = double(s[4 * (count - 1) + 3]);
        for (int k = 0; k < count; ++k) {
            const double b = double(s[4 * k + 3]);
            const double m = (a + b) / 2.0;
            s[4 * k] = T((a + m) / 2.0);
            s[4 * k + 1] = T(m);
            s[4 * k + 2] = T((b + m) / 2.0);
            a = b;
        }
    }
    lowpassChannels(m_upFilter, channels, length);
    return length;
}

template <typename T, int n>
void orucGenericNative<T, n>::downsample4(int count)
{
    const int channels = std::clamp(int(m_iBlockChannels.load(std::memory_order_relaxed)), 0, 2);
    lowpassChannels(m_downFilter, channels, 4 * count);
    for (int c = 0; c < channels; ++c) {
        T* s = m_blockBuffers[c].samples();
        for (int j = 0; j < count; ++j) s[j] = (s[4 * j] + s[4 * j + 1] + s[4 * j + 2] + s[4 * j + 3]) * T(0.25);
    }
}

// ---------------------------------------------------------------------------------------
// Block entry

template <typename T, int n>
void orucGenericNative<T, n>::processPlanar(float** inputs, float** outputs, int count)
{
    DenormalGuard denormals;
    if (count < 0) count = 0;
    int channels = 0;
    if (inputs) channels = inputs[1] ? 2 : (inputs[0] ? 1 : 0);
    m_iBlockChannels.store(channels, std::memory_order_relaxed);
    // A block longer than the buffers runs as several pieces: nothing grows here.
    const int limit = std::max(1, int(m_iBufferFrames.load(std::memory_order_relaxed)));
    int done = 0;
    do {
        const int part = std::min(count - done, limit);
        for (int c = 0; c < channels; ++c) {
            T* block = m_blockBuffers[c].samples();
            const float* in = inputs[c] ? inputs[c] + done : nullptr;
            // A missing first input beside a second one is silence, not the last block's output.
            if (in)
                for (int i = 0; i < part; ++i) block[i] = T(in[i]);
            else
                std::fill(block, block + part, T(0));
        }
        scrubInput(channels, part);
        processBlock(part);
        if (outputs) {
            for (int c = 0; c < channels; ++c) {
                if (!outputs[c]) continue;
                float* out = outputs[c] + done;
                const T* block = m_blockBuffers[c].samples();
                for (int i = 0; i < part; ++i) out[i] = float(block[i]);
            }
        }
        done += part;
    } while (done < count);
}

template <typename T, int n>
int orucGenericNative<T, n>::processInterleaved(float* samples, int count, int channels)
{
    DenormalGuard denormals;
    if (count < 0) count = 0;
    // Frames keep the caller's layout; only the first two channels are processed.
    const size_t stride = size_t(std::max(channels, 0));
    const int used = samples ? std::clamp(channels, 0, 2) : 0;
    m_iBlockChannels.store(used, std::memory_order_relaxed);
    const int limit = std::max(1, int(m_iBufferFrames.load(std::memory_order_relaxed)));
    int done = 0;
    do {
        const int part = std::min(count - done, limit);
        float* frames = used > 0 ? samples + size_t(done) * stride : nullptr;
        for (int c = 0; c < used; ++c) {
            T* block = m_blockBuffers[c].samples();
            for (int i = 0; i < part; ++i) block[i] = T(frames[size_t(i) * stride + c]);
        }
        scrubInput(used, part);
        processBlock(part);
        for (int c = 0; c < used; ++c) {
            const T* block = m_blockBuffers[c].samples();
            for (int i = 0; i < part; ++i) frames[size_t(i) * stride + c] = float(block[i]);
        }
        done += part;
    } while (done < count);
    return count;
}

template <typename T, int n>
void orucGenericNative<T, n>::scrubInput(int channels, int count)
{
    // A NaN or an infinity taken into the chain would stay in every filter and delay it
    // reaches, block after block: none gets past the entry. Counted here, logged elsewhere.
    int replaced = 0;
    for (int c = 0; c < channels; ++c) replaced += scrubNonFinite(m_blockBuffers[c].samples(), count);
    if (replaced > 0) m_iNonFiniteInputSamples.fetch_add(replaced, std::memory_order_relaxed);
}

template <typename T, int n>
void orucGenericNative<T, n>::reportNonFiniteInput()
{
    const int64_t replaced = m_iNonFiniteInputSamples.exchange(0, std::memory_order_relaxed);
    if (replaced > 0)
        ORU_LOG(ORU_LOG_ERROR, "%lld non-finite input samples (NaN or infinite) were played as silence",
                static_cast<long long>(replaced));
    reportNonFiniteModules();
}

template <typename T, int n>
void orucGenericNative<T, n>::keepModuleFinite(Module& module, orucSampleBuffer<T> buffers[2], int count, int channels)
{
    bool finite = true;
    for (int c = 0; c < channels && finite; ++c) finite = !anyNonFinite(buffers[c].samples(), count);
    if (finite) return;
    // The module's input was finite (the entry and the modules before it saw to that): the
    // NaN or infinity came from its own state, where it would stay block after block.
    module.clearSignalState();
    for (int c = 0; c < channels; ++c)
        if (count > 0) std::memset(static_cast<void*>(buffers[c].samples()), 0, sizeof(T) * size_t(count));
    m_pNonFiniteModuleType.store(module.getTypeName(), std::memory_order_relaxed);
    m_iNonFiniteModuleBlocks.fetch_add(1, std::memory_order_relaxed);
}

template <typename T, int n>
void orucGenericNative<T, n>::reportNonFiniteModules()
{
    const int64_t blocks = m_iNonFiniteModuleBlocks.exchange(0, std::memory_order_relaxed);
    if (blocks <= 0) return;
    const char* type = m_pNonFiniteModuleType.load(std::memory_order_relaxed);
    ORU_LOG(ORU_LOG_ERROR,
            "%lld module blocks went non-finite (NaN or infinite) and were played as silence; the module's "
            "state was cleared each time (last: %s)",
            static_cast<long long>(blocks), type ? type : "?");
}

template <typename T, int n>
void orucGenericNative<T, n>::processBlock(int count)
{
    const int channels = std::clamp(int(m_iBlockChannels.load(std::memory_order_relaxed)), 0, 2);
    const int length = (n == 1) ? upsample4(count) : count;
    T* block[2] = {m_blockBuffers[0].samples(), m_blockBuffers[1].samples()};

    // Recorded, not logged: the log's file work and locks have no place on the audio thread.
    if (m_iCriticalThreadId.load(std::memory_order_relaxed) == kUnknownThreadId) {
        m_iCriticalThreadId.store(oruGetCurrentThreadId(), std::memory_order_relaxed);
        // The other threads hold the chain lock at this thread's priority.
        m_chainLock.setBlocksThread(static_cast<pid_t>(oruGetCurrentThreadId()));
    }
    m_iChunkSize = length;
    m_iLastBlockNs.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);

    // A skip bracket asked for since the last block: restart the fades, even when the
    // bracket has already closed again (a module switched on or off).
    if (const unsigned restart = m_iFadeRestart.exchange(0u)) {
        if (restart & kRestartFast) m_bFastRamp = true;
        if (restart & kRestartFromZero) m_bRampFromZero = true;
        m_fStartFade = T(0);
        m_fOutputRamp = m_bRampFromZero ? T(0) : T(-1);
    }

    // Muted while a skip bracket is open: zeros, and the fades start again afterwards.
    // The down-sampling filter runs on the zeros, so its tail decays rather than stops.
    auto silence = [&] {
        for (int c = 0; c < channels; ++c) {
            const int capacity = m_blockBuffers[c].capacity();
            if (capacity > 0) std::memset(static_cast<void*>(block[c]), 0, sizeof(T) * size_t(capacity));
        }
        if (n == 1) downsample4(count);
    };
    auto mute = [&] {
        silence();
        m_fStartFade = T(0);
        m_fOutputRamp = m_bRampFromZero ? T(0) : T(-1);
    };
    if (m_iSkipProcessing.load() > 0) {
        mute();
        return;
    }

    // Input fade-in after a start or a skip; runs across blocks.
    for (int i = 0; m_fStartFade < T(1) && i < length; ++i) {
        for (int c = 0; c < channels; ++c) block[c][i] *= m_fStartFade;
        m_fStartFade += T(0.001f);
        if (m_fStartFade >= T(1)) m_fStartFade = T(1);
    }

    const bool fadeOut = m_bSwitchFadeOut.exchange(false);
    const bool fadeIn = m_bSwitchFadeIn.exchange(false);
    applySwitchFades(block, channels, length, fadeOut, fadeIn);

    const T* noise = m_noise.samples();
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i) block[c][i] += noise[i];

    {
        // Never behind slow work: a chain lock held longer than a short, bounded wait (a
        // program load, a chunk read-out, a table rebuild) mutes this block; the previous
        // chain plays on once it is free.
        if (!enterChainLockBounded()) {
            if (fadeOut) m_bSwitchFadeOut.store(true);
            if (fadeIn) m_bSwitchFadeIn.store(true);
            // The chain kept its state: one missed block costs that block and no more. The
            // input fade stays where it was, and the output climbs back from the silence at
            // once (the fast ramp); a ramp still in its silent part after a restart goes on.
            silence();
            if (m_fOutputRamp >= T(0)) {
                m_fOutputRamp = T(0);
                m_bFastRamp = true;
            }
            return;
        }
        // A bracket opened while this block waited for the lock: the chain does not run inside it.
        if (m_iSkipProcessing.load() > 0) {
            m_chainLock.Leave();
            if (fadeOut) m_bSwitchFadeOut.store(true);
            if (fadeIn) m_bSwitchFadeIn.store(true);
            mute();
            return;
        }
        adoptOfferedChain();  // a load's new chain, exchanged here rather than under the loader's lock
        processChain(length);
        m_chainLock.Leave();
    }

    applySwitchFades(block, channels, length, fadeOut, fadeIn);

    for (int i = 0; m_fOutputRamp < T(1) && i < length; ++i) {
        const T gain = std::max(T(0), m_fOutputRamp);
        for (int c = 0; c < channels; ++c) block[c][i] *= gain;
        m_fOutputRamp += m_bFastRamp ? T(0.05f) : T(0.0001f);
        if (m_fOutputRamp >= T(1)) {
            m_fOutputRamp = T(1);
            m_bFastRamp = false;
            m_bRampFromZero = false;
        }
    }

    if (n == 1) downsample4(count);
}

template <typename T, int n>
bool orucGenericNative<T, n>::enterChainLockBounded()
{
    if (m_chainLock.TryEnter()) return true;
    // Asleep in the lock rather than spinning: the holder runs at this thread's priority
    // until it lets go, or the limit passes.
    const auto start = std::chrono::steady_clock::now();
    const bool entered = m_chainLock.TryEnterFor(kChainWaitLimit);
    const std::chrono::nanoseconds waited = std::chrono::steady_clock::now() - start;
    const int64_t ns = waited.count();
    int64_t longest = m_iLongestChainWaitNs.load(std::memory_order_relaxed);
    while (ns > longest && !m_iLongestChainWaitNs.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
    }
    if (!entered) m_iBusyChainBlocks.fetch_add(1, std::memory_order_relaxed);
    return entered;
}

template <typename T, int n>
void orucGenericNative<T, n>::OnStartStream()
{
    ORU_SCOPE(RoadNames<n>::start);
    // A restarted stream begins from clean modules: nothing non-finite from before the stop
    // plays on. Every module fades in again.
    {
        oruChainLocker lock(m_chainLock);
        for (Module* module : m_modules)
            if (module->isPrepared()) module->clearSignalState();
    }
    m_iCriticalThreadId.store(kUnknownThreadId);
}

template <typename T, int n>
void orucGenericNative<T, n>::OnStopStream()
{
    ORU_SCOPE(RoadNames<n>::stop);
    reportNonFiniteInput();
    writeHeldSkipRows();
    m_iCriticalThreadId.store(kUnknownThreadId);
}

// ---------------------------------------------------------------------------------------
// Chain walk

template <typename T, int n>
void orucGenericNative<T, n>::reflectAutoLevels(int count)
{
    (void)count;
    const float inDb = float(m_fInputGainDb.load()), outDb = float(m_fOutputGainDb.load());
    const bool moved = std::fabs(inDb - m_fLastPostedInputDb) > 0.01f || std::fabs(outDb - m_fLastPostedOutputDb) > 0.01f;
    // At most ten reflects a second, and none while the gains stand still.
    if (!moved || m_iSamplesSincePost < int64_t(getSampleRate() / 10.0f)) return;
    m_iSamplesSincePost = 0;
    m_fLastPostedInputDb = inDb;
    m_fLastPostedOutputDb = outDb;
    // Only a flag: posting to the GUI allocates and locks. OnEditorIdle picks it up.
    m_bLevelsToReflect.store(true, std::memory_order_release);
}

template <typename T, int n>
void orucGenericNative<T, n>::OnEditorIdle()
{
    reportNonFiniteInput();
    writeHeldSkipRows();
    reflectAutomatedPanels();
    oruEditorServices& editor = oruServices();
    if (!m_bLevelsToReflect.exchange(false, std::memory_order_acquire)) return;
    if (!m_pGUI) return;
    editor.reflectPanelAsync(editor.getChainHeaderPanel(m_pGUI));
}

template <typename T, int n>
void orucGenericNative<T, n>::glideLevels()
{
    const auto relaxed = std::memory_order_relaxed;
    const double rate = double(getSampleRate());
    m_inputGainNow.setRate(rate);
    m_outputGainNow.setRate(rate);
    if (m_bLevelsJump.exchange(false)) {
        m_inputGainNow.jumpTo(m_fInputGain.load(relaxed));
        m_outputGainNow.jumpTo(m_fOutputGain.load(relaxed));
        return;
    }
    m_inputGainNow.setTarget(m_fInputGain.load(relaxed));
    m_outputGainNow.setTarget(m_fOutputGain.load(relaxed));
}

template <typename T, int n>
void orucGenericNative<T, n>::passTimeWhileSilent(int count)
{
    m_outputGainNow.skip(count);
    // A module's fade-in after its preparation runs on time, also while nothing sounds:
    // the first note after a quiet load is heard at its level.
    for (Module* module : m_modules)
        if (module->isActive()) {
            module->setRamp(m_pathA.buffers, count, 0, true);
            module->setRamp(m_pathA.buffers, count, 0, false);
        }
}

template <typename T, int n>
void orucGenericNative<T, n>::walkModules(std::vector<Module*>& chain, orucSignalPath<T>& main, orucSignalPath<T>& pathA,
                                          orucSignalPath<T>& pathB, int count, int channels)
{
    const bool mono = m_bMono.load(std::memory_order_relaxed) || channels == 1;
    orucSignalPath<T>* current = &main;
    for (Module* module : chain) {
        if (!module->isActive()) continue;
        const int role = module->getChainRole();
        if (role == ORUC_CHAIN_OPEN_A || role == ORUC_CHAIN_OPEN_B) {
            orucSignalPath<T>& path = role == ORUC_CHAIN_OPEN_A ? pathA : pathB;
            path.channels = main.channels;
            for (int c = 0; c < 2 && count > 0; ++c)
                std::memcpy(path.buffers[c].samples(), main.buffers[c].samples(), sizeof(T) * size_t(count));
            current = &path;
        } else if (role == ORUC_CHAIN_MERGE) {
            current = &main;
            const int c = mono ? 1 : 2;
            for (orucSignalPath<T>* path : {&pathA, &pathB}) {
                if (mono && path->channels == 2) foldToMono(*path, count);
                if (!mono && path->channels == 1) {
                    duplicateChannel0(*path, count);
                    path->channels = 2;
                }
            }
            module->merge(pathA.buffers, pathB.buffers, main.buffers, count, c);
            keepModuleFinite(*module, main.buffers, count, c);
            main.channels = c;
            continue;
        }
        const int c = (mono || module->getChannelMode() == 1) ? 1 : 2;
        if (c == 1 && current->channels == 2) foldToMono(*current, count);
        if (c == 2 && current->channels == 1) duplicateChannel0(*current, count);
        module->setRamp(current->buffers, count, c, true);
        module->process(current->buffers, count, c);
        module->setRamp(current->buffers, count, c, false);
        keepModuleFinite(*module, current->buffers, count, c);
        current->channels = c;
    }
    if (current->channels == 1 && channels == 2) duplicateChannel0(*current, count);
}

template <typename T, int n>
void orucGenericNative<T, n>::endCrossfade()
{
    if (!m_pFadingChain) return;
    m_pFadingChain = nullptr;
    m_iCrossfadeDone = m_iCrossfadeLength = 0;
    m_bCrossfadeOver.store(true, std::memory_order_release);
}

template <typename T, int n>
void orucGenericNative<T, n>::processChain(int count)
{
    oruChainLocker lock(m_chainLock);
    // Values the host set while the lock was held elsewhere (or from this thread) reach
    // their modules before the block that follows them. The skip rows of their setters are
    // held for the editor's idle.
    const bool audio = onAudioThread();
    if (audio) m_bHoldSkipRows = true;
    if (m_bAutomationWaiting.load(std::memory_order_acquire)) applyWaitingAutomation();
    if (m_bMidiWaiting.load(std::memory_order_acquire)) applyWaitingMidi();  // mapped controllers and knobs, likewise
    if (audio) m_bHoldSkipRows = false;
    // The paths hold the largest block the engine was prepared for; the block entry never
    // hands a longer one, and nothing grows here.
    count = std::clamp(count, 0, m_pathA.samples);
    const int channels = std::clamp(int(m_iBlockChannels.load(std::memory_order_relaxed)), 0, 2);
    T* block[2] = {m_blockBuffers[0].samples(), m_blockBuffers[1].samples()};
    const auto relaxed = std::memory_order_relaxed;

    if (count != m_iLastBlockSize) {
        m_iLastBlockSize = count;
        T decay = T(1);
        for (int k = 0; k < count / 64 + 1; ++k) decay *= T(0.99f);
        m_fLevelDecay = decay;
    }
    if (m_iSamplesSincePost < INT64_MAX / 2) m_iSamplesSincePost += count;

    if (m_bInputAutoLevel.load(relaxed)) {
        const T peak = std::max(m_fInputPeakHold.load(relaxed), largestMagnitude(block, channels, count));
        m_fInputPeakHold.store(peak, relaxed);
        if (peak > T(1e-5f)) {
            const T g = std::min(T(16), T(0.1f) * (T(-3) - T(levelToDb(float(peak)))) + T(0.9f) * m_fInputGainDb.load(relaxed));
            m_fInputGainDb.store(g, relaxed);
            m_fInputGain.store(T(dbToLevel(float(g))), relaxed);
            reflectAutoLevels(count);
        }
    }

    const T inputGain = m_fInputGain.load(relaxed);
    glideLevels();
    const T inputPeak = largestMagnitude(block, channels, count);
    m_inputGainNow.applyGain(block, channels, count);
    if (inputPeak > T(100)) {  // overload: input gain only
        endCrossfade();
        return;
    }

    m_fInputLevel.store(T(0.1f) * inputPeak + T(0.9f) * m_fInputLevel.load(relaxed), relaxed);
    m_fGainedInputLevel.store(T(0.1f) * inputPeak * inputGain + T(0.9f) * m_fGainedInputLevel.load(relaxed), relaxed);

    const int outputClass = std::fpclassify(float(m_fOutputLevel.load(relaxed)));
    if (outputClass == FP_NAN || outputClass == FP_INFINITE || outputClass == FP_SUBNORMAL) m_fOutputLevel.store(T(0), relaxed);

    if (!(inputPeak * inputGain >= m_fSilenceThreshold || m_fOutputLevel.load(relaxed) >= m_fSilenceThreshold)) {
        // Silent in and faded out: no module runs, but time goes on for the fades and glides.
        // Nothing of the replaced chain is left to hear either.
        endCrossfade();
        passTimeWhileSilent(count);
        return;
    }

    m_mainPath.samples = count;
    m_mainPath.buffers[0].borrow(block[0], count);
    m_mainPath.buffers[1].borrow(block[1], count);
    m_mainPath.channels = channels;
    if (m_bMono.load(relaxed) && m_mainPath.channels == 2) foldToMono(m_mainPath, count);

    const bool fading = m_pFadingChain && m_fadingPath.samples >= count;
    if (fading) {
        // The replaced chain hears the same input on a path of its own.
        m_fadingPath.channels = m_mainPath.channels;
        for (int c = 0; c < 2 && count > 0; ++c)
            std::memcpy(m_fadingPath.buffers[c].samples(), m_mainPath.buffers[c].samples(), sizeof(T) * size_t(count));
    }
    walkModules(m_modules, m_mainPath, m_pathA, m_pathB, count, channels);
    if (fading) {
        walkModules(*m_pFadingChain, m_fadingPath, m_pathA, m_pathB, count, channels);
        // Raised cosine: the two weights add up to 1, so no sample passes either chain's peak.
        const double length = double(std::max(m_iCrossfadeLength, 1));
        for (int i = 0; i < count; ++i) {
            const int k = std::min(m_iCrossfadeDone + i + 1, m_iCrossfadeLength);
            const T in = T(0.5 - 0.5 * std::cos(3.14159265358979323846 * double(k) / length));
            for (int c = 0; c < channels; ++c)
                block[c][i] = block[c][i] * in + m_fadingPath.buffers[c].samples()[i] * (T(1) - in);
        }
        m_iCrossfadeDone += count;
        if (m_iCrossfadeDone >= m_iCrossfadeLength) endCrossfade();
    } else if (m_pFadingChain) {
        endCrossfade();  // a block longer than the path: the new chain alone
    }
    m_mainPath.buffers[0].borrow(nullptr, 0);
    m_mainPath.buffers[1].borrow(nullptr, 0);
    m_mainPath.samples = 0;

    if (m_bOutputAutoLevel.load(relaxed)) {
        const T blockPeak = largestMagnitude(block, channels, count);
        // An infinite sample can't be levelled: taken in, it would hold the gain at -inf dB
        // for as long as the auto-level stays on.
        const T peak = std::isfinite(blockPeak) ? std::max(m_fOutputPeakHold.load(relaxed), blockPeak)
                                                : m_fOutputPeakHold.load(relaxed);
        m_fOutputPeakHold.store(peak, relaxed);
        if (peak > T(1e-5f)) {
            // Never below the chain level's own floor (-32 dB): a held peak from a runaway module
            // would otherwise take the gain to 0.
            const T g = std::clamp(T(0.1f) * (T(-3) - T(levelToDb(float(peak)))) + T(0.9f) * m_fOutputGainDb.load(relaxed),
                                   T(-32), T(16));
            m_fOutputGainDb.store(g, relaxed);
            m_fOutputGain.store(T(dbToLevel(float(g))), relaxed);
            m_outputGainNow.setTarget(m_fOutputGain.load(relaxed));
            reflectAutoLevels(count);
        }
    }

    m_outputGainNow.applyGain(block, channels, count);
    const T outputPeak = largestMagnitude(block, channels, count);
    m_fOutputLevel.store(T(0.1f) * outputPeak + T(0.9f) * m_fOutputLevel.load(relaxed), relaxed);

    if (!m_bOutputLimiter.load(relaxed)) {
        m_fClipIndicator.store(T(0), relaxed);
        m_fLimiterGain = T(1);
        return;
    }
    const T threshold = T(0.75);
    const T decay = m_fLevelDecay;
    const T previous = m_fLimiterGain;
    const bool clipped = outputPeak > threshold;
    if (clipped) {
        m_fClipIndicator.store(T(1), relaxed);
    } else {
        m_fClipIndicator.store(m_fClipIndicator.load(relaxed) * decay, relaxed);
        if (previous >= T(1)) {
            m_fLimiterGain = T(1);
            return;
        }
    }
    int peakIndex = count - 1;
    T peak = T(0.7425f);
    if (clipped) {
        peak = T(-1);
        for (int i = 0; i < count; ++i) {
            T m = std::fabs(block[0][i]);
            if (channels >= 2) m = std::max(m, std::fabs(block[1][i]));
            if (m > peak) {
                peak = m;
                peakIndex = i;
            }
        }
    }
    // An infinite sample can't be measured: leave the gain as it was for the next block instead
    // of taking a target of 0, from which the limiter would never recover.
    if (!std::isfinite(peak)) return;
    if (peak < threshold / previous) peak = peak * (T(1) - decay) + (threshold / previous) * decay;
    // The floor (-120 dB) keeps a huge but finite peak from flushing the gain to 0 for good.
    const T target = std::clamp(threshold / peak, T(1e-6f), T(1));
    const T step = peakIndex > 0 ? T(3.1415f) / T(peakIndex) : T(0);
    T phase = T(0);
    for (int i = 0; i < count; ++i) {
        T gain = target;
        if (i < peakIndex) {
            const T w = (std::cos(phase) + T(1)) / T(2);
            gain = previous * w + (T(1) - w) * target;
            phase += step;
        }
        m_fLimiterGain = gain;
        block[0][i] *= gain;
        if (channels >= 2) block[1][i] *= gain;
    }
}

// ---------------------------------------------------------------------------------------
// Preparation

template <typename T, int n>
bool orucGenericNative<T, n>::prepareProcessing()
{
    ORU_SCOPE(RoadNames<n>::prepare);
    if (m_iBlockChannels.load() <= 0 || !(getStreamSampleRate() > 0.0f)) {
        m_iBlockChannels.store(2);
        setExternalSampleRate(44100.0f);
    }
    return OnPrepareProcessing();
}

template <typename T, int n>
bool orucGenericNative<T, n>::unprepareProcessing()
{
    ORU_SCOPE(RoadNames<n>::unprepare);
    return OnUnprepareProcessing();
}

template <typename T, int n>
bool orucGenericNative<T, n>::OnPrepareProcessing()
{
    ORU_SCOPE(RoadNames<n>::onPrepare);
    oruChainLocker lock(m_chainLock);
    endCrossfade();  // the replaced chain is not prepared again: it is let go
    sizeBuffers();
    for (Module* module : m_modules) module->prepare();
    return true;
}

template <typename T, int n>
bool orucGenericNative<T, n>::OnUnprepareProcessing()
{
    ORU_SCOPE(RoadNames<n>::onUnprepare);
    oruChainLocker lock(m_chainLock);
    endCrossfade();
    for (Module* module : m_modules) module->unprepare();
    return true;
}

template <typename T, int n>
void orucGenericNative<T, n>::setExternalSampleRate(float rate)
{
    ORU_SCOPE(RoadNames<n>::rate);
    const float old = m_fStreamSampleRate.load();
    if (std::isnan(rate) || rate == old) return;
    // Outside what audio hardware runs at, preparing the modules would take seconds (or
    // never end): refused, the stream keeps its rate.
    if (!(rate >= kLowestStreamRateHz && rate <= kHighestStreamRateHz)) {
        ORU_LOG(ORU_LOG_ERROR, "A sample rate of %g Hz is refused (%g to %g Hz): staying at %g Hz", double(rate),
                double(kLowestStreamRateHz), double(kHighestStreamRateHz), double(old));
        return;
    }
    ORU_LOG(ORU_LOG_TEXTDUMP, "Switching samplerate from %f Hz to %f Hz", double(old), double(rate));
    m_fStreamSampleRate.store(rate);
    // The chain is rebuilt for the new rate aside (impulses and tables included) and swapped
    // in as a load is; prepared in place only when there is nothing to rebuild that way.
    if (rebuildChainAside()) return;
    unprepareProcessing();
    prepareProcessing();
}

template <typename T, int n>
void orucGenericNative<T, n>::setMaxBlockSize(int frames)
{
    ORU_SCOPE(RoadNames<n>::maxBlock);
    if (frames < 1) {
        ORU_LOG(ORU_LOG_ERROR, "Largest block of %d frames refused", frames);
        return;
    }
    // A host's claim beyond any real block is held to a size the memory can take; the
    // adapter splits what is longer.
    frames = std::min(frames, kLargestBlockFrames);
    if (frames == m_iMaxBlockFrames.load()) return;
    // The block entry writes the block buffers outside the chain lock, so they are never
    // reallocated while blocks run. A host that announces a new size without suspending keeps
    // the old one; its blocks still play whole, in pieces of the old size where longer.
    if (blocksAreRunning()) {
        ORU_LOG(ORU_LOG_ERROR, "Largest block of %d frames refused while audio runs: staying at %d frames", frames,
                int(m_iMaxBlockFrames.load()));
        return;
    }
    ORU_LOG(ORU_LOG_STATUS, "Largest block is now %d frames", frames);
    m_iMaxBlockFrames.store(frames);
    // Modules size their buffers in prepare: a new size takes a fresh pass.
    unprepareProcessing();
    prepareProcessing();
}

template <typename T, int n>
int orucGenericNative<T, n>::getMaxBlockSize()
{
    return m_iMaxBlockFrames.load(std::memory_order_relaxed);
}

template <typename T, int n>
orucProcessSpec orucGenericNative<T, n>::getProcessSpec()
{
    orucProcessSpec spec;
    spec.sampleRateHz = getSampleRate();
    spec.maxBlockFrames = getMaxBlockSize() * (n == 1 ? 4 : 1);
    spec.channels = std::clamp(int(m_iBlockChannels.load(std::memory_order_relaxed)), 1, 2);
    return spec;
}

template <typename T, int n>
void orucGenericNative<T, n>::sizeBuffers()
{
    const int frames = getMaxBlockSize();
    if (frames == m_iBufferFrames.load()) return;
    const int length = frames * (n == 1 ? 4 : 1);
    // Both channels, whatever the channel count: a one-channel block never leaves channel 1
    // shorter than the walk's paths expect.
    for (orucSampleBuffer<T>& buffer : m_blockBuffers) buffer.allocate(length);
    for (orucSignalPath<T>* path : {&m_pathA, &m_pathB, &m_fadingPath}) {
        path->samples = length;
        path->buffers[0].allocate(length);
        path->buffers[1].allocate(length);
    }
    // The same noise values are added block after block; a longer table keeps its start.
    const int drawn = m_noise.capacity();
    m_noise.grow(length);
    for (int i = drawn; i < length; ++i) {
        m_iNoiseSeed = m_iNoiseSeed * 1103515245u + 12345u;
        const int r = int((m_iNoiseSeed / 65536u) % 32768u);
        m_noise[i] = T(r % 1024 - 512) * T(1e-20f);
    }
    m_iBufferFrames.store(frames);
}

template <typename T, int n>
void orucGenericNative<T, n>::setChannels(int channels)
{
    ORU_SCOPE(RoadNames<n>::channels);
    // Counts until the next block brings its own channel count; nothing is re-prepared.
    m_iBlockChannels.store(channels);
}

// ---------------------------------------------------------------------------------------
// Skip bracket

template <typename T, int n>
void orucGenericNative<T, n>::doSkipProcessing(bool fastRamp, bool rampFromZero)
{
    unsigned restart = kRestartFades;
    if (fastRamp) restart |= kRestartFast;
    if (rampFromZero) restart |= kRestartFromZero;
    m_iFadeRestart.fetch_or(restart);
    const int count = m_iSkipProcessing.fetch_add(1) + 1;
    if (!holdSkipRow(count)) ORU_LOG(ORU_LOG_VERBOSE, "doSkipProcessing = %d", count);
}

template <typename T, int n>
void orucGenericNative<T, n>::dontSkipProcessing()
{
    int count = m_iSkipProcessing.load();
    // Never below zero: an unpaired call must not leave a later bracket without effect.
    while (count > 0 && !m_iSkipProcessing.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) ORU_LOG(ORU_LOG_BUG, "dontSkipProcessing without doSkipProcessing");
    else if (!holdSkipRow(-count)) ORU_LOG(ORU_LOG_VERBOSE, "dontSkipProcessing = %d", count - 1);
}

template <typename T, int n>
bool orucGenericNative<T, n>::holdSkipRow(int32_t row)
{
    if (!onAudioThread() || !m_bHoldSkipRows) return false;
    const uint32_t tail = m_iHeldSkipRowsTail.load(std::memory_order_relaxed);
    if (tail - m_iHeldSkipRowsHead.load(std::memory_order_acquire) < kHeldSkipRows) {
        m_heldSkipRows[tail % kHeldSkipRows] = row;
        m_iHeldSkipRowsTail.store(tail + 1, std::memory_order_release);
    }
    return true;
}

template <typename T, int n>
void orucGenericNative<T, n>::writeHeldSkipRows()
{
    std::lock_guard<std::mutex> writer(m_heldSkipRowsWriter);
    const uint32_t tail = m_iHeldSkipRowsTail.load(std::memory_order_acquire);
    for (uint32_t head = m_iHeldSkipRowsHead.load(std::memory_order_relaxed); head != tail; ++head) {
        const int32_t row = m_heldSkipRows[head % kHeldSkipRows];
        if (row >= 0) ORU_LOG(ORU_LOG_VERBOSE, "doSkipProcessing = %d", static_cast<int>(row));
        else ORU_LOG(ORU_LOG_VERBOSE, "dontSkipProcessing = %d", static_cast<int>(-row - 1));
        m_iHeldSkipRowsHead.store(head + 1, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------------------
// Chain levels, meters and switches

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterBool(int id, bool /*value*/)
{
    return setChainParameterFloat(id, 0.0f);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterInt(int id, int /*value*/)
{
    return setChainParameterFloat(id, 0.0f);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterFloat(int id, float value)
{
    if (id != oruCode(oruStockId::OutputLevel) && id != oruCode(oruStockId::InputLevel)) return false;
    if (std::isnan(value)) {
        ORU_LOG(ORU_LOG_WARNING, "Chain level %d: not a number refused", id);
        return true;
    }
    // Minus infinity (the lowest float) silences; anything else stays within the levels'
    // range, so exp() can neither overflow nor underflow to a surprise.
    if (value > kMinusInfinityDb) value = std::clamp(value, kMinLevelDb, kMaxLevelDb);
    else value = kMinusInfinityDb;
    // No lock: the walk glides to the new gain from the next block on.
    if (id == oruCode(oruStockId::InputLevel)) {
        m_fInputGainDb.store(T(value));
        m_fInputGain.store(T(dbToLevel(value)));
    } else {
        m_fOutputGainDb.store(T(value));
        m_fOutputGain.store(T(dbToLevel(value)));
    }
    return true;
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterBool(int id, bool* /*value*/)
{
    oruChainLocker lock(m_chainLock);
    return id == oruCode(oruStockId::OutputLevel) || id == oruCode(oruStockId::InputLevel);
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterInt(int id, int* /*value*/)
{
    oruChainLocker lock(m_chainLock);
    return id == oruCode(oruStockId::OutputLevel) || id == oruCode(oruStockId::InputLevel);
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterFloat(int id, float* value)
{
    oruChainLocker lock(m_chainLock);
    if (id != oruCode(oruStockId::OutputLevel) && id != oruCode(oruStockId::InputLevel)) return false;
    if (value) *value = float(id == oruCode(oruStockId::InputLevel) ? m_fInputGainDb.load() : m_fOutputGainDb.load());
    return true;
}

template <typename T, int n>
float orucGenericNative<T, n>::getInputPeakDb()
{
    return meterDb(float(m_fInputLevel.load(std::memory_order_relaxed)));
}

template <typename T, int n>
float orucGenericNative<T, n>::getInputLevelDb()
{
    return meterDb(float(m_fGainedInputLevel.load(std::memory_order_relaxed)));
}

template <typename T, int n>
float orucGenericNative<T, n>::getOutputLevelDb()
{
    T level = m_fOutputLevel.load(std::memory_order_relaxed);
    const T clamped = std::clamp(level, T(-1000), T(1000));
    if (clamped != level) m_fOutputLevel.store(clamped, std::memory_order_relaxed);
    return meterDb(float(clamped));
}

template <typename T, int n>
float orucGenericNative<T, n>::getFlushedValue()
{
    const T lamp = m_fClipIndicator.load(std::memory_order_relaxed);
    if (std::fabs(lamp) < T(1e-20f)) {
        if (lamp != T(0)) m_fClipIndicator.store(T(0), std::memory_order_relaxed);
        return 0.0f;
    }
    return float(lamp);
}

template <typename T, int n>
void orucGenericNative<T, n>::resetInputPeak()
{
    m_fInputPeakHold.store(T(0));
}

template <typename T, int n>
void orucGenericNative<T, n>::setInputAutoLevel(bool on)
{
    m_bInputAutoLevel.store(on);
}

template <typename T, int n>
void orucGenericNative<T, n>::resetOutputPeak()
{
    m_fOutputPeakHold.store(T(0));
}

template <typename T, int n>
void orucGenericNative<T, n>::setOutputPeakFollow(bool on)
{
    m_bOutputAutoLevel.store(on);
}

template <typename T, int n>
void orucGenericNative<T, n>::loadOptions()
{
    bool automation = oruIsAutomationEnabled();
    if (automation) {
        oruTextFile* file = openOptions(false);
        automation = getOptionInt(file, "enable automation", 1) == 1;
        closeOptions(file);
    }
    m_bAutomationEnabled = automation;

    oruTextFile* file = openOptions(false);
    int rows = getOptionInt(file, "unit_height", 0);
    closeOptions(file);
    if (rows == 0) {
        int screen = oruServices().getPrimaryScreenHeight();
        if (screen <= 0) screen = 1080;  // no display known: a common screen
        rows = (screen - 200) / 64;
    }
    m_iUnitHeight = std::clamp(rows, 2, 16);
}

template <typename T, int n>
bool orucGenericNative<T, n>::clearPreset()
{
    OnSetPreset(nullptr, 0, false);
    return true;
}

// ---------------------------------------------------------------------------------------
// Editor hooks

template <typename T, int n>
oruGenericGUI* orucGenericNative<T, n>::createGUI(wxWindow* parent)
{
    ORU_SCOPE(RoadNames<n>::gui);
    {
        oruChainLocker lock(m_chainLock);
        if (m_pGUI) {
            ORU_LOG(ORU_LOG_STATUS, "Returning existing m_pGUI");
            return m_pGUI;
        }
        ORU_LOG(ORU_LOG_STATUS, "Creating new m_pGUI");
    }
    // Built without holding the chain lock: loading the skin and decoding every panel's
    // picture takes many audio blocks, which would all play muted. The editor takes the lock
    // for each module it asks for; a chain edit meanwhile posts its own rebuild.
    oruGenericGUI* gui = OnCreateGUI(parent);
    oruChainLocker lock(m_chainLock);
    if (gui) m_pGUI = gui;
    if (m_pGUI) OnRefreshGUI();
    return m_pGUI;
}

template <typename T, int n>
wxWindow* orucGenericNative<T, n>::getGUIPanel()
{
    oruChainLocker lock(m_chainLock);
    return m_pGUI ? oruServices().getChainHeaderWindow(m_pGUI) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Program names

template <typename T, int n>
void orucGenericNative<T, n>::getProgramName(char* name)
{
    copyProgramName(name, kHostProgramNameBytes);
}

template <typename T, int n>
void orucGenericNative<T, n>::copyProgramName(char* name, int capacity)
{
    copyBounded(m_programName.utf8_str().data(), name, capacity);
}

template <typename T, int n>
int orucGenericNative<T, n>::getProgramsInBank()
{
    return m_pPresetManager ? m_pPresetManager->getPresetsInBank(m_programBank.iCurrentBank) : 0;
}

template <typename T, int n>
const char* orucGenericNative<T, n>::getProgramNameIndexed(int index)
{
    // One answer buffer per thread: valid until this thread's next call, so engines asked from
    // different host threads never overwrite each other's answer.
    static thread_local char s_name[kIndexedNameBytes];
    const wxString name = m_pPresetManager ? m_pPresetManager->getPresetName(m_programBank.iCurrentBank, index)
                                           : wxString(oruPresetManager::kEmptyProgramName);
    copyBounded(name.utf8_str().data(), s_name, kIndexedNameBytes);
    return s_name;
}

template <typename T, int n>
int orucGenericNative<T, n>::getCurrentProgram()
{
    const int program = m_programBank.iCurrentProgram.load();
    ORU_LOG(ORU_LOG_STATUS, "Returning getCurrentProgram = %d", program);
    return program;
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
