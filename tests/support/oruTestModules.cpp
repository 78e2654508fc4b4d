/*
 * Scales, smooths or sums audio for the test module types and keeps their small preset blocks.
 * Preset bytes come in through copyIn and leave through copyOut as a new heap array. The gain
 * level is bounded on both ways in, preset and parameter, so process can use it unchecked. The
 * template bodies live here rather than in the header, so other files link against the explicit
 * instantiations at the end.
 */
#include "oruTestModules.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "oruModuleRegistry.h"

// Each instantiation has its own counter, so float and double modules are counted apart. The
// slow-setter type counts here too, through its base class.
template <typename T, int n>
std::atomic<int> oruTestGainModule<T, n>::live{0};
template <typename T, int n>
std::atomic<int> oruTestPassModule<T, n>::live{0};
template <typename T, int n>
std::atomic<int> oruTestMergeModule<T, n>::live{0};

namespace {

// Copies what a preset block offers into `target`, never more than `capacity` bytes;
// null data means the defaults, which the caller then sets.
bool copyIn(void* target, int capacity, const void* data, int size)
{
    if (!data) return false;
    // A negative size counts as 0. A short block replaces just the leading bytes: 2 bytes offered
    // to a 4-byte target leave its last 2 as they were.
    const int bytes = size < 0 ? 0 : (size > capacity ? capacity : size);
    std::memcpy(target, data, static_cast<size_t>(bytes));
    return true;
}

// The result comes from new[], so whoever receives it has to release it with delete[].
unsigned char* copyOut(const void* source, int size)
{
    unsigned char* copy = new unsigned char[static_cast<size_t>(size)];
    std::memcpy(copy, source, static_cast<size_t>(size));
    return copy;
}

}  // namespace

// --- test_gain ---

template <typename T, int n>
oruTestGainModule<T, n>::oruTestGainModule(II_miscNativeAccess* host) : orucModuleCore<T, n>(host)
{
    m_preset.fLevelDb = 0.0f;
    ++live;
}

template <typename T, int n>
oruTestGainModule<T, n>::~oruTestGainModule()
{
    --live;
}

template <typename T, int n>
void oruTestGainModule<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // Worked out once per call, so a new level applies from the next block. Example: -6 dB gives
    // exp(-6 / 8.656), about 0.5.
    const T gain = static_cast<T>(std::exp(m_preset.fLevelDb / 8.656f));
    for (int c = 0; c < channels && c < 2; ++c) {
        T* samples = buffers[c].samples();
        for (int i = 0; i < count; ++i) samples[i] *= gain;
    }
}

template <typename T, int n>
int oruTestGainModule<T, n>::setPresetData(const void* data, int size)
{
    // Starts at zero so that bytes missing from a short block are defined when the level is tested
    // below.
    oruTestGainPreset incoming{0.0f};
    // A stored level outside the parameter's range (garbage) falls back to 0 dB as well.
    const bool given = copyIn(&incoming, sizeof incoming, data, size);
    if (given && std::isfinite(incoming.fLevelDb) && std::fabs(incoming.fLevelDb) <= 32.0f) m_preset = incoming;
    else m_preset.fLevelDb = 0.0f;
    return 1;
}

template <typename T, int n>
unsigned char* oruTestGainModule<T, n>::copyPresetData()
{
    return copyOut(&m_preset, sizeof m_preset);
}

template <typename T, int n>
bool oruTestGainModule<T, n>::OnSetParameter(int id, float f, int /*i*/, bool /*b*/)
{
    if (id != ORU_TEST_GAIN_PARAM) return false;
    // Clamps where setPresetData rejects: 40 becomes 32 here but 0 there. The isfinite test comes
    // first because fmax drops a NaN operand, which would turn NaN into -32.
    m_preset.fLevelDb = std::isfinite(f) ? std::fmin(32.0f, std::fmax(-32.0f, f)) : 0.0f;
    return true;
}

template <typename T, int n>
bool oruTestGainModule<T, n>::OnGetParameter(int id, float* f, int* /*i*/, bool* /*b*/)
{
    if (id != ORU_TEST_GAIN_PARAM) return false;
    if (f) *f = m_preset.fLevelDb;
    return true;
}

// --- the types without parameters ---

template <typename T, int n>
int oruTestDataModule<T, n>::setPresetData(const void* data, int size)
{
    // A short block is laid over the present bytes: 1 byte changes m_data[0] and keeps the other
    // three. Null data clears all four.
    if (!copyIn(m_data, sizeof m_data, data, size)) std::memset(m_data, 0, sizeof m_data);
    return 1;
}

template <typename T, int n>
unsigned char* oruTestDataModule<T, n>::copyPresetData()
{
    return copyOut(m_data, sizeof m_data);
}

template <typename T, int n>
void oruTestMergeModule<T, n>::merge(orucSampleBuffer<T> pathA[2], orucSampleBuffer<T> pathB[2],
                                     orucSampleBuffer<T> main[2], int count, int channels)
{
    for (int c = 0; c < channels && c < 2; ++c) {
        const T* a = pathA[c].samples();
        const T* b = pathB[c].samples();
        T* out = main[c].samples();
        // A plain sum without scaling, so 0.4 on both paths gives 0.8.
        for (int i = 0; i < count; ++i) out[i] = a[i] + b[i];
    }
}

template <typename T, int n>
void oruTestRunawayModule<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    for (int c = 0; c < channels && c < 2; ++c) {
        T* samples = buffers[c].samples();
        for (int i = 0; i < count; ++i) {
            // From a cleared state, inputs 0.5, 0.5 give 0.25, 0.375. An input of 1 then makes the
            // state NaN, and since each output feeds the next, it stays NaN across later blocks
            // until the state is cleared.
            if (std::fabs(samples[i]) >= T(1)) m_state[c] = std::numeric_limits<T>::quiet_NaN();
            samples[i] = m_state[c] = T(0.5) * (m_state[c] + samples[i]);
        }
    }
}

namespace {

// Keeps the calling thread busy for 2 ms.
void takeTwoMilliseconds()
{
    // Spins instead of sleeping, so the time is really spent on the calling thread; the steady
    // clock keeps the wait unaffected by changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (std::chrono::steady_clock::now() < until) {
    }
}

}  // namespace

template <typename T, int n>
bool oruTestSlowSetModule<T, n>::OnSetParameter(int id, float f, int i, bool b)
{
    // The wait comes before the id is looked at, so an id the base class refuses costs 2 ms as
    // well.
    takeTwoMilliseconds();
    return oruTestGainModule<T, n>::OnSetParameter(id, f, i, b);
}

template <typename T, int n>
void oruTestSlowSetModule<T, n>::OnPrepare(const orucProcessSpec& spec)
{
    takeTwoMilliseconds();
    oruTestGainModule<T, n>::OnPrepare(spec);
}

// --- registration ---

void test_gain_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("test_gain", oruTestGainModule, 5);
}

void test_pass_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("test_pass", oruTestPassModule, 6);
}

void utl_splitter_merge_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("utl_splitter_merge", oruTestMergeModule, 6);
}

void test_runaway_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("test_runaway", oruTestRunawayModule, 5);
}

void test_slowset_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("test_slowset", oruTestSlowSetModule, 5);
}

void oruRegisterTestModules(std::vector<MODULE_CORE_INFO>& cores)
{
    test_gain_register(cores);
    test_pass_register(cores);
    utl_splitter_merge_register(cores);
}

// These match the extern template declarations in the header; a further type and index pair needs
// a line in both places, or its users fail to link.
template class oruTestGainModule<float, 0>;
template class oruTestGainModule<double, 1>;
template class oruTestDataModule<float, 0>;
template class oruTestDataModule<double, 1>;
template class oruTestPassModule<float, 0>;
template class oruTestPassModule<double, 1>;
template class oruTestMergeModule<float, 0>;
template class oruTestMergeModule<double, 1>;
template class oruTestRunawayModule<float, 0>;
template class oruTestRunawayModule<double, 1>;
template class oruTestSlowSetModule<float, 0>;
template class oruTestSlowSetModule<double, 1>;
