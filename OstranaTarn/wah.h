#pragma once
// wah: the wah pedal stomp box ("Stomp boxes"). A resonant low-, band- or high-pass is swept
// between a lower corner (frequency, Q) and an upper one by a pedal position p in 0..1, which one
// of four modes drives: 0 BPM (a free-running triangle), 1 MIDI (the amount is the position,
// reached by a glide of 0.0005 per sample), 2 smart (a triangle whose speed follows the input's
// envelope), 3 auto (an envelope follower). An optional "Overtones" path, a band-pass at twice
// the swept frequency saturated by an arctangent, is added before the dry/wet mix.
//
// Two tables of 1000 coefficient sets (sweep and overtone) are built from the block, and p picks
// an entry per sample. A change of the corners, the Qs or the filter type rebuilds them at a
// control rate: the blocks that follow design the new sets aside, at a pace that finishes them
// within kRebuildSeconds of the module's samples and at least 125 entries a block (a 64-frame
// block at 48 kHz, or its 256 samples in the double engine: 125 entries, 250 designs), and the
// finished tables take over at a block boundary; until then the old ones play. A preparation
// builds them at once.
//
// Knobs (stock ids): 11/15 lower/upper frequency (Hz), 13/17 lower/upper Q (0..10), 14 filter
// type (0 low-pass, 1 band-pass, 2 high-pass), 185 mode, 242/186 the current mode's amount
// (0..10), 178 overtones (0..10), 243/141 mix (percent). A mode outside 0..3 is stored as given
// and passes the signal.
//
// Threads: OnPrepare runs on the control side under the engine's chain lock. The parameter
// hooks follow the rule at orucModuleCore::OnSetParameter (they may run on the audio thread):
// ids 11, 13, 14, 15, 17 only start the rebuild above. process runs on the audio thread under
// the same lock, allocation-free.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "oruEngineTypes.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "oruEffectModule.h"
#include "orucSmoother.h"

// The module's stored block (112 bytes, little-endian; floats read cleaned).
struct wah_preset {
    oruParamFloat minFrequencyHz;   //  0 id 11
    oruParamFloat minQ;             //  4 id 13, 0..10
    oruParamFloat maxFrequencyHz;   //  8 id 15
    oruParamFloat maxQ;             // 12 id 17, 0..10
    oruParamInt mode;               // 16 id 185: 0 BPM, 1 MIDI, 2 smart, 3 auto
    oruParamInt filterType;         // 20 id 14: 0 low-pass, 1 band-pass, 2 high-pass
    oruParamFloat amount[4];        // 24 id 242 / 186, one per mode
    oruParamFloat overtones;        // 40 id 178, 0..10
    oruParamFloat mixPercent;       // 44 ids 243, 141
    int32_t reserved[16];           // 48 zero
};
static_assert(sizeof(wah_preset) == 112);
static_assert(offsetof(wah_preset, amount) == 24 && offsetof(wah_preset, reserved) == 48);

template <typename T, int n>
class wah : public oruEffectModule<T, n, wah_preset> {
    using Base = oruEffectModule<T, n, wah_preset>;

public:
    enum Mode : int { kBpm = 0, kMidi = 1, kSmart = 2, kAuto = 3 };
    // The mode selector, the module's own id (not a catalogue parameter).
    static constexpr oruStockId kModeId{185};
    // What a change of a table row recomputes.
    enum Recompute : int { kSweepTables, kMix, kOvertones, kMode, kAmount };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_FLOAT_ROW(wah_preset, minFrequencyHz, oruStockId::Frequency1, 10.0f, 22000.0f, kSweepTables, false),
        ORUC_FLOAT_ROW(wah_preset, minQ, oruStockId::QValueSharpness1, 0.0f, 10.0f, kSweepTables, false),
        ORUC_INT_ROW(wah_preset, filterType, oruStockId::Type1, 0.0f, 2.0f, kSweepTables),
        ORUC_FLOAT_ROW(wah_preset, maxFrequencyHz, oruStockId::Frequency2, 10.0f, 22000.0f, kSweepTables, false),
        ORUC_FLOAT_ROW(wah_preset, maxQ, oruStockId::QValueSharpness2, 0.0f, 10.0f, kSweepTables, false),
        ORUC_FLOAT_ROW(wah_preset, mixPercent, oruStockId::DryWetMix, 0.0f, 100.0f, kMix, true),
        ORUC_FLOAT_ROW(wah_preset, mixPercent, oruStockId::WowWahMix, 0.0f, 100.0f, kMix, true),
        ORUC_FLOAT_ROW(wah_preset, overtones, oruStockId::Overtones, 0.0f, 10.0f, kOvertones, false),
        // Any number is stored: a mode outside 0..3 passes the signal.
        ORUC_INT_ROW(wah_preset, mode, kModeId, -1.0e9f, 1.0e9f, kMode),
        ORUC_PER_MODE_ROW(wah_preset, amount, mode, 4, oruStockId::WowWahAmountPosition, 0.0f, 10.0f, kAmount, false),
        ORUC_PER_MODE_ROW(wah_preset, amount, mode, 4, oruStockId::Amount, 0.0f, 10.0f, kAmount, false),
    };
    static constexpr int kEntries = 1000;          // coefficient sets per table
    static constexpr double kRebuildSeconds = 0.012; // rebuild rate: every entry within this time
    static constexpr int kMinEntriesPerBlock = 125; // and at least this many a block

    // One biquad's normalised coefficients.
    struct Coefficients {
        T b0, b1, b2, a1, a2;
    };

    explicit wah(II_miscNativeAccess* host);
    ~wah() override = default;

    const char* getTypeName() override { return "wah"; }
    int getCategory() override { return 5; }
    int getDefaultChannelMode() override { return 1; }

    void OnPrepare(const orucProcessSpec& spec) override;
    void OnClearSignalState() override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;

    // Control side: designs both tables from the block for the current rate, at once.
    void buildSweepTables();
    // Whether a rebuild asked for by a knob is still under way.
    bool sweepBuildPending() const { return m_build.pending; }

    wah_preset& preset() { return this->m_block; }
    const Coefficients& sweepEntry(int k) const { return m_tables[m_active].sweep[k]; }
    const Coefficients& overtoneEntry(int k) const { return m_tables[m_active].overtone[k]; }
    T position(int c) const { return m_position[c]; }
    T bpmStep() const { return m_step; }

protected:
    void applyParameter(const orucParameterRow& row, float value) override;
    // Moves p towards `target` by at most one glide step.
    static T glide(T p, T target);
    T updatePosition(int c, T x);
    T biquad(const Coefficients& k, orucFilterHistory<T>& h, T x);
    // Starts a rebuild of the tables from the block (m_build), aside of the tables that play.
    void startSweepBuild();
    // Designs up to `entries` more entries of the rebuild; the last one swaps the tables in.
    void buildSweepEntries(int entries);

    void writeDefaults(wah_preset& p) override;
    int cleanBlock(wah_preset& p) override;

    using Base::m_block;
    T m_overtoneAmount = T(0);                  // overtones * 0.1
    orucGenfilter<T, n> m_sweepDesign;          // designs sweep entries; its history runs the sweep
    orucGenfilter<T, n> m_overtoneDesign;       // designs overtone entries; its history runs them
    struct SweepTables {
        Coefficients sweep[kEntries] = {};      // entry k: fmin + k * df, Q q0 + k * dq
        Coefficients overtone[kEntries] = {};   // twice the frequency, same Q
    };
    // A rebuild under way: the settings of its next entry and the steps between entries.
    struct SweepBuild {
        orucFilterSettings main{};              // the sweep's design of entry `next`
        orucFilterSettings overtone{};          // the overtone's design of entry `next`
        float df = 0.0f;                        // Hz between entries
        float dq = 0.0f;                        // Q between entries
        int next = 0;                           // next entry to design, 0 .. kEntries
        bool pending = false;                   // a rebuild is under way
    };
    SweepTables m_tables[2];                    // the tables that play and the ones being built
    int m_active = 0;                           // index of the tables that play
    SweepBuild m_build;                         // the rebuild into m_tables[1 - m_active]
    T m_position[2] = {};                       // pedal position per channel, 0..1 (auto: >= 0)
    T m_step = T(0);                            // BPM mode position step per sample
    T m_direction[2] = {T(1), T(1)};            // +1 rising, -1 falling (BPM, smart)
    T m_smartRate = T(0);                       // smart mode sweep per unit envelope
    T m_autoSensitivity = T(0);                 // auto mode: envelope -> target position
    orucGenfilter<T, n> m_envelope;             // 10 Hz low-pass of the rectified input
    T m_target = T(0);                          // MIDI mode position to glide to
    T m_dryGain = T(0);
    T m_wetGain = T(1);
    orucChannelSmoother<T> m_wetGainNow;  // the wet gain as applied, per sample (the dry one is 1 - wet)
};

extern template class wah<float, 0>;
extern template class wah<double, 1>;

// Appends {"wah", 5, float factory, double factory} to the registry.
void wah_register(std::vector<MODULE_CORE_INFO>& cores);
