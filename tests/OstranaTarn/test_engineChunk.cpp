// The product engine's chunk load and program-file import on damaged input, the bounded form
// of the libFuzzer targets: a program holding one module of every registered type, then every
// cut of it and bytes overwritten across it, as program and as bank chunk, in both precisions,
// and as a program file. Each load must leave an engine that plays finite samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "engineChunkHarness.h"
#include "fuzzSeeds.h"
#include "programImportHarness.h"

namespace {

template <typename T, int n>
std::vector<uint8_t> programOfEveryType(engineChunkFuzzEngine<T, n>& fuzz)
{
    std::vector<uint8_t> bytes = fuzzSeedProgramOfEveryType(fuzz);
    EXPECT_EQ(fuzz.engine().getModuleCount(), static_cast<int>(fuzz.engine().getModuleCoreList()->size()));
    return bytes;
}

std::vector<uint8_t> input(uint8_t selector, const std::vector<uint8_t>& chunk)
{
    std::vector<uint8_t> in{selector};
    in.insert(in.end(), chunk.begin(), chunk.end());
    return in;
}

}  // namespace

// One precision and one chunk kind per case, and the double engine's program loads (the bulk of
// the work) dealt out over four cases, every fourth damaged chunk each, so that the instrumented
// runs can share them out.
struct ChunkKind {
    const char* name;
    uint8_t precision;  // 0 float, 1 double
    uint8_t bank;       // 0 program chunk, 2 bank chunk
    int share = 0;
    int shares = 1;
};

class engineChunkLoads : public ::testing::TestWithParam<ChunkKind> {};

template <typename T, int n>
void loadWholeCutAndOverwritten(const ChunkKind& kind)
{
    engineChunkUseOwnDataRoot();
    const std::vector<uint8_t> program = [] {
        engineChunkFuzzEngine<T, n> source;
        return programOfEveryType(source);
    }();
    ASSERT_GT(program.size(), 76u) << "a program with modules has records after its header";

    int load = 0;
    const auto fuzzOne = [&](const std::vector<uint8_t>& chunk, uint8_t selector) {
        if (load++ % kind.shares != kind.share)
            return;
        auto in = input(selector, chunk);
        engineChunkFuzzOne(in.data(), in.size());
    };
    if (kind.bank == 0)
        fuzzOne(program, kind.precision);
    const uint8_t selector = uint8_t(kind.precision | kind.bank);
    const size_t step = program.size() / 97 + 1;
    for (size_t cut = 0; cut < program.size(); cut += step)
        fuzzOne(std::vector<uint8_t>(program.begin(), program.begin() + cut), selector);
    for (size_t at = 0; at + 4 <= program.size(); at += step) {
        for (uint32_t word : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x7FC00000u /* NaN */}) {
            std::vector<uint8_t> damaged = program;
            std::memcpy(damaged.data() + at, &word, 4);
            fuzzOne(damaged, selector);
        }
    }
    EXPECT_GE(load, 2 * 97) << "every cut and overwritten place was offered";
}

TEST_P(engineChunkLoads, WholeCutAndOverwrittenChunksLeaveAWorkingEngine)
{
    if (GetParam().precision == 0)
        loadWholeCutAndOverwritten<float, 0>(GetParam());
    else
        loadWholeCutAndOverwritten<double, 1>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(engineChunk, engineChunkLoads,
                         ::testing::Values(ChunkKind{"FloatProgram", 0, 0}, ChunkKind{"FloatBank", 0, 2},
                                           ChunkKind{"DoubleBank", 1, 2}, ChunkKind{"DoubleProgram0", 1, 0, 0, 4},
                                           ChunkKind{"DoubleProgram1", 1, 0, 1, 4},
                                           ChunkKind{"DoubleProgram2", 1, 0, 2, 4},
                                           ChunkKind{"DoubleProgram3", 1, 0, 3, 4}),
                         [](const ::testing::TestParamInfo<ChunkKind>& info) { return std::string(info.param.name); });

TEST(engineChunk, AProgramLoadedThroughTheHarnessKeepsItsModules)
{
    engineChunkUseOwnDataRoot();
    engineChunkFuzzEngine<float, 0> source;
    const std::vector<uint8_t> program = programOfEveryType(source);
    engineChunkFuzzEngine<float, 0> target;
    EXPECT_EQ(target.run(program.data(), static_cast<int>(program.size()), false), source.engine().getModuleCount());
    EXPECT_EQ(target.engine().getModuleCount(), 0) << "the harness leaves nothing behind after an input";
}

namespace {

// A program file: version, name, stored length (the chunk's own unless given), chunk.
std::vector<uint8_t> programFile(const std::vector<uint8_t>& chunk, int32_t version = 1,
                                 std::optional<int32_t> length = std::nullopt)
{
    ImageBuilder file;
    file.le32(version);
    file.name(U"Imported", 512);
    file.le32(length.value_or(static_cast<int32_t>(chunk.size())));
    file.bytes.insert(file.bytes.end(), chunk.begin(), chunk.end());
    return file.bytes;
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(programImport, GoodDamagedAndRefusedProgramFiles)
{
    programImportFixture import;
    engineChunkFuzzEngine<float, 0> source;
    const std::vector<uint8_t> program = programOfEveryType(source);
    const std::string bankPath = import.root() + "/banks/1.bank";

    const auto good = programFile(program);
    const int slot = import.importOne(good.data(), good.size());
    EXPECT_EQ(slot, 0) << "the first free slot of an empty user bank";

    // Refused before anything is stored: the bank file keeps every byte.
    const std::vector<uint8_t> bankBefore = fileBytes(bankPath);
    struct Refused {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Refused refused[] = {
        {"empty file", {}},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 300)},
        {"other version", programFile(program, 2)},
        {"length beyond the file", programFile(program, 1, static_cast<int32_t>(program.size()) + 1)},
        {"negative length", programFile(program, 1, -5)},
        {"zero length", programFile({}, 1, 0)},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(import.importOne(r.bytes.data(), r.bytes.size()), -1) << r.what;
        EXPECT_EQ(fileBytes(bankPath), bankBefore) << r.what;
    }

    // Stored but damaged chunks: imported, selected and played.
    const size_t step = program.size() / 53 + 1;
    for (size_t cut = 1; cut < program.size(); cut += step) {
        const auto file = programFile(std::vector<uint8_t>(program.begin(), program.begin() + cut));
        import.importOne(file.data(), file.size());
    }
    for (size_t at = 0; at + 4 <= program.size(); at += step) {
        std::vector<uint8_t> damaged = program;
        std::memset(damaged.data() + at, 0xFF, 4);
        const auto file = programFile(damaged);
        import.importOne(file.data(), file.size());
    }
}

// An impulse file the program names but the disk lacks: the load posts a notice for the GUI
// thread, which the harness shows within the same input. Nothing an input made waits for the
// next one: memory left over from an input makes the fuzzer run it again and search the heap.
TEST(programImport, NoticesOfAnInputAreShownWithinIt)
{
    programImportFixture import;
    engineChunkFuzzEngine<float, 0> source;
    std::vector<uint8_t> program = programOfEveryType(source);
    std::vector<uint8_t> name;
    for (char c : std::string("4x12.ewav")) name.insert(name.end(), {0, 0, 0, uint8_t(c)});  // UTF-32BE
    const auto at = std::search(program.begin(), program.end(), name.begin(), name.end());
    ASSERT_NE(at, program.end()) << "the convolver names its impulse file";
    at[3] = '5';  // "5x12.ewav": no such file

    std::vector<wxString> notices;
    import.messages().onShow = [&] {
        const auto& box = import.messages().shown.back();
        if ((box.style & (wxYES | wxNO)) == 0) notices.push_back(box.text);  // not the replace question
    };
    const auto file = programFile(program);
    EXPECT_GE(import.importOne(file.data(), file.size()), 0);
    EXPECT_TRUE(import.messages().posted.empty());
    ASSERT_FALSE(notices.empty());
    EXPECT_TRUE(notices.front().Contains("5x12.ewav")) << notices.front();
    EXPECT_TRUE(import.messages().shown.empty()) << "the input's boxes are forgotten";
}

// The fuzz targets' seed corpora (make_fuzz_seeds): every seed runs through its own harness,
// the chunk seeds load a chain of every registered type in both engines and the program file
// is imported, so a fuzzer started from them works inside every module's reader.
TEST(fuzzSeeds, EverySeedRunsThroughItsHarnessAndReachesEveryReader)
{
    const auto seeds = fuzzSeeds();
    ASSERT_EQ(seeds.size(), 4u);
    engineChunkFuzzEngine<float, 0> floatEngine;
    engineChunkFuzzEngine<double, 1> doubleEngine;
    const int types = static_cast<int>(floatEngine.engine().getModuleCoreList()->size());
    // The whole chain and each type alone, in both engines.
    ASSERT_EQ(seeds.at("fuzz_engineChunk").size(), size_t(2 + 2 * types));
    std::map<std::string, int> aloneSeen;
    for (const auto& [name, in] : seeds.at("fuzz_engineChunk")) {
        ASSERT_GT(in.size(), 1u) << name;
        engineChunkFuzzOne(in.data(), in.size());
        ASSERT_EQ(in[0] & 2, 0) << name << ": a program chunk";
        const int size = static_cast<int>(in.size() - 1);
        const int loaded = (in[0] & 1) ? doubleEngine.run(in.data() + 1, size, false)
                                       : floatEngine.run(in.data() + 1, size, false);
        if (name.rfind("every_type_", 0) == 0) {
            EXPECT_EQ(loaded, types) << name;
        } else {
            EXPECT_EQ(loaded, 1) << name;
            ++aloneSeen[name.substr(0, name.find(in[0] & 1 ? "_double" : "_float"))];
        }
    }
    EXPECT_EQ(aloneSeen.size(), size_t(types)) << "a seed of its own for every type";
    for (const auto& [type, count] : aloneSeen) EXPECT_EQ(count, 2) << type << ": one per engine";
    programImportFixture import;
    EXPECT_EQ(seeds.at("fuzz_programImport").size(), size_t(1 + types));
    for (const auto& [name, in] : seeds.at("fuzz_programImport")) EXPECT_GE(import.importOne(in.data(), in.size()), 0) << name;
    EXPECT_EQ(seeds.at("fuzz_stompBlock").size(), 8u);
    for (const auto& [name, in] : seeds.at("fuzz_stompBlock")) stompFuzzOne(in.data(), in.size());
    EXPECT_EQ(seeds.at("fuzz_power01Block").size(), 2u);
    for (const auto& [name, in] : seeds.at("fuzz_power01Block")) {
        EXPECT_EQ(in.size(), 1 + sizeof(power_01_preset)) << name;
        power01FuzzOne(in.data(), in.size());
    }
}
