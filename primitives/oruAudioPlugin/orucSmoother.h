#pragma once
// A gain, level, mix or drive value that glides to a new target instead of jumping, so that a
// knob, a host's automation or a MIDI controller moving it makes no click or zipper noise.
// The glide follows a raised-cosine curve, start + (target - start) * (1 - cos(pi k / N)) / 2
// for k = 1 .. N: it leaves and reaches its ends with zero slope, so even the signal's third
// difference shows no kink where a straight ramp would make one. Every glide takes
// kRampSeconds, however far it goes; a new target starts a fresh glide from where the value
// stands. This is the one smoother of the engine: the chain levels use it, and so does every
// module value marked as smoothed.
//
// Units: the value is whatever the caller keeps (a linear gain for the chain levels); the
// rate is the processing rate in Hz (four times the stream rate in the double engine).
// The cosine runs as a rotating phasor (two multiplies a sample), renormalised per glide.
//
// Threads: one thread owns an instance (the audio thread, under the chain lock); nothing
// here allocates, locks or logs.
#include <algorithm>
#include <cmath>

template <typename T>
class orucSmoother {
public:
    static constexpr double kRampSeconds = 0.010;  // length of every glide, seconds

    // The processing rate; a rate that is not a positive number gives a glide of one sample.
    void setRate(double rateHz)
    {
        const double samples = rateHz > 0.0 ? std::floor(rateHz * kRampSeconds) : 1.0;
        const int ramp = int(std::clamp(samples, 1.0, 1.0e6));
        if (ramp == m_iRampSamples) return;
        m_iRampSamples = ramp;
        const double angle = 3.14159265358979323846 / double(ramp);
        m_cosStep = std::cos(angle);
        m_sinStep = std::sin(angle);
    }

    // Starts a glide toward `target`; the same target again changes nothing.
    void setTarget(T target)
    {
        if (target == m_target) return;
        if (!std::isfinite(double(m_value))) m_value = target;
        m_start = m_value;
        m_target = target;
        m_iLeft = m_iRampSamples;
        m_cos = 1.0;
        m_sin = 0.0;
    }

    // Stands at `value` at once, with no glide (a start, a load behind a fade).
    void jumpTo(T value)
    {
        m_value = m_start = m_target = value;
        m_iLeft = 0;
    }

    T value() const { return m_value; }
    T target() const { return m_target; }
    bool isGliding() const { return m_iLeft > 0; }

    // The value for the next sample.
    T next()
    {
        if (m_iLeft <= 0) return m_value;
        if (--m_iLeft == 0) {
            m_value = m_start = m_target;
            return m_value;
        }
        const double c = m_cos * m_cosStep - m_sin * m_sinStep;
        m_sin = m_sin * m_cosStep + m_cos * m_sinStep;
        m_cos = c;
        m_value = m_start + (m_target - m_start) * T(0.5 * (1.0 - c));
        return m_value;
    }

    // Lets `count` samples pass without using them (a block the chain skipped).
    void skip(int count)
    {
        if (count >= m_iLeft) {
            jumpTo(m_target);
            return;
        }
        for (int i = 0; i < count; ++i) next();
    }

    // Multiplies `count` samples of each of `channels` (0 to 2) channels by the gliding value.
    void applyGain(T* const channel[2], int channels, int count)
    {
        if (m_iLeft <= 0) {
            // Standing at unity: a product by 1 gives every sample back as it was.
            if (m_value == T(1)) return;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < count; ++i) channel[c][i] *= m_value;
            return;
        }
        for (int i = 0; i < count; ++i) {
            const T gain = next();
            for (int c = 0; c < channels; ++c) channel[c][i] *= gain;
        }
    }

private:
    T m_value = T(1);          // value of the last sample
    T m_start = T(1);          // where the current glide began
    T m_target = T(1);         // where it ends
    int m_iLeft = 0;           // samples of the glide still to go, 0 when standing
    int m_iRampSamples = 1;    // samples of a glide at the current rate (setRate); one before any
    double m_cos = 1.0;        // cos(pi k / N) of the last sample
    double m_sin = 0.0;        // sin(pi k / N) of the last sample
    double m_cosStep = -1.0;   // cos(pi / N)
    double m_sinStep = 0.0;    // sin(pi / N)
};

// The same glide for a module that runs its channels one after the other (all samples of the
// left channel, then all of the right): each channel keeps its own position on the glide, so
// both see the same value at the same sample. `endBlock` lets a channel the block did not run
// (a mono block) keep pace with the others. Until the first block after `jumpTo` (a
// preparation) has run, nothing has been heard at the old value: a new target stands at once.
//
// Threads: as orucSmoother (the module's thread that processes; setters under the chain lock).
template <typename T>
class orucChannelSmoother {
public:
    void setRate(double rateHz)
    {
        for (orucSmoother<T>& s : m_channel) s.setRate(rateHz);
    }
    void setTarget(T target)
    {
        if (!m_bSounding) return jumpTo(target);
        for (orucSmoother<T>& s : m_channel) s.setTarget(target);
    }
    void jumpTo(T value)
    {
        for (orucSmoother<T>& s : m_channel) s.jumpTo(value);
        m_bSounding = false;
    }
    T target() const { return m_channel[0].target(); }
    T value(int channel) const { return m_channel[channel].value(); }
    bool isGliding(int channel) const { return m_channel[channel].isGliding(); }

    // The value for the next sample of `channel` (0 or 1).
    T next(int channel) { return m_channel[channel].next(); }

    // After a block of `count` samples that ran `channels` channels: the others move on too.
    void endBlock(int channels, int count)
    {
        for (int c = std::max(channels, 0); c < 2; ++c) m_channel[c].skip(count);
        m_bSounding = true;
    }

private:
    orucSmoother<T> m_channel[2];  // left, right
    bool m_bSounding = false;      // a block has run since the last jumpTo
};
