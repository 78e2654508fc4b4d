#pragma once
// The frame the amplifier modules share (amp_tavrelCorvane, amp_tavrelBrimstar,
// pre_tavrelCorvane, power_tavrelCorvane): the 2696-byte stored block (orucAmpPreset.h) and the
// one rule for resetting, reading and copying it, the acceptance of its tube records, the
// signal input / output, the power supply and the output level every amplifier has, the
// clean-up of non-finite state, the first steps of every preparation, the tube records' defaults
// and the road a block takes.
//
// - The block: construction zeroes it (the record's own constructor), then the module
//   constructor writes its defaults with setPresetData(nullptr, 0), which writes the named
//   fields only. With data, setPresetData copies min(size, 2696) bytes raw over
//   the block's start, holds the records every amplifier block shares to their ranges (supply,
//   feedback, output level, transformer, diode network, signal input level and bands, knobs,
//   tone stacks) and accepts the module's tube records. Nothing is re-applied: the processing
//   members follow the block at the next OnPrepare (or at a parameter set).
// - Tube acceptance: a record the stage cannot be built from is replaced by the module's default
//   for its place, with a logged error. A module that runs only some of the records (the power
//   section runs 5 to 7) names the first; the others travel unchanged. What is the module's own
//   (defaults, tube types, first record, unity output level) it hands over as oruAmpBlockRules.
// - The preparation's prologue (prepareFrame, first thing in the module's OnPrepare): the
//   non-finite clean-up, the signal input / output and the supply designed for the rate, the
//   supply's reduced-supply factor written into each tube record, each record accepted (a record
//   replaced by its default gets the factor too). The module then builds its stages.
// - Parameters: the module states them in a table (orucParameterTable.h, parameterTable()); the
//   frame's hooks store a set value in the row's field and hand the row to applyParameter, and
//   read a get from the field. The output level rows (ids 28 and 248, recompute code
//   kOutputLevelChange) the frame applies itself: a linear gain from the module's unity level
//   that glides (m_outputGainNow). Ids outside the table (values a module routes by its own
//   state, such as the knobs of the selected channel) go to OnSetOtherParameter /
//   OnGetOtherParameter. Nothing on that road allocates, locks or logs.
// - A block's road: process runs the module's road (its runBlock, which the frame reaches as a friend)
//   through the entry the processor takes (oruCpuFeatures.h), one built with fused multiply-adds
//   and one for every x86-64 (kernelEntries), or through the road as the module's own file
//   compiles it (plainEntry); the module names its entries at construction. Below process no
//   call goes through the virtual table. walkSupply gives the supply's nodes as a sample meets
//   them (node 0 as the last sample left it, nodes 1 to 3 advanced).
// - Tube defaults: a module states its records per place (oruTubeDefault over the type's own
//   values, oruWriteTubeDefault, then what is its own); writeTubeDefaults writes them into a
//   block with the supply factor a preparation would write.
//
// Threads: the block operations and the preparation run on the control side under the engine's
// chain lock, or before the module is shared (copyPresetData and the preparation allocate). The
// parameter hooks (OnSetParameter and the members' OnSetOtherParameter) follow the rule at
// orucModuleCore::OnSetParameter: they run on the audio thread too, at the start of a block.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "oruChannelLoops.h"
#include "oruCpuFeatures.h"
#include "oruFieldRules.h"
#include "oruLog.h"
#include "orucAmpPreset.h"
#include "orucCorvanePower.h"
#include "orucDiodeGate.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "orucParameterTable.h"
#include "orucPowerSupply.h"
#include "orucSignalIO.h"
#include "orucSmoother.h"
#include "orucTonestack.h"
#include "orucTransformer.h"
#include "orucTube3.h"

// What an amplifier tells the frame about its block.
template <typename Block>
struct oruAmpBlockRules {
    void (*writeDefaults)(Block& block);                            // its defaults, named fields only
    void (*writeTubeDefault)(orucTubeSettings& record, int place);  // its default of tube record `place`
    int32_t (*tubeType)(int place);                                 // the tube type of record `place`
    int firstTube;              // the first tube record it runs; those before travel unchanged
    float unityOutputLevelDb;   // the stored output level at which the output gain is 1
};

// A tube record's default for its place, as an amplifier states it over its type's own values:
// coupling corner Co (Hz; < 0 keeps the type's), plate supply VPP (V), cathode resistor Rk
// (kOhm), cathode capacitor Ck (uF; < 0 keeps the type's), plate load Rp or output impedance Z
// (kOhm) and grid resistor Rg (kOhm; < 0 keeps the type's).
struct oruTubeDefault {
    float co, vpp, rk, ck, rp, rg;
};

// Writes the type's defaults into `s`, then `d` over them.
inline void oruWriteTubeDefault(orucTubeSettings& s, int32_t type, const oruTubeDefault& d)
{
    orucTube3<double, 1>::loadTubeDefaults(type, s);
    if (d.co > 0) s.couplingHz = d.co;
    s.supplyVolt = d.vpp;
    s.cathodeKOhm = d.rk;
    if (d.ck >= 0) s.cathodeCapUF = d.ck;
    s.plateLoadKOhm = d.rp;
    if (d.rg > 0) s.gridKOhm = d.rg;
}

// One table from lists of rows, in order (rows a module shares with other types and its own).
template <size_t... Sizes>
constexpr std::array<orucParameterRow, (Sizes + ...)> oruJoinParameterRows(const orucParameterRow (&... lists)[Sizes])
{
    std::array<orucParameterRow, (Sizes + ...)> rows{};
    size_t at = 0;
    ((std::copy(std::begin(lists), std::end(lists), rows.begin() + long(at)), at += Sizes), ...);
    return rows;
}

template <typename T, int n, typename Block>
class oruAmpModule : public orucModuleCore<T, n>, public orucParameterTableAccess {
    static_assert(sizeof(Block) == kOrucAmpPresetBytes && std::is_trivially_copyable_v<Block> &&
                      std::is_standard_layout_v<Block>,
                  "an amplifier block is 2696 plain bytes");

public:
    // An entry a block runs through: the module's road (Module::runBlock) as one build compiles it.
    using Kernel = void (*)(oruAmpModule& frame, orucSampleBuffer<T> buffers[2], int count, int channels);
    // The module's entries: one for processors with fused multiply-adds, one for every x86-64.
    struct Kernels {
        Kernel fma;
        Kernel generic;
    };
    // A module's road built as both entries (oruCpuFeatures.h); the module lets the frame reach
    // its runBlock (a friend).
    template <typename Module>
    static constexpr Kernels kernelEntries()
    {
        return {&fmaEntry<Module>, &genericEntry<Module>};
    }
    // A module's road built for every x86-64 with every call folded in, on every processor: the
    // rounding of the module's own file (no fused multiply-adds), the calls of a built kernel.
    template <typename Module>
    static constexpr Kernels genericEntries()
    {
        return {&genericEntry<Module>, &genericEntry<Module>};
    }
    // A module's road as its own file compiles it, on every processor.
    template <typename Module>
    static constexpr Kernels plainEntry()
    {
        return {&plainKernel<Module>, &plainKernel<Module>};
    }

    // Tube records in the block.
    static constexpr int kTubeRecords = int(std::extent_v<decltype(Block::tube)>);
    // The output level rows (ids 28 and 248 on one field, gliding), which the frame applies.
    static constexpr int kOutputLevelChange = -1;
    static constexpr orucParameterRow kOutputLevelRows[] = {
        ORUC_FLOAT_ROW(Block, outputLevel, oruStockId::OutputLevel, -32.0f, 32.0f, kOutputLevelChange, true),
        ORUC_FLOAT_ROW(Block, outputLevel, oruStockId::PowerampOutputLevel, -32.0f, 32.0f, kOutputLevelChange, true),
    };

    oruAmpModule(II_miscNativeAccess* host, const oruAmpBlockRules<Block>& rules, const Kernels& kernels)
        : orucModuleCore<T, n>(host), m_rules(rules), m_kernels(kernels)
    {
    }

    // A block through the entry the processor takes.
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) final
    {
        (oruUseFmaKernels() ? m_kernels.fma : m_kernels.generic)(*this, buffers, count, channels);
    }

    // With data: copies at most 2696 bytes, cleans the shared records and accepts the tube
    // records; without: the module's defaults over the fields they name. Answers 1.
    int setPresetData(const void* data, int size) final
    {
        if (!data) {
            m_rules.writeDefaults(m_preset);
            return 1;
        }
        std::memcpy(static_cast<void*>(&m_preset), data, size_t(std::clamp(size, 0, kOrucAmpPresetBytes)));
        if (const int changed = cleanSharedRecords(m_preset); changed > 0)
            ORU_LOG(ORU_LOG_WARNING, "%s: %d stored values outside their range were replaced", this->getTypeName(),
                    changed);
        for (int place = m_rules.firstTube; place < kTubeRecords; ++place)
            acceptTube(place);
        return 1;
    }
    int getPresetDataSize() final { return kOrucAmpPresetBytes; }
    const void* storedPresetData() const final { return &m_preset; }

    // Zeroes every history and state that holds a non-finite value, the tubes' too.
    void OnClearSignalState() final
    {
        clearNonFiniteState();
        clearNonFiniteStages();
        m_powerSupply.clearNonFiniteState();
    }

    Block& preset() { return m_preset; }

    const void* parameterBlock() const final { return &m_preset; }
    size_t parameterBlockSize() const final { return sizeof(Block); }

    // The table's road: the value stored as the row says, then the module recomputes from it.
    bool OnSetParameter(int id, float f, int i, bool b) final
    {
        return setThrough(orucSetTableParameter(parameterTable(), m_rowIndex, m_preset, id, f, i, b), id, f, i, b);
    }
    // A knob's row found once by the engine (orucModuleCore::parameterSlot), then used directly.
    const void* parameterSlot(int id) final { return m_rowIndex.find(parameterTable(), id); }
    bool OnSetParameterThrough(const void* slot, int id, float f) final
    {
        return setThrough(orucSetTableRow(static_cast<const orucParameterRow*>(slot), m_preset, f, 0, false), id, f, 0,
                          false);
    }
private:
    // What a set did next: an id outside the table goes to OnSetOtherParameter, a written row
    // changes the output level or goes to applyParameter.
    bool setThrough(const orucTableSet& set, int id, float f, int i, bool b)
    {
        if (!set.row) return OnSetOtherParameter(id, f, i, b);
        if (!set.written) return true;
        if (set.row->recompute == kOutputLevelChange) {
            m_outputGain = T(corvaneOutputGain(set.value, m_rules.unityOutputLevelDb));
            m_outputGainNow.setTarget(m_outputGain);
        } else {
            applyParameter(*set.row, set.value);
        }
        return true;
    }

public:
    bool OnGetParameter(int id, float* f, int* i, bool* b) final
    {
        return orucGetTableParameter(parameterTable(), m_rowIndex, m_preset, id, f, i, b) || OnGetOtherParameter(id, f, i, b);
    }

protected:
    // A row's field was just set; `value` is the field read cleaned (a switch 1 or 0).
    virtual void applyParameter(const orucParameterRow& row, float value) = 0;
    // Ids the table does not hold; the frame knows none.
    virtual bool OnSetOtherParameter(int /*id*/, float /*f*/, int /*i*/, bool /*b*/) { return false; }
    virtual bool OnGetOtherParameter(int /*id*/, float* /*f*/, int* /*i*/, bool* /*b*/) { return false; }

    // The module's own filter histories and states that a preparation keeps (control side).
    virtual void clearNonFiniteFilters() = 0;
    // What a preparation rebuilds but a clean-up of the signal state must reach: the tube
    // stages, the transformer, feedback taps and the reverb.
    virtual void clearNonFiniteStages() = 0;

    // Writes tube records `first` and after with `writer` (the module's default per place), each
    // with the reduced-supply factor every preparation writes from the block's supply
    // (1 - influence / 2), so a block fresh from the defaults reads as one that has been
    // prepared. After the supply's defaults.
    static void writeTubeDefaults(Block& p, void (*writer)(orucTubeSettings& record, int place), int first)
    {
        for (int place = first; place < kTubeRecords; ++place) {
            writer(p.tube[place], place);
            p.tube[place].sagSupplyRatio = 1.0f - 0.5f * p.powerSupply.influence.get();
        }
    }

    // The supply as one sample of channel c meets it: node 0 as the previous sample left it,
    // then nodes 1 to 3, each from the one before (their taps advance). Without `flush` (a road
    // under oruDenormalsOffScope) the taps leave the flush to the processor.
    template <bool flush = true>
    __attribute__((always_inline)) std::array<T, 4> walkSupply(int c)
    {
        std::array<T, 4> s;
        s[0] = m_powerSupply.template processNode<flush>(0, c);
        s[1] = m_powerSupply.template processNode<flush>(1, c);
        s[2] = m_powerSupply.template processNode<flush>(2, c);
        s[3] = m_powerSupply.template processNode<flush>(3, c);
        return s;
    }

    // Replaces record `place` by the module's default when no stage can be built from it.
    // Answers false when it did.
    bool acceptTube(int place)
    {
        orucTubeSettings& record = m_preset.tube[place];
        if (orucTube3<double, 1>::acceptSettings(record, m_rules.tubeType(place)))
            return true;
        m_rules.writeTubeDefault(record, place);
        return false;
    }

    // Control side: the signal input / output, the module's filters and the output gain.
    void clearNonFiniteState()
    {
        m_signalIO.clearNonFiniteState();
        clearNonFiniteFilters();
        if (!std::isfinite(m_outputGain))
            m_outputGain = T(0);
    }

    // The first steps of every preparation (see above); answers the processing rate.
    float prepareFrame()
    {
        Block& p = m_preset;
        const float rate = this->getSampleRate();
        clearNonFiniteState();
        m_signalIO.setup(rate, p.signalIO);
        m_powerSupply.setup(T(rate), p.powerSupply);
        const float supplyFactor = m_powerSupply.getTubeSupplyFactor();
        for (int place = m_rules.firstTube; place < kTubeRecords; ++place) {
            p.tube[place].sagSupplyRatio = supplyFactor;
            if (!acceptTube(place))
                p.tube[place].sagSupplyRatio = supplyFactor;
        }
        return rate;
    }

    // The output gain stands at its value at once (the module fades in after a preparation).
    void settleOutputGain(float rate)
    {
        m_outputGainNow.setRate(rate);
        m_outputGainNow.jumpTo(m_outputGain);
    }

    Block m_preset;
    orucSignalIO<T, n> m_signalIO;
    orucPowerSupply<T, n> m_powerSupply;
    T m_outputGain = T(0);                   // linear, from the stored output level (where the glide goes)
    orucChannelSmoother<T> m_outputGainNow;  // the output gain as applied, per sample

private:
    orucParameterRowIndex m_rowIndex;        // the table's rows by id

    // Holds the records every amplifier block has to their ranges: supply, feedback (within
    // +-10), output level (the catalogue's -32..32 dB), transformer, diode network and the
    // signal input / output bands. The nominal input level (the signal editor's 0.01..10 V), the
    // knobs (the catalogue's 0..10) and the tone stacks fall back to the module's own default.
    // Answers the number of fields it changed.
    int cleanSharedRecords(Block& p) const
    {
        static constexpr oruFieldRule kRules[] = {
            oruFloatRule(offsetof(Block, feedbackCoefficient), -10.0f, 10.0f, 0.0f),
            oruFloatRule(offsetof(Block, outputLevel), -32.0f, 32.0f, 0.0f),
        };
        Block defaults;
        m_rules.writeDefaults(defaults);
        return oruCleanFields(&p, kRules) + cleanKnobs(p, defaults) +
               oruCleanFields(&p.powerSupply, kOrucPowerSupplySettingsRules) +
               oruCleanFields(&p.transformer, kOrucTransformerSettingsRules) +
               oruCleanFields(&p.diodeGate, kOrucDiodeGateSettingsRules) +
               orucCleanFilterSettings(p.signalIO.inputBand, 3) + orucCleanFilterSettings(p.signalIO.outputBand, 3);
    }

    // The fields whose defaults differ from amplifier to amplifier (see cleanSharedRecords).
    static int cleanKnobs(Block& p, const Block& d)
    {
        constexpr auto knob = [](size_t offset) { return oruFloatRule(offset, 0.0f, 10.0f, 0.0f); };
        const auto stack = [](orucTonestackSettings& s, const orucTonestackSettings& sd) {
            return oruCleanFieldsToDefaults(&s, &sd, kOrucTonestackSettingsRules);
        };
        static constexpr oruFieldRule kInputLevel[] = {
            oruFloatRule(offsetof(Block, signalIO) + offsetof(orucSignalIOSettings, nominalInputLevel), 0.01f, 10.0f, 0.0f),
        };
        int changed = oruCleanFieldsToDefaults(&p, &d, kInputLevel);
        if constexpr (std::is_same_v<Block, orucBrimstarPreset>) {
            static constexpr oruFieldRule kKnobs[] = {
                knob(offsetof(Block, cleanGain)),   knob(offsetof(Block, crunchGain)),
                knob(offsetof(Block, leadGain)),    knob(offsetof(Block, leadVolume)),
                knob(offsetof(Block, crunchVolume)), knob(offsetof(Block, powerAmpDrive)),
            };
            changed += oruCleanFieldsToDefaults(&p, &d, kKnobs) + stack(p.cleanTonestack, d.cleanTonestack) +
                       stack(p.crunchTonestack, d.crunchTonestack) + stack(p.leadTonestack, d.leadTonestack);
        } else {
            static constexpr oruFieldRule kKnobs[] = {
                knob(offsetof(Block, cleanGain)), knob(offsetof(Block, leadGain)), knob(offsetof(Block, leadGain2)),
                knob(offsetof(Block, presence)),  knob(offsetof(Block, resonance)),
                knob(offsetof(Block, reverbImpulse) + offsetof(orucImpulseSettings, mix)),  // the reverb's 0..10
                // No control sets the feedback reference (every default is 1): 0..10 keeps the
                // loop-gain estimate's 1 + value at least 1.
                oruFloatRule(offsetof(Block, feedbackReference), 0.0f, 10.0f, 0.0f),
            };
            changed += oruCleanFieldsToDefaults(&p, &d, kKnobs) + stack(p.cleanTonestack, d.cleanTonestack) +
                       stack(p.leadTonestack, d.leadTonestack);
        }
        return changed;
    }

    template <typename Module>
    ORU_KERNEL_FMA static void fmaEntry(oruAmpModule& frame, orucSampleBuffer<T> buffers[2], int count, int channels)
    {
        static_cast<Module&>(frame).runBlock(buffers, count, channels);
    }
    template <typename Module>
    ORU_KERNEL_GENERIC static void genericEntry(oruAmpModule& frame, orucSampleBuffer<T> buffers[2], int count,
                                                int channels)
    {
        static_cast<Module&>(frame).runBlock(buffers, count, channels);
    }
    template <typename Module>
    static void plainKernel(oruAmpModule& frame, orucSampleBuffer<T> buffers[2], int count, int channels)
    {
        static_cast<Module&>(frame).runBlock(buffers, count, channels);
    }

    oruAmpBlockRules<Block> m_rules;
    Kernels m_kernels;
};
