#pragma once
// Seed inputs of the four whole-module fuzz targets, made from the product itself so that they
// follow every change of a block or of the chunk format: a program holding one module of every
// registered type and a program of each type alone (both engines) for fuzz_engineChunk, the same
// programs (float engine) as program files for fuzz_programImport, every stomp box's default
// block in both precisions for fuzz_stompBlock and power_01's for fuzz_power01Block. From these
// a fuzzer starts inside every module's reader instead of at the chunk header; a change to one
// module's block is tried on a chain of that module alone many times faster than on the whole
// chain, which stays for what the modules do to each other.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engineChunkHarness.h"
#include "power01BlockHarness.h"
#include "stompBlockHarness.h"

// A program chunk with one module of the registered type `only` (-1: one of every type), from
// the engine of that precision (which keeps that chain).
template <typename T, int n>
std::vector<uint8_t> fuzzSeedProgramOfEveryType(engineChunkFuzzEngine<T, n>& fuzz, int only = -1)
{
    auto& engine = fuzz.engine();
    engine.clearPreset();
    const int types = static_cast<int>(engine.getModuleCoreList()->size());
    for (int i = 0; i < types; ++i)
        if (only < 0 || i == only) engine.insertModuleLast(i);
    void* chunk = nullptr;
    int size = 0;
    engine.getPreset(&chunk, &size);
    std::vector<uint8_t> bytes;
    if (chunk && size > 0) bytes.assign(static_cast<const uint8_t*>(chunk), static_cast<const uint8_t*>(chunk) + size);
    delete[] static_cast<char*>(chunk);
    return bytes;
}

// A program file as the import reads it: version 1, a name, the chunk's length, the chunk.
inline std::vector<uint8_t> fuzzSeedProgramFile(const std::vector<uint8_t>& chunk)
{
    ImageBuilder file;
    file.le32(1);
    file.name(U"Every module", 512);
    file.le32(static_cast<int32_t>(chunk.size()));
    file.bytes.insert(file.bytes.end(), chunk.begin(), chunk.end());
    return file.bytes;
}

// A module's stored block as its defaults make it.
template <typename Module>
std::vector<uint8_t> fuzzSeedDefaultBlock(II_miscNativeAccess* host)
{
    Module module(host);
    const int size = module.getPresetDataSize();
    unsigned char* data = module.copyPresetData();
    std::vector<uint8_t> bytes(data, data + size);
    delete[] data;
    return bytes;
}

// Every seed by target name, then file name.
inline std::map<std::string, std::map<std::string, std::vector<uint8_t>>> fuzzSeeds()
{
    std::map<std::string, std::map<std::string, std::vector<uint8_t>>> seeds;
    engineChunkUseOwnDataRoot();
    engineChunkFuzzEngine<float, 0> floatEngine;
    engineChunkFuzzEngine<double, 1> doubleEngine;
    const std::vector<uint8_t> programs[2] = {fuzzSeedProgramOfEveryType(floatEngine),
                                              fuzzSeedProgramOfEveryType(doubleEngine)};
    // As program chunks (selector bit 1 clear): a bank image from a host changes no bank.
    for (uint8_t precision = 0; precision < 2; ++precision) {
        std::vector<uint8_t> in{precision};
        in.insert(in.end(), programs[precision].begin(), programs[precision].end());
        seeds["fuzz_engineChunk"][precision ? "every_type_double_program" : "every_type_float_program"] = in;
    }
    const auto& types = *floatEngine.engine().getModuleCoreList();
    for (int type = 0; type < static_cast<int>(types.size()); ++type)
        for (uint8_t precision = 0; precision < 2; ++precision) {
            std::vector<uint8_t> in{precision};
            const std::vector<uint8_t> program = precision ? fuzzSeedProgramOfEveryType(doubleEngine, type)
                                                           : fuzzSeedProgramOfEveryType(floatEngine, type);
            in.insert(in.end(), program.begin(), program.end());
            const std::string name(types[size_t(type)].sName.utf8_str());
            seeds["fuzz_engineChunk"][name + (precision ? "_double_program" : "_float_program")] = in;
            if (!precision) seeds["fuzz_programImport"][name + "_program_file"] = fuzzSeedProgramFile(program);
        }
    seeds["fuzz_programImport"]["every_type_program_file"] = fuzzSeedProgramFile(programs[0]);

    oruStubEngine<float, 0> host;
    const std::vector<uint8_t> stomps[4] = {fuzzSeedDefaultBlock<ped_screamer<float, 0>>(&host),
                                            fuzzSeedDefaultBlock<chorus<float, 0>>(&host),
                                            fuzzSeedDefaultBlock<wah<float, 0>>(&host),
                                            fuzzSeedDefaultBlock<fx_03<float, 0>>(&host)};
    static const char* const stompNames[4] = {"ped_screamer", "chorus", "wah", "fx_03"};
    for (int which = 0; which < 4; ++which)
        for (int precision = 0; precision < 2; ++precision) {
            std::vector<uint8_t> in{uint8_t(which << 1 | precision)};
            in.insert(in.end(), stomps[which].begin(), stomps[which].end());
            seeds["fuzz_stompBlock"][std::string(stompNames[which]) + (precision ? "_double" : "_float")] = in;
        }
    const std::vector<uint8_t> power = fuzzSeedDefaultBlock<power_01<float, 0>>(&host);
    for (uint8_t precision = 0; precision < 2; ++precision) {
        std::vector<uint8_t> in{precision};
        in.insert(in.end(), power.begin(), power.end());
        seeds["fuzz_power01Block"][precision ? "defaults_double" : "defaults_float"] = in;
    }
    return seeds;
}
