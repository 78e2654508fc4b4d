#pragma once
// convolver: the speaker cabinet ("Speakers"). Each channel is convolved with a cabinet
// impulse response read from a file (a direct-form FIR, optionally at half the module rate),
// then passes the speaker distortion stage and a bass and a treble shelf.
//
// Per block, each stage over every channel before the next:
//  1. half rate only: each channel is halved in place (half-band low-pass, pairs averaged; an
//     unpaired last input waits for the next block);
//  2. the FIR with the reader's time-reversed taps, each output through the reader's post
//     filter (skipped while the reader holds no taps; the filter is left out while it passes
//     its input unchanged, as its 0 dB shelf does, which loses only rounding in the last bit);
//  3. half rate only: every half-rate sample is held for two outputs (a pending second copy
//     carries into the next block), then the interpolation half-band;
//  4. tiny values are flushed to zero;
//  5. speaker stage, then the first-order sections of the bass and the treble shelf (both left
//     out while both pass the signal unchanged, at 0 dB: only flushed, their histories kept on
//     the block's last sample).
// Any split of a signal into blocks gives the same output, half rate on or off. The half-rate
// path delays by one module-rate sample beyond its filters (the first pair is (0, x0)).
//
// Parameters: 116 impulse file name (text; relative to <installation>/impulses/ while 118 is
// on, else a full path); in the table kParameters: 117 half rate, 118 name in the impulse
// folder, 119 trim at −48 dB instead of −32 dB (switches), 150 bass and 152 treble shelf gain
// (dB), 173 and 174 speaker stress A and B (0 … 10, not clamped). A missing file is looked for under twelve
// microphone-name substitutions of the name.
//
// Threads: OnPrepare and OnUnprepare run under the engine's chain lock on the control side;
// they read files, allocate and log. A new file name (116) set through setParameterText, or the
// half-rate or trim switch (117, 119) set from the GUI or a host thread, reads and prepares the
// impulse with the lock released and takes it only to swap the reader in, so the audio thread
// never waits for a file. The half-rate and trim switches delivered on the audio thread (a mapped
// controller, host automation, the value ring at the top of a block) only store the value and
// record a reload request (the newest wins): the module's loader thread, started by the first
// preparation and joined by the destructor, reads and prepares the impulse and swaps it in under
// the lock between two blocks (a change of trim or of rate comes in over the impulse crossfade:
// across the rates the old reader's path, halving and holding included, plays out beside the
// new one and the two are mixed at the module's rate), and frees the reader it replaced. Until then the
// old impulse plays on at its own rate; a file that cannot be used is logged by the loader and
// the old impulse stays. The module knows the audio thread as the thread that ran its last
// block. The other parameter hooks follow the rule at orucModuleCore::OnSetParameter; the
// speaker stresses (173, 174) only start sampling the new speaker table aside: the blocks that
// follow sample kStressPointsPerFrame points a frame and at least kStressPointsPerBlock a block
// (a 64-frame block: 256 of the 2048, 8 blocks), and the finished table takes over at a block
// boundary; until then the old one plays. process runs on the audio thread under the chain
// lock and neither allocates, logs nor opens files. loadDefaultCabinet runs on the GUI thread
// and takes the lock for each of its steps.
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "oruCpuFeatures.h"
#include "oruEngineTypes.h"
#include "oruParam.h"
#include "orucConvolver.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "orucParameterTable.h"
#include "oruTableCore.h"
#include "speaker_dist.h"

class oruChainLock;

// The cabinet's stored block (1132 bytes, little-endian; floats read cleaned).
struct orucCabinetPreset {
    unsigned char name[1024];   //    0 impulse file name, UTF-32BE, zero-filled (parameter 116)
    oruParamBool inBaseDir;     // 1024 name relative to the impulse folder (118)
    oruParamBool halfRate;      // 1028 convolve at half the module rate (117)
    oruParamBool hiRes;         // 1032 trim at −48 dB instead of −32 dB (119)
    oruParamFloat bassDb;       // 1036 bass shelf gain, dB (150)
    oruParamFloat trebleDb;     // 1040 treble shelf gain, dB (152)
    oruParamFloat stressA;      // 1044 speaker stress A (173); stressB must follow it
    oruParamFloat stressB;      // 1048 speaker stress B (174)
    unsigned char reserved1[16];  // 1052 kept, never read
    oruParamFloat spare1;       // 1068 kept, never read
    oruParamFloat spare2;       // 1072 kept, never read
    oruParamFloat bassHz;       // 1076 bass shelf corner, Hz
    oruParamFloat trebleHz;     // 1080 treble shelf corner, Hz
    oruParamFloat spareHz1;     // 1084 repaired like the corners, otherwise unused
    oruParamFloat spareHz2;     // 1088 as spareHz1
    unsigned char reserved2[40];  // 1092 kept, never read
};
static_assert(sizeof(orucCabinetPreset) == 1132);
static_assert(offsetof(orucCabinetPreset, inBaseDir) == 1024 && offsetof(orucCabinetPreset, bassDb) == 1036);
static_assert(offsetof(orucCabinetPreset, stressB) == offsetof(orucCabinetPreset, stressA) + 4);
static_assert(offsetof(orucCabinetPreset, reserved1) == 1052 && offsetof(orucCabinetPreset, bassHz) == 1076);
static_assert(offsetof(orucCabinetPreset, reserved2) == 1092);

template <typename T, int n>
class convolver : public oruTableCore<convolver<T, n>, T, n, orucCabinetPreset> {
    using Core = oruTableCore<convolver<T, n>, T, n, orucCabinetPreset>;
    friend Core;

public:
    // The module's own ids (not catalogue parameters): the impulse file name (text) and the
    // three switches.
    static constexpr int kImpulseNameText = 116;
    static constexpr oruStockId kHalfRateId{117};
    static constexpr oruStockId kInBaseDirId{118};
    static constexpr oruStockId kHiResId{119};
    // What a change of a table row recomputes.
    enum Recompute : int { kHalfRate, kNameFolder, kHiRes, kBass, kTreble, kStressA, kStressB };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_SWITCH_ROW(orucCabinetPreset, halfRate, kHalfRateId, kOruSwitchOn, 0, kHalfRate),
        ORUC_SWITCH_ROW(orucCabinetPreset, inBaseDir, kInBaseDirId, kOruSwitchOn, 0, kNameFolder),
        ORUC_SWITCH_ROW(orucCabinetPreset, hiRes, kHiResId, kOruSwitchOn, 0, kHiRes),
        ORUC_FLOAT_ROW(orucCabinetPreset, bassDb, oruStockId::BassAdjust, -16.0f, 16.0f, kBass, false),
        ORUC_FLOAT_ROW(orucCabinetPreset, trebleDb, oruStockId::TrebleAdjust, -16.0f, 16.0f, kTreble, false),
        ORUC_FLOAT_ROW(orucCabinetPreset, stressA, oruStockId::StressTypeA, 0.0f, 10.0f, kStressA, false),
        ORUC_FLOAT_ROW(orucCabinetPreset, stressB, oruStockId::StressTypeB, 0.0f, 10.0f, kStressB, false),
    };
    static constexpr std::size_t kNameBytes = sizeof(orucCabinetPreset::name);
    static constexpr int kStressPointsPerFrame = 4;    // speaker table build rate: points a frame of the block
    static constexpr int kStressPointsPerBlock = 256;  // and at least this many a block
    // Corners below this (or not finite, zero, denormal) are replaced by their defaults.
    static constexpr float kLowestShelfHz = 10.0f;

    explicit convolver(II_miscNativeAccess* host);
    ~convolver() override;

    const char* getTypeName() override { return "convolver"; }
    int getCategory() override { return 3; }
    int getDefaultChannelMode() override { return 1; }

    // GUI thread: turns 118 on, names the file (which reloads) and refreshes the panel.
    void loadDefaultCabinet(const wxString& name) override;
    // Control side, chain lock not held by the caller. Naming a file (116) and the half-rate
    // and trim switches (117, 119 through setParameterBool) store the value under the chain
    // lock, read and prepare the impulse with the lock released, and swap the new reader in
    // under the lock (a newer request or a preparation meanwhile wins). On the audio thread
    // the two switches store the value and hand the reload to the loader thread (no file, no
    // allocation, no wait). Every other id, and the other setters, go through the core
    // unchanged.
    bool setParameterText(int id, const wxString& text) override;
    bool setParameterBool(int id, bool value) override;

    // With data: copies at most 1132 bytes raw. Without: the defaults; reserved bytes kept.
    int setPresetData(const void* data, int size) override;

    // Control side: starts the loader thread (once) before the lock is taken.
    void OnPrepareAside(const orucProcessSpec& spec) override;
    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    void OnUnprepare() override;
    bool OnSetParameterText(int id, const wxString& text) override;
    bool OnGetParameterText(int id, wxString* out) override;
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;
    // process's loop, built once as written and once for AVX2 (no fused multiply-adds: the
    // same values either way); process picks by the processor.
    void processGeneric(orucSampleBuffer<T> buffers[2], int count, int channels);
    ORU_KERNEL_AVX2 void processAvx2(orucSampleBuffer<T> buffers[2], int count, int channels);
    __attribute__((always_inline)) inline void processRun(orucSampleBuffer<T> buffers[2], int count, int channels);

    // The stages of process for one channel, audio thread. decimate halves `count` samples in
    // place and returns how many half-rate samples lead the buffer; convolve runs the FIR with
    // the post filter over `count` samples (the reader must hold taps); interpolate brings
    // `halfCount` half-rate samples back to `count`; speakerAndTone runs the speaker stage
    // and the two shelves.
    int decimate(T* samples, int count, int channel);
    void convolve(T* samples, int count, int channel);
    // Audio thread: the crossfade's raised cosine over `count` samples of a channel: `samples`
    // (the new reader's) weighed in, `old` (the replaced one's) out.
    void blendFade(T* samples, const T* old, int count, int channel);
    // Audio thread: a reader's whole path over `count` module-rate samples of a channel:
    // halved (`half`), convolved with its post filter, held and interpolated back.
    void runPath(orucConvolver<T, n>& reader, bool half, T* samples, int count, int channel);
    // Audio thread: a block during a crossfade across the rates: each channel through both
    // readers' paths, mixed at the module's rate.
    void fadeAcrossRates(orucSampleBuffer<T> buffers[2], int count, int channels);
    // Audio thread: stages 1 to 3 of a block outside a crossfade across the rates.
    __attribute__((always_inline)) inline void convolveRun(orucSampleBuffer<T> buffers[2], int count, int channels);
    // convolve of both channels, no impulse fading out: the two post filters side by side.
    __attribute__((always_inline)) inline void convolvePair(T* const* channels, int count);
    // The reader fading out after an impulse change, or null once it is over.
    orucConvolver<T, n>* fadingConvolver() const;
    void interpolate(T* samples, int halfCount, int count, int channel);
    void speakerAndTone(T* samples, int count, int channel);
    // speakerAndTone's loop, inlined into process's builds.
    __attribute__((always_inline)) inline void speakerAndToneRun(T* samples, int count, int channel);
    // Flushing and speakerAndTone over L channels at once (1: channel 0; 2: both, as lanes),
    // with the same values; inlined into process's builds.
    template <int L>
    __attribute__((always_inline)) inline void speakerAndToneLanes(T* const* channels, int count);


    orucCabinetPreset& preset() { return m_preset; }
    const orucConvolver<T, n>* reader() const { return m_pConvolver.get(); }
    bool halfRate() const { return m_bHalfRate; }
    const orucGenfilter<T, n>& bassFilter() const { return m_bassFilter; }
    const orucGenfilter<T, n>& trebleFilter() const { return m_trebleFilter; }
    const speaker_dist<T, n>& speaker() const { return m_speaker; }
    // The rate the current reader was built for, Hz (0 before the first reload).
    float readerRateHz() const { return m_readerRateHz; }
    // The trim threshold the current reader was built with, dB.
    float readerTrimDb() const { return m_readerTrimDb; }
    // The path the current reader was built from.
    const wxString& readerPath() const;
    // Any thread: reload requests recorded on the audio thread, and how many of them the
    // loader has taken up so far (equal: none waits).
    uint64_t reloadsRequested() const { return m_iAsideRequests.load(std::memory_order_acquire); }
    uint64_t reloadsTakenUp() const { return m_iAsideTaken.load(std::memory_order_acquire); }
    // Any thread: the loader's reloads that installed a reader, and those whose file could
    // not be used (the old reader stayed).
    uint64_t asideInstalls() const { return m_iAsideInstalls.load(std::memory_order_acquire); }
    uint64_t asideFailures() const { return m_iAsideFailures.load(std::memory_order_acquire); }

private:
    // The table's road (oruTableCore): recomputes from a row just set. Inside a batch of a
    // block's values the tone shelves and the speaker stresses only note the row, and
    // OnValueBatchEnd recomputes each once from the stored values.
    void applyParameter(const orucParameterRow& row, float value);
    void recompute(int code);
    void OnValueBatchEnd() override;
    orucBatchWork valueBatchWork() const override { return m_pendingRecomputes != 0 ? orucBatchWork::Waits : orucBatchWork::Done; }
    uint32_t m_pendingRecomputes = 0;  // bit per recompute code, noted inside a batch (chain lock)
    void loadDefaults();
    void repairFrequencies();
    void setupToneFilters();
    // What a reload reads of the module, taken under the chain lock, and a reader built for
    // it (both hold names, defined with the reload in the .cpp).
    struct ReloadRequest;
    struct BuiltReader;
    ReloadRequest reloadRequest();
    // No chain lock needed: composes the path, falls back to a name substitution when the
    // file is missing, and builds the reader (reads the file, allocates, logs).
    static BuiltReader buildReader(const ReloadRequest& request);
    // Chain lock held: installs a built reader unless a newer request came, and sets the
    // working half-rate switch with it; returns the reader it replaced (to be destroyed by the
    // caller). With `crossfade`, the reader the module runs stays on for the crossfade instead
    // (what it replaces is returned); across the rates only once a block has sounded since the
    // preparation.
    std::unique_ptr<orucConvolver<T, n>> install(BuiltReader& built, const ReloadRequest& request,
                                                 bool crossfade = false);
    // Chain lock held: the impulse crossfade ends; returns the reader it played out.
    std::unique_ptr<orucConvolver<T, n>> endImpulseCrossfade();
    // Chain lock held: replaces the reader for the current name, rate and switches.
    void loadImpulseFile();
    // Chain lock not held: the same, with the file work done outside the lock.
    void reloadAside();
    // Audio thread detection: the caller is the thread that ran the module's last block, the
    // module is prepared, in a chain, and its loader runs.
    bool onBlocksThread();
    // The loader thread: started once on the control side, joined by the destructor. It looks
    // for requests every kLoaderPollPeriod (the audio thread never wakes a thread).
    void startLoader();
    void stopLoader();
    void loaderRun();
    // Loader thread: one reload for the newest request; a reader that holds no impulse is not
    // installed (logged, the old one stays). Gives up when the module is being destroyed.
    void reloadOnLoader();
    // Loader thread: takes the chain lock by tries (false when the destructor asks the loader
    // to stop meanwhile); the lock taken, or null for a module aside.
    bool lockForLoader(oruChainLock*& taken);
    wxString storedName() const;

    std::unique_ptr<orucConvolver<T, n>> m_pConvolver;  // impulse reader; null until the first reload
    orucGenfilter<T, n> m_bassFilter{1, T(44100)};      // low shelf at bassHz, gain 150
    orucGenfilter<T, n> m_trebleFilter{1, T(44100)};    // high shelf at trebleHz, gain 152
    speaker_dist<T, n> m_speaker;                       // tables empty until the first prepare
    orucCabinetPreset m_preset;                         // what a program stores
    bool m_bHalfRate = false;                           // working copy of halfRate
    float m_readerRateHz = 0.0f;                        // rate of the current reader, Hz
    float m_readerTrimDb = 0.0f;                        // trim of the current reader, dB
    std::unique_ptr<wxString> m_readerPath;             // file of the current reader, never null
    uint64_t m_reloadGeneration = 0;                    // counts reload requests (chain lock)
    // A new impulse comes in over kImpulseCrossfadeSeconds (raised cosine) while the one it
    // replaces plays out beside it; the next reload (or preparation) frees the old reader.
    static constexpr double kImpulseCrossfadeSeconds = 0.015;
    std::unique_ptr<orucConvolver<T, n>> m_pFadingConvolver;  // the replaced reader, during a crossfade
    bool m_bFadingHalfRate = false;                     // the half-rate switch the replaced reader plays at
    bool m_bSounding = false;                           // a block has run since the last preparation
    orucSampleBuffer<T> m_fadeScratch[2];               // the replaced reader's output, a block per channel
    int m_iImpulseFadeDone[2] = {0, 0};                 // audio thread: samples of the crossfade played, per channel
    int m_iImpulseFadeLength = 0;                       // samples of the whole crossfade: at the reader's rate, or the module's across the rates
    std::atomic<bool> m_bImpulseFadeOver{true};         // no crossfade runs
    // The loader thread and what crosses to it.
    static constexpr std::chrono::milliseconds kLoaderPollPeriod{3};
    std::atomic<uint32_t> m_iBlocksThread{0};           // audio thread: who ran the last block
    std::atomic<uint64_t> m_iAsideRequests{0};          // audio thread: reload requests recorded
    std::atomic<uint64_t> m_iAsideTaken{0};             // loader: requests taken up
    std::atomic<uint64_t> m_iAsideInstalls{0};          // loader: reloads installed
    std::atomic<uint64_t> m_iAsideFailures{0};          // loader: reloads that kept the old reader
    std::atomic<bool> m_bLoaderRunning{false};          // the loader thread was started
    std::atomic<bool> m_bLoaderStop{false};             // the destructor asks the loader to end
    std::binary_semaphore m_loaderWake{0};              // the destructor's wake-up
    std::thread m_loader;                               // started by startLoader
};

extern template class convolver<float, 0>;
extern template class convolver<double, 1>;

// Appends {"convolver", 3, float factory, double factory} to the registry.
void convolver_register(std::vector<MODULE_CORE_INFO>& cores);
