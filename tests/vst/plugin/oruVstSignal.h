#pragma once
// The test signal of the plug-in tests and the check of what comes out: a stereo sine at half
// scale (440 Hz left, 550 Hz right, 44.1 kHz) run through an instance block by block.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "oruVst2Host.h"

// The engine ramps its output in over about 21000 samples after a start or a program load;
// compare after that.
inline constexpr int32_t kOruVstSettle = 24000;
inline constexpr int32_t kOruVstRun = 32768;

// `frames` samples of both channels, starting at sample `start`.
inline std::vector<std::vector<float>> oruVstSine(int32_t frames, int32_t start)
{
    std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i)
            in[c][static_cast<size_t>(i)] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * (start + i) / 44100.0));
    return in;
}

// Runs whole blocks of `block` frames of the sine through `host`, up to `frames`; answers the
// largest distance between the output and `gain` times the input over the frames from `settle`
// on, or a huge value for a sample that is not finite or was never written.
inline double oruVstRunSine(oruVst2Instance& host, int32_t block, int32_t frames, int32_t settle, double gain)
{
    double worst = 0.0;
    for (int32_t done = 0; done + block <= frames; done += block) {
        const auto in = oruVstSine(block, done);
        const auto out = host.process(in, block);
        if (out.size() != 2)
            return 1e30;
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < block; ++i) {
                const float s = out[c][static_cast<size_t>(i)];
                if (!std::isfinite(s) || s == -1234.5f)
                    return 1e30;
                if (done + i >= settle)
                    worst = std::max(worst, std::fabs(double(s) - gain * in[c][static_cast<size_t>(i)]));
            }
    }
    return worst;
}
