#pragma once
// One fuzz input for the stomp boxes (ped_screamer, chorus, wah, fx_03): the first byte picks
// the module (bits 1-2) and the precision (bit 0), the rest is laid over the module's block (any
// length). The module is prepared, plays loud noise in mono and stereo blocks, takes three knob
// values from the input's tail (ids of its own), is prepared again and plays once more. Shared
// by the libFuzzer target and the bounded test of the ordinary tree; the sanitizer tree runs the
// bounded test for out-of-bounds access and undefined casts.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "chorus.h"
#include "fx_03.h"
#include "oruStubEngine.h"
#include "ped_screamer.h"
#include "wah.h"

// The ids each module's knobs are fuzzed through, by module index.
inline const std::vector<int>& stompFuzzIds(int module)
{
    static const std::vector<int> ids[4] = {{234, 240, 236, 241, 237, 12, 16},
                                            {140, 141, 142, 143, 144, 145, 146},
                                            {11, 13, 14, 15, 17, 178, 185, 242, 243},
                                            {29, 30, 31, 142, 144, 145, 163, 185}};
    return ids[module & 3];
}

template <typename T, int n>
std::unique_ptr<orucModuleCore<T, n>> stompMake(int module, II_miscNativeAccess* host)
{
    switch (module & 3) {
    case 0: return std::make_unique<ped_screamer<T, n>>(host);
    case 1: return std::make_unique<chorus<T, n>>(host);
    case 2: return std::make_unique<wah<T, n>>(host);
    default: return std::make_unique<fx_03<T, n>>(host);
    }
}

template <typename T, int n>
void stompRunBlock(oruStubEngine<T, n>& engine, int which, const uint8_t* data, size_t size)
{
    auto module = stompMake<T, n>(which, &engine);
    module->setPresetData(data, int(size > 4096 ? 4096 : size));
    module->prepare();
    constexpr int kCount = 64;
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(kCount);
    buffers[1].allocate(kCount);
    unsigned seed = 1;
    auto play = [&](int channels) {
        for (int i = 0; i < kCount; ++i) {
            seed = seed * 1664525u + 1013904223u;
            buffers[0].samples()[i] = buffers[1].samples()[i] = T(int(seed >> 16) % 16 - 8);
        }
        module->process(buffers, kCount, channels);
    };
    for (int block = 0; block < 4; ++block)
        play(1 + block % 2);
    const std::vector<int>& ids = stompFuzzIds(which);
    for (size_t k = 0; k < 3 && size >= 4 * (k + 1); ++k) {
        float value = 0.0f;
        std::memcpy(&value, data + size - 4 * (k + 1), 4);
        module->setParameterFloat(ids[(size + k) % ids.size()], value);
        play(2);
    }
    module->unprepare();
    module->prepare();
    play(2);
    module->unprepare();
}

inline void stompFuzzOne(const uint8_t* data, size_t size)
{
    static oruStubEngine<float, 0> floatEngine;
    static oruStubEngine<double, 1> doubleEngine;
    if (size == 0)
        return;
    const int which = (data[0] >> 1) & 3;
    if (data[0] & 1)
        stompRunBlock(doubleEngine, which, data + 1, size - 1);
    else
        stompRunBlock(floatEngine, which, data + 1, size - 1);
}
