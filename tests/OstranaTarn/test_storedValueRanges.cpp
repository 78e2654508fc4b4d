// Stored values are held to their ranges on their way in: every 32-bit field of every module
// type's stored block, one at a time, set to values a damaged or hostile chunk, bank or module
// parameter file may hold (+-1e30, +-1e9 and -1, as floats and as whole numbers), never takes
// the module's output beyond +-64 for a full-scale input, in either precision. (The input
// level and the drive of the amplifiers were once taken as stored: 1e30 there played at
// +500 dBFS for as long as the program ran.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "amp_tavrelBrimstar.h"
#include "amp_tavrelCorvane.h"
#include "chorus.h"
#include "compressor_simple.h"
#include "convolver.h"
#include "delay.h"
#include "fx_03.h"
#include "fx_gr8.h"
#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "ped_screamer.h"
#include "power_01.h"
#include "power_tavrelCorvane.h"
#include "pre_tavrelCorvane.h"
#include "reverb_2.h"
#include "utl_levels.h"
#include "utl_tuner.h"
#include "wah.h"

namespace {

struct ModuleType {
    const char* name;
    void (*registerType)(std::vector<MODULE_CORE_INFO>& cores);
};

// The product's sixteen module types.
const ModuleType kTypes[] = {
    {"amp_tavrelCorvane", amp_tavrelCorvane_register}, {"amp_tavrelBrimstar", amp_tavrelBrimstar_register},
    {"pre_tavrelCorvane", pre_tavrelCorvane_register}, {"power_tavrelCorvane", power_tavrelCorvane_register},
    {"power_01", power_01_register},                   {"convolver", convolver_register},
    {"ped_screamer", ped_screamer_register},           {"compressor_simple", compressor_simple_register},
    {"wah", wah_register},                             {"chorus", chorus_register},
    {"delay2", delay2_register},                       {"fx_03", fx_03_register},
    {"fx_gr8", fx_gr8_register},                       {"reverb_2", reverb_2_register},
    {"utl_tuner", utl_tuner_register},                 {"utl_levels", utl_levels_register},
};

constexpr double kPeakLimit = 64.0;

int32_t floatWord(float f)
{
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

struct Hostile {
    const char* what;
    int32_t word;
};
const Hostile kHostile[] = {
    {"1e30", floatWord(1e30f)}, {"-1e30", floatWord(-1e30f)}, {"1e9", floatWord(1e9f)},
    {"-1e9", floatWord(-1e9f)}, {"-1.0", floatWord(-1.0f)},   {"int 1e9", 1000000000},
    {"int -1e9", -1000000000},  {"int -1", -1},
};

template <typename Prec>
class StoredValueRanges : public ::testing::Test {};
TYPED_TEST_SUITE(StoredValueRanges, oruPrecisions);

template <typename T, int n>
struct Rig {
    using Module = orucModuleCore<T, n>;
    static constexpr int kFrames = 2048;

    oruTestEngine<T, n> engine;
    orucSampleBuffer<T> buffers[2];
    std::vector<T> input;

    Rig()
    {
        engine.setStreamRate(44100.0f);
        engine.setMaxBlockSize(512);
        input.resize(kFrames);
        unsigned seed = 73u;
        for (int i = 0; i < kFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 8) / 16777216.0 - 0.5) * 0.04;
            input[size_t(i)] = T(0.62 * std::sin(0.031 * i) + 0.34 * std::sin(0.173 * i) + noise);
        }
    }

    Module* make(const ModuleType& type)
    {
        std::vector<MODULE_CORE_INFO> cores;
        type.registerType(cores);
        for (const MODULE_CORE_INFO& info : cores) {
            if (info.sName != type.name) continue;
            Module* module = nullptr;
            if constexpr (n == 0) module = info.pCreateFloat(&engine);
            else module = info.pCreateDouble(&engine);
            module->resetChannelMode();
            module->prepare();
            const int largest = module->getProcessSpec().maxBlockFrames;
            for (auto& buffer : buffers) buffer.grow(largest);
            return module;
        }
        return nullptr;
    }

    // The output peak of the input through the module, both channels.
    double peak(Module& module)
    {
        const int channels = module.getChannelMode() == 1 ? 1 : 2;
        const int block = std::min(256, module.getProcessSpec().maxBlockFrames);
        double largest = 0.0;
        for (int start = 0; start < kFrames; start += block) {
            for (int c = 0; c < 2; ++c) std::copy(input.begin() + start, input.begin() + start + block, buffers[c].samples());
            module.process(buffers, block, channels);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < block; ++i) {
                    const double s = double(buffers[c].samples()[i]);
                    largest = std::isfinite(s) ? std::max(largest, std::fabs(s)) : INFINITY;
                }
        }
        return largest;
    }
};

}  // namespace

TYPED_TEST(StoredValueRanges, NoStoredFieldTakesAModuleBeyondTheLimit)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    Rig<T, n> rig;
    int cases = 0, beyond = 0;
    for (const ModuleType& type : kTypes) {
        std::unique_ptr<orucModuleCore<T, n>> module(rig.make(type));
        ASSERT_TRUE(module) << type.name;
        const int size = module->getPresetSize(10);
        std::unique_ptr<unsigned char[]> block(module->getPreset(10));
        const std::vector<unsigned char> original(block.get(), block.get() + size);
        const double defaultPeak = rig.peak(*module);
        EXPECT_LE(defaultPeak, kPeakLimit) << type.name << " with its defaults";
        for (int offset = 8; offset + 4 <= size; offset += 4) {
            for (const Hostile& hostile : kHostile) {
                std::vector<unsigned char> bytes = original;
                std::memcpy(&bytes[size_t(offset)], &hostile.word, 4);
                module->unprepare();
                module->setPreset(bytes.data(), size, 10);
                module->prepare();
                const double peak = rig.peak(*module);
                ++cases;
                if (peak <= kPeakLimit) continue;
                if (++beyond <= 200)
                    ADD_FAILURE() << type.name << " block offset " << offset << " = " << hostile.what << ": peak "
                                  << peak;
                // The next case on a module built anew (as a program load builds its modules):
                // what this one left in the signal state cannot show there.
                module->unprepare();
                module.reset(rig.make(type));
            }
        }
        module->unprepare();
    }
    ::testing::Test::RecordProperty("cases", cases);
    EXPECT_EQ(cases, 29688);  // 3711 stored words of the sixteen types, eight values each
    EXPECT_EQ(beyond, 0) << "of " << cases << " cases";
}
