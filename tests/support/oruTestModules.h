#pragma once
// Module types that exist only for tests. They behave like real modules towards the engine
// (registry, chain edits, preset blocks, parameters by stock id, prepare/unprepare) but
// have no panel: the editor's panel list knows none of them.
//
//   "test_gain"          one float parameter, stock id 236 (dB, -32..32, default 0), which
//                        scales the signal by exp(dB / 8.656); category 5, chain role 0.
//   "test_pass"          no parameter, leaves the signal alone; category 6, chain role 0.
//   "utl_splitter_merge" merge point (chain role 3): main = path A + path B; category 6.
//   "test_runaway"       a one-pole smoother y = (y + x) / 2 per channel, no parameter, whose
//                        state turns NaN once an input sample reaches 1 in magnitude (an
//                        unstable filter: finite input, non-finite output from then on);
//                        prepare and clearSignalState forget it; category 5. Not among
//                        oruRegisterTestModules.
//   "test_slowset"       test_gain whose setter and whose preparation each take 2 ms of the
//                        caller's time, as a module that redesigns its filters for a new
//                        value, or loads an impulse for a new rate, does; category 5. Not
//                        among oruRegisterTestModules.
//
// Each type counts its live objects, so tests can see that the engine deletes what it
// removes.
#include <atomic>
#include <vector>

#include "oruEngineTypes.h"
#include "oruStockIds.h"
#include "orucModuleCore.h"

inline constexpr int ORU_TEST_GAIN_PARAM = oruCode(oruStockId::DistpedalOutputVolume);  // "Distpedal Output volume"

// Preset data of test_gain: the level in dB, 4 bytes.
struct oruTestGainPreset {
    float fLevelDb;
};

template <typename T, int n>
class oruTestGainModule : public orucModuleCore<T, n> {
public:
    explicit oruTestGainModule(II_miscNativeAccess* host);
    ~oruTestGainModule() override;

    const char* getTypeName() override { return "test_gain"; }
    int getCategory() override { return 5; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    int setPresetData(const void* data, int size) override;
    int getPresetDataSize() override { return static_cast<int>(sizeof(oruTestGainPreset)); }
    unsigned char* copyPresetData() override;
    const void* storedPresetData() const override { return &m_preset; }
    bool OnSetParameter(int id, float f, int i, bool b) override;
    bool OnGetParameter(int id, float* f, int* i, bool* b) override;

    float levelDb() const { return m_preset.fLevelDb; }
    static std::atomic<int> live;

private:
    oruTestGainPreset m_preset;
};

// Base of the two types without parameters: 4 bytes of preset data, kept as given.
template <typename T, int n>
class oruTestDataModule : public orucModuleCore<T, n> {
public:
    explicit oruTestDataModule(II_miscNativeAccess* host) : orucModuleCore<T, n>(host) {}

    int setPresetData(const void* data, int size) override;
    int getPresetDataSize() override { return 4; }
    unsigned char* copyPresetData() override;
    const void* storedPresetData() const override { return m_data; }

private:
    unsigned char m_data[4] = {0, 0, 0, 0};
};

template <typename T, int n>
class oruTestPassModule : public oruTestDataModule<T, n> {
public:
    explicit oruTestPassModule(II_miscNativeAccess* host) : oruTestDataModule<T, n>(host) { ++live; }
    ~oruTestPassModule() override { --live; }

    const char* getTypeName() override { return "test_pass"; }
    int getCategory() override { return 6; }

    static std::atomic<int> live;
};

template <typename T, int n>
class oruTestMergeModule : public oruTestDataModule<T, n> {
public:
    explicit oruTestMergeModule(II_miscNativeAccess* host) : oruTestDataModule<T, n>(host) { ++live; }
    ~oruTestMergeModule() override { --live; }

    const char* getTypeName() override { return "utl_splitter_merge"; }
    int getCategory() override { return 6; }
    int getChainRole() override { return oruCode(oruChainRole::Merge); }
    void merge(orucSampleBuffer<T> pathA[2], orucSampleBuffer<T> pathB[2], orucSampleBuffer<T> main[2], int count,
               int channels) override;

    static std::atomic<int> live;
};

template <typename T, int n>
class oruTestRunawayModule : public oruTestDataModule<T, n> {
public:
    explicit oruTestRunawayModule(II_miscNativeAccess* host) : oruTestDataModule<T, n>(host) {}

    const char* getTypeName() override { return "test_runaway"; }
    int getCategory() override { return 5; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    void OnPrepare(const orucProcessSpec&) override { OnClearSignalState(); }
    void OnClearSignalState() override { m_state[0] = m_state[1] = T(0); }

private:
    T m_state[2] = {T(0), T(0)};  // per channel: the smoother's last output
};

template <typename T, int n>
class oruTestSlowSetModule : public oruTestGainModule<T, n> {
public:
    explicit oruTestSlowSetModule(II_miscNativeAccess* host) : oruTestGainModule<T, n>(host) {}

    const char* getTypeName() override { return "test_slowset"; }
    bool OnSetParameter(int id, float f, int i, bool b) override;
    void OnPrepare(const orucProcessSpec& spec) override;
};

// Registration functions, one per type, and one that appends all three in the order
// test_gain, test_pass, utl_splitter_merge.
void test_gain_register(std::vector<MODULE_CORE_INFO>& cores);
void test_pass_register(std::vector<MODULE_CORE_INFO>& cores);
void utl_splitter_merge_register(std::vector<MODULE_CORE_INFO>& cores);
void oruRegisterTestModules(std::vector<MODULE_CORE_INFO>& cores);
void test_runaway_register(std::vector<MODULE_CORE_INFO>& cores);
void test_slowset_register(std::vector<MODULE_CORE_INFO>& cores);

extern template class oruTestGainModule<float, 0>;
extern template class oruTestGainModule<double, 1>;
extern template class oruTestDataModule<float, 0>;
extern template class oruTestDataModule<double, 1>;
extern template class oruTestPassModule<float, 0>;
extern template class oruTestPassModule<double, 1>;
extern template class oruTestMergeModule<float, 0>;
extern template class oruTestMergeModule<double, 1>;
extern template class oruTestRunawayModule<float, 0>;
extern template class oruTestRunawayModule<double, 1>;
extern template class oruTestSlowSetModule<float, 0>;
extern template class oruTestSlowSetModule<double, 1>;
