#pragma once
// One fuzz input for power_01: the first byte picks the precision, the rest is laid over the
// module's 992-byte block (any length); the module is prepared, processes a loud stereo burst
// and silence, takes two knob values from the input and prepares once more. Shared by the
// libFuzzer target and the bounded test of the ordinary tree.
#include <cstdint>
#include <cstring>
#include <memory>

#include "oruStubEngine.h"
#include "power_01.h"

template <typename T, int n>
void power01RunBlock(oruStubEngine<T, n>& engine, const uint8_t* data, size_t size, power_01_preset* after)
{
    auto module = std::make_unique<power_01<T, n>>(&engine);
    module->setPresetData(data, int(size > 4096 ? 4096 : size));
    module->prepare();
    orucSampleBuffer<T> buffers[2];
    constexpr int kCount = 64;
    buffers[0].allocate(kCount);
    buffers[1].allocate(kCount);
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < kCount; ++i)
            buffers[0].samples()[i] = buffers[1].samples()[i] = block < 2 ? T((i % 16) - 8) : T(0);
        module->process(buffers, kCount, 1 + block % 2);
    }
    float knobs[2] = {3.0f, 0.0f};
    if (size >= 8)
        std::memcpy(knobs, data + size - 8, 8);
    module->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), knobs[0]);
    module->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), knobs[1]);
    module->process(buffers, kCount, 2);
    module->unprepare();
    module->prepare();
    module->process(buffers, kCount, 2);
    if (after)
        *after = module->preset();
}

// Runs one input; `after` receives the block as the module left it.
inline void power01FuzzOne(const uint8_t* data, size_t size, power_01_preset* after = nullptr)
{
    static oruStubEngine<float, 0> floatEngine;
    static oruStubEngine<double, 1> doubleEngine;
    if (size == 0)
        return;
    if (data[0] & 1)
        power01RunBlock(doubleEngine, data + 1, size - 1, after);
    else
        power01RunBlock(floatEngine, data + 1, size - 1, after);
}
