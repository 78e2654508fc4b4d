/*
 * Connects a stored settings block to a phaser object that does the signal work. A preparation
 * hands the phaser the sample rate and the whole block, later parameter changes each go to one
 * phaser setter, and process runs the phaser in place on up to two channels. Before touching
 * samples, process reacts to a changed channel count and moves a pending table rebuild forward.
 */
#include "fx_03.h"

#include <algorithm>
#include <cstring>

#include "oruLog.h"
#include "oruModuleRegistry.h"

template <typename T, int n>
fx_03<T, n>::fx_03(II_miscNativeAccess* host) : Base(host)
{
    // Called in this constructor's body because virtual calls made from here reach this class's
    // overrides; during the base constructor they would not.
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void fx_03<T, n>::writeDefaults(fx_03_preset& block)
{
    orucPhaserSettings& s = block.phaser;
    s.fromHz = 150.0f;
    s.toHz = 1500.0f;
    s.rateHz = 1.0f;
    s.feedback = 5.0f;
    s.depth = 7.0f;
    s.width = 5.0f;
    s.linearSweep = true;
    s.shape = 0;
    s.loopDelayMs = 0.0f;
    s.colour.frequencyHz = 500.0f;
    s.colour.bandGainDb = 0.0f;
    s.colour.q = 0.35f;
    s.colour.levelDb = 0.0f;
    s.colour.type = oruCode(oruFilterType::HighShelf);
}

template <typename T, int n>
void fx_03<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("fx_03");
    m_phaser.prepare(T(this->getSampleRate()), m_block.phaser);
}

template <typename T, int n>
void fx_03<T, n>::OnClearSignalState()
{
    m_phaser.clearNonFiniteState();
    m_phaser.colour().clearNonFiniteHistory();
}

// The shape and the colour gain are read from m_block rather than from value, so the block must
// already hold the new setting when this runs.
template <typename T, int n>
void fx_03<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    const orucPhaserSettings& s = m_block.phaser;
    switch (row.recompute) {
    case kFrom: m_phaser.setFromFrequency(T(value)); break;
    case kTo: m_phaser.setToFrequency(T(value)); break;
    case kRate: m_phaser.setRate(T(value)); break;
    case kFeedback: m_phaser.setFeedback(T(value)); break;
    case kDepth: m_phaser.setDepth(T(value)); break;
    case kWidth: m_phaser.setWidth(T(value)); break;
    case kColourGain:
        m_phaser.colour().setBandGainDb(T(s.colour.bandGainDb.raw()));  // as received: a NaN leaves the live gain alone
        break;
    case kShape: m_phaser.setShape(s.shape.get(), true); break;
    default: break;
    }
}

template <typename T, int n>
void fx_03<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // m_previousChannels starts at 0, so the first block with a channel also comes through here
    // and sets the width.
    if (channels != m_previousChannels) {
        // A chain that turns stereo starts channel 1 the width's angle behind channel 0.
        m_phaser.setWidth(T(m_phaser.settings().width.get()));
        m_previousChannels = channels;
    }
    // The table a corner or the shape switch asked for, a share a block, before the samples
    // read it; the shape changes with its table.
    if (m_phaser.rebuildPending()) m_phaser.continueRebuild(std::max(kMinPointsPerBlock, kPointsPerFrame * count));
    // Read after the rebuild step, which may change the shape; the one value then serves both
    // channels for the whole block.
    const int mode = m_phaser.playingShape();
    for (int c = 0; c < channels && c < 2; ++c)
        m_phaser.process(c, buffers[c].samples(), count, mode);
}

template <typename T, int n>
void fx_03<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    dialog->addGenfilter(&m_block.phaser.colour, &m_phaser.colour(), 1, "Color", kColourItemFlags);
}

// The limits are wider than the knob rows: a loaded from frequency of 50 Hz fits 10..20000, though
// its knob covers 100..500.
template <typename T, int n>
int fx_03<T, n>::cleanBlock(fx_03_preset& block)
{
    // Sweep corners in the audible range, rate up to 20 Hz, knobs 0..10, the two shapes, a loop
    // delay up to 100 ms.
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(orucPhaserSettings, fromHz), 10.0f, 20000.0f, 150.0f),
        oruFloatRule(offsetof(orucPhaserSettings, toHz), 10.0f, 20000.0f, 1500.0f),
        oruFloatRule(offsetof(orucPhaserSettings, rateHz), 0.0f, 20.0f, 1.0f),
        oruFloatRule(offsetof(orucPhaserSettings, feedback), 0.0f, 10.0f, 5.0f),
        oruFloatRule(offsetof(orucPhaserSettings, depth), 0.0f, 10.0f, 7.0f),
        oruFloatRule(offsetof(orucPhaserSettings, width), 0.0f, 10.0f, 5.0f),
        oruSwitchRule(offsetof(orucPhaserSettings, linearSweep), true),
        oruIntRule(offsetof(orucPhaserSettings, shape), 0, 1, 0),
        oruFloatRule(offsetof(orucPhaserSettings, loopDelayMs), 0.0f, 100.0f, 0.0f),
    };
    // The rule offsets count from the start of the phaser's settings, so the base pointer has to
    // be block.phaser, not block.
    return oruCleanFields(&block.phaser, kRules) + orucCleanFilterSettings(&block.phaser.colour);
}

// The header declares both instantiations extern and the members are defined here, so a further
// sample type or n needs a line in both places.
template class fx_03<float, 0>;
template class fx_03<double, 1>;

void fx_03_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("fx_03", fx_03, 5);
}
