#pragma once
// Running one block through a module in a test: the input copied into both channels' buffers,
// processed in place, channel 0 returned (channel 1 on request); and a deterministic white
// noise in -0.5..0.5 to feed it.
#include <cstring>
#include <vector>

#include "orucModuleCore.h"

template <typename T, int n>
std::vector<T> oruRunBlock(orucModuleCore<T, n>& module, const std::vector<T>& in, int channels = 1,
                           std::vector<T>* right = nullptr)
{
    orucSampleBuffer<T> buffers[2];
    for (orucSampleBuffer<T>& buffer : buffers) {
        buffer.allocate(int(in.size()));
        std::memcpy(buffer.samples(), in.data(), in.size() * sizeof(T));
    }
    module.process(buffers, int(in.size()), channels);
    if (right) right->assign(buffers[1].samples(), buffers[1].samples() + in.size());
    return std::vector<T>(buffers[0].samples(), buffers[0].samples() + in.size());
}

template <typename T>
std::vector<T> oruTestNoise(int count, unsigned seed = 7u)
{
    std::vector<T> v;
    v.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v.push_back(T(double(seed >> 8) / 16777216.0 - 0.5));
    }
    return v;
}
