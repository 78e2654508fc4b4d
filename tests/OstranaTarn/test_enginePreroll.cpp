// A program loaded while blocks run comes in at its level. The product engine of each
// precision plays a steady 440 Hz tone through a chain with an amplifier; a host thread loads
// the same program again. An amplifier made afresh starts with its power supply empty, so a new
// chain on its own would climb for about half a second; the load runs it on silence before it
// takes over, so that shortly after the load returns the output is back at its steady level.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engineChunkHarness.h"

namespace {

constexpr int kFrames = 64;
constexpr float kRate = 48000.0f;

template <typename T, int n>
void expectLoadComesInAtItsLevel(const std::vector<const char*>& rig)
{
    using Engine = TarnixNative_lumr<T, n>;
    engineChunkUseOwnDataRoot();
    auto engine = std::make_unique<Engine>(nullptr);
    engine->postCtor(-1, -1);
    engine->setExternalSampleRate(kRate);
    engine->setMaxBlockSize(kFrames);
    engine->prepareProcessing();
    engine->clearPreset();
    const auto& types = *engine->getModuleCoreList();
    for (const char* name : rig)
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i].sName == wxString(name)) engine->insertModuleLast(int(i));
    ASSERT_EQ(engine->getModuleCount(), int(rig.size()));
    void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(engine->getPreset(&data, &size));
    const std::vector<uint8_t> program(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<uint8_t*>(data);

    const size_t settle = size_t(1.5 * kRate);  // the first chain's own start is long over
    const size_t after = size_t(0.4 * kRate);   // what is looked at after the load returns
    std::vector<float> out;
    out.reserve(size_t(30 * kRate));
    std::atomic<size_t> played{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        float in[2][kFrames], result[2][kFrames];
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {result[0], result[1]};
        size_t t = 0;
        while (!stop.load()) {
            for (int i = 0; i < kFrames; ++i, ++t)
                in[0][i] = in[1][i] = 0.3f * float(std::sin(2.0 * 3.14159265358979 * 440.0 * double(t) / kRate));
            engine->processPlanar(inputs, outputs, kFrames);
            if (out.size() + kFrames <= out.capacity()) out.insert(out.end(), result[0], result[0] + kFrames);
            played.store(out.size());
            std::this_thread::sleep_for(std::chrono::microseconds(100));  // blocks keep coming, as a stream's do
        }
    });
    while (played.load() < settle) std::this_thread::yield();
    const size_t before = played.load();
    EXPECT_TRUE(engine->setPreset(program.data(), int(program.size()), false));
    const size_t returned = played.load();
    while (played.load() < returned + after && played.load() + kFrames <= out.capacity()) std::this_thread::yield();
    stop = true;
    audio.join();
    ASSERT_GE(out.size(), returned + after);

    auto rmsDb = [&](size_t from, size_t length) {
        double sum = 0.0;
        for (size_t i = from; i < from + length; ++i) sum += double(out[i]) * double(out[i]);
        return 10.0 * std::log10(sum / double(length) + 1e-30);
    };
    const size_t window = size_t(0.01 * kRate);
    const double steady = rmsDb(before - 10 * window, 10 * window);
    ASSERT_GT(steady, -40.0) << "the chain plays the tone";
    // From 30 ms after the load returned on, every 10 ms is within 3 dB of the steady level.
    for (size_t from = returned + 3 * window; from + window <= returned + after; from += window)
        EXPECT_NEAR(rmsDb(from, window), steady, 3.0)
            << "at " << double(from - returned) / kRate * 1000.0 << " ms after the load returned";
}

}  // namespace

TEST(enginePreroll, AProgramLoadedWhileBlocksRunComesInAtItsSteadyLevel)
{
    const std::vector<std::vector<const char*>> rigs = {
        {"amp_tavrelCorvane"},
        {"amp_tavrelBrimstar"},
        {"ped_screamer", "amp_tavrelCorvane", "convolver"},
    };
    for (const auto& rig : rigs) {
        std::string names;
        for (const char* name : rig) names += std::string(name) + " ";
        SCOPED_TRACE(names);
        {
            SCOPED_TRACE("float engine");
            expectLoadComesInAtItsLevel<float, 0>(rig);
        }
        {
            SCOPED_TRACE("double engine");
            expectLoadComesInAtItsLevel<double, 1>(rig);
        }
    }
}
