#pragma once
// Runs a signal through a module's process in blocks, as the chain walk would: the same input
// in both buffers, `channels` of them processed, the outputs of both collected.
#include <algorithm>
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
