#include "orucReverbchannel.h"

#include <algorithm>
#include <cmath>

template <typename T, int n>
const int orucReverbchannel<T, n>::kCombTuning[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
template <typename T, int n>
const int orucReverbchannel<T, n>::kAllpassTuning[kAllpasses] = {556, 441, 341, 225};

template <typename T, int n>
void orucReverbchannel<T, n>::setup(T sampleRateHz, T roomSize, T spreadIndex)
{
    m_sampleRateHz = sampleRateHz;
    for (auto& c : m_combs)
        c.reset();
    for (auto& a : m_allpasses)
        a.reset();

    const T lowPassHz = T(0.49) * sampleRateHz < T(15000) ? T(0.49) * sampleRateHz : T(15000);
    m_inputLowPass.setupLP(sampleRateHz, lowPassHz, T(0.7));

    const T k = sampleRateHz / T(44100);
    for (int i = 0; i < kCombs; ++i)
        m_combBase[i] = T(kCombTuning[i]) * k;
    for (int i = 0; i < kAllpasses; ++i)
        m_allpassBase[i] = T(kAllpassTuning[i]) * k;

    // Every element keeps 40 samples of room above its base delay; the spread moves taps by
    // 20 * sqrt(rate / 44100), which passes 40 at four times 44100 Hz and above, so the
    // elements get the room the spread needs on top.
    const T spreadReach = std::abs(T(20) * spreadIndex) * std::sqrt(k);
    const int extraRoom = std::isfinite(spreadReach) ? static_cast<int>(std::ceil(spreadReach)) + 1 : 0;
    for (int i = 0; i < kCombs; ++i)
        m_combs[i] = std::make_unique<orucAllpass<T, n>>(m_combBase[i], extraRoom);
    for (int i = 0; i < kAllpasses; ++i)
        m_allpasses[i] = std::make_unique<orucAllpass<T, n>>(m_allpassBase[i], extraRoom);
    // The combs on the signal path read their common input from one line, longer than each by
    // kRun so that a block's inputs can go in before the combs read them.
    int32_t lineSize = 0;
    for (int i = 0; i < kActiveCombs; ++i)
        lineSize = std::max(lineSize, m_combs[i]->m_size);
    lineSize += kRun;
    m_combLine = std::make_unique<T[]>(size_t(lineSize));
    m_combLineSize = lineSize;
    for (int i = 0; i < kActiveCombs; ++i)
        m_combs[i]->readInputsFrom(m_combLine.get(), lineSize);

    m_spread = std::isfinite(spreadReach) ? T(20) * spreadIndex : T(0);
    // Every tap at its tuned delay, the spread alternately longer and shorter; the delays stay
    // until the next setup (the elements' positions move on together).
    const T m = std::sqrt(m_sampleRateHz / T(44100));
    T sign = T(1);
    auto tune = [&](orucAllpass<T, n>& element, T base) {
        element.setDelay(static_cast<int32_t>(m_spread * sign * m + base));
        sign = -sign;
    };
    for (int i = 0; i < kCombs; ++i)
        tune(*m_combs[i], m_combBase[i]);
    for (int i = 0; i < kAllpasses; ++i)
        tune(*m_allpasses[i], m_allpassBase[i]);
    setFeedback(T(0.3) * roomSize);
}

template <typename T, int n>
void orucReverbchannel<T, n>::setFeedback(T feedback)
{
    if (feedback >= T(0.95))
        feedback = T(0.95);
    if (!(feedback > T(0.05)))
        feedback = T(0.05);
    m_feedback = feedback;
    for (std::unique_ptr<orucAllpass<T, n>>& comb : m_combs)
        if (comb) comb->setGain(m_feedback);
    for (std::unique_ptr<orucAllpass<T, n>>& allpass : m_allpasses)
        if (allpass) allpass->setGain(m_feedback);
}

template class orucReverbchannel<float, 0>;
template class orucReverbchannel<double, 1>;
