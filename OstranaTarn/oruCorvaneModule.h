#pragma once
// The frame the two Corvane modules with a preamplifier share (amp_tavrelCorvane and
// pre_tavrelCorvane), over the amplifier frame (oruAmpModule.h): the clean and lead channels
// (orucCorvanePreamp), the built-in convolution reverb and the hooks that route the
// channel-addressed knobs (orucCorvaneChannelParameters) and the reverb amount.
//
// Threads: as the amplifier frame. prepareChannels runs in the module's OnPrepare on the
// control side and allocates (the reverb's convolver and impulse); updateChannels (once a
// batch of values when they come in one) and the parameter hooks follow the rule at orucModuleCore::OnSetParameter (they may run on the
// audio thread) and allocate nothing.
#include "oruAmpModule.h"
#include "orucAmpPreset.h"
#include "orucAmpReverb.h"
#include "orucCorvanePreamp.h"

template <typename T, int n>
class oruCorvaneModule : public oruAmpModule<T, n, orucAmpPreset> {
    using Frame = oruAmpModule<T, n, orucAmpPreset>;

public:
    using Frame::Frame;
    // Releases the reverb convolver first, then the members.
    ~oruCorvaneModule() override { m_reverb.release(); }

    // Applies the channel-dependent knobs and switches of the block: switch copies, the
    // selected channel's tone stack, gain factors, bright network and lead voicing.
    void updateChannels() { m_channels.update(m_preset, T(this->getSampleRate())); }
    // A channel knob or switch moved: the channels follow at once, or once as a batch of a
    // block's values closes (several knobs of a block make one update, which reads them all).
    void channelsChanged()
    {
        if (!this->inValueBatch()) return updateChannels();
        m_bChannelsPending = true;
    }

protected:
    // The reverb for the rate with the block's impulse record, then the channels.
    void prepareChannels(float rate)
    {
        m_reverb.prepare(rate, m_preset.reverbImpulse, m_reverbFactory);
        m_channels.setup(T(rate), m_preset);
    }

    // The selected channel's tone and first gain, the reverb amount.
    bool OnSetOtherParameter(int id, float f, int, bool) override
    {
        bool channelChanged = false;
        if (!orucCorvaneChannelParameters::set(m_preset, m_reverb, id, f, channelChanged))
            return false;
        if (channelChanged) channelsChanged();
        return true;
    }
    orucBatchWork valueBatchWork() const override
    {
        return m_bChannelsPending ? orucBatchWork::Waits : orucBatchWork::Done;
    }
    void OnValueBatchEnd() override
    {
        if (!m_bChannelsPending) return;
        m_bChannelsPending = false;
        updateChannels();
    }
    bool OnGetOtherParameter(int id, float* f, int*, bool*) override
    {
        return orucCorvaneChannelParameters::get(m_preset, id, f);
    }

    using Frame::m_preset;
    orucCorvanePreamp<T, n> m_channels;        // clean and lead channels, reverb send and return
    orucAmpReverb<T, n> m_reverb;
    typename orucAmpReverb<T, n>::Factory m_reverbFactory = &createReverbConvolver<T, n>;
    bool m_bChannelsPending = false;           // a batch of values moved the channels (chain lock)
};
