#pragma once
// Runs a signal through a module's process in blocks, as the chain walk would: the same input
// in both buffers, `channels` of them processed, the outputs of both collected.
#include <algorithm>
#include <cmath>
#include <vector>

#include "orucModuleCore.h"

template <typename T, int n>
std::vector<T> oruRunModule(orucModuleCore<T, n>& module, const std::vector<T>& input, int channels, int blockSize,
                            std::vector<T>* right = nullptr)
{
    std::vector<T> out(input.size()), other(input.size());
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(blockSize);
    buffers[1].allocate(blockSize);
    for (size_t start = 0; start < input.size(); start += size_t(blockSize)) {
        const int count = int(std::min(size_t(blockSize), input.size() - start));
        for (int i = 0; i < count; ++i)
            buffers[0].samples()[i] = buffers[1].samples()[i] = input[start + size_t(i)];
        module.process(buffers, count, channels);
        std::copy(buffers[0].samples(), buffers[0].samples() + count, out.begin() + long(start));
        std::copy(buffers[1].samples(), buffers[1].samples() + count, other.begin() + long(start));
    }
    if (right)
        *right = other;
    return out;
}

// One two-channel test signal of `count` frames through `whole` in a single block, and through
// `single` one frame at a time: for a module whose output must not depend on how the host cuts
// its blocks. block[c] and frames[c] are the two outputs of channel c.
template <typename T>
struct oruBlockAndFrames {
    std::vector<T> block[2], frames[2];
};

template <typename T, int n>
oruBlockAndFrames<T> oruRunBlockAndFrames(orucModuleCore<T, n>& whole, orucModuleCore<T, n>& single, int count,
                                          int channels = 2)
{
    oruBlockAndFrames<T> out;
    orucSampleBuffer<T> block[2], one[2];
    for (int c = 0; c < 2; ++c) {
        block[c].allocate(count);
        one[c].allocate(1);
        for (int i = 0; i < count; ++i) block[c].samples()[i] = T(0.5 + 0.3 * c) * T(std::sin(0.07 * i * (c + 1)));
    }
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 2; ++c) one[c].samples()[0] = block[c].samples()[i];
        single.process(one, 1, channels);
        for (int c = 0; c < 2; ++c) out.frames[c].push_back(one[c].samples()[0]);
    }
    whole.process(block, count, channels);
    for (int c = 0; c < 2; ++c) out.block[c].assign(block[c].samples(), block[c].samples() + count);
    return out;
}
