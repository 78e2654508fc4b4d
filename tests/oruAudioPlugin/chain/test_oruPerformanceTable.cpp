// performance.ini: written by the module CPU benchmark (with a clock the test drives),
// read back at post-construction; the processor name from cpuinfo text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <wx/ffile.h>
#include <wx/filefn.h>

#include "oruChainTestEngine.h"
#include "oruCommaNumericLocale.h"
#include "oruCpuInfo.h"
#include "oruFakeEditorServices.h"
#include "oruTextFile.h"

namespace {

// Each measurement reads the clock twice; mono passes take 128 ms, stereo passes 256 ms.
std::atomic<int64_t> g_calls{0};
// Turns the running call number into milliseconds. Calls 0 to 3 return 0, 128, 128 and 384, and
// the next four repeat this 384 later, so time never runs backwards. Over 102400 samples, 128 ms
// is 1.25 uS per sample and 256 ms is 2.5. The result is right only if mono is measured before
// stereo.
int64_t steppedClock()
{
    const int64_t call = g_calls++;
    const int64_t passes = call / 2;  // completed pairs
    int64_t now = (passes / 2) * 384 + (passes % 2) * 128;
    if (call % 2 == 1) now += (passes % 2 == 0) ? 128 : 256;
    return now;
}

oruGenericGUI* fakeEditor() { return reinterpret_cast<oruGenericGUI*>(static_cast<uintptr_t>(0x4000)); }

template <typename P>
class PerformanceTable : public oruChainHostFixture {
protected:
    wxString iniPath() const { return wxString(root()) + "/performance.ini"; }
    // Replaces the whole file and closes it on return, so an engine started next reads the
    // complete text.
    void writeIni(const char* text)
    {
        wxFFile file(iniPath(), "w");
        file.Write(text);
    }
};
TYPED_TEST_SUITE(PerformanceTable, Precisions);

TYPED_TEST(PerformanceTable, BenchmarkWritesWhatPostConstructionReadsBack)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    engine.insertModuleLast(engine.core("test_pass"));  // the user's chain is not kept
    engine.setEditor(fakeEditor());
    // The counter is shared by the tests, and its parity and pairing decide which duration comes
    // out. It must be zero before each benchmark run.
    g_calls = 0;
    // The clock is a global hook, so the former one is kept and put back right after the run;
    // otherwise later tests would measure with this one.
    oruBenchmarkClock previous = oruSetBenchmarkClock(&steppedClock);
    oruLogCapture capture;
    engine.benchmarkModules();
    oruSetBenchmarkClock(previous);
    EXPECT_EQ(engine.getModuleCount(), 0);
    // Three modules, each with a mono and a stereo pass of two clock reads, make 12. An extra read
    // anywhere would shift the pairs and spoil the costs that follow.
    EXPECT_EQ(g_calls.load(), 3 * 4);
    EXPECT_TRUE(oruChainLogged(capture, "Module test_gain consumes 2.5000 uS per sample (2 channels). Tested on 102400 samples."));
    EXPECT_TRUE(oruChainLogged(capture, "Module test_gain consumes 1.2500 uS per sample (1 channels). Tested on 102400 samples."));

    oruTextFile file(this->iniPath());
    ASSERT_TRUE(file.Open());
    // Costs are stored as text with four decimals, under the module's type name followed by the
    // channel mode.
    EXPECT_EQ(file.getValue("test_gain mono", ""), "1.2500");
    EXPECT_EQ(file.getValue("test_gain stereo", ""), "2.5000");
    EXPECT_EQ(file.getValue("utl_splitter_merge stereo", ""), "2.5000");
    // 100 x 2.5 x 44100 / 1000000
    EXPECT_EQ(file.getValue("Mean CPU load", ""), "11.0250 %");
    EXPECT_FALSE(file.getValue("ProcessorNameString", "").empty());
    EXPECT_TRUE(file.getValue("Extra2", "").StartsWith("Linux"));
    EXPECT_EQ(file.GetLine(0), "[Processor]");
    file.Close();
    // Plain 8-bit text without a byte-order mark, every line ending in CR LF.
    wxString raw;
    {
        // Binary mode keeps the line ends as stored, and Latin-1 maps each byte to one character,
        // so the read cannot fail on odd bytes and a byte-order mark would show up before the
        // first bracket.
        wxFFile bytes(this->iniPath(), "rb");
        ASSERT_TRUE(bytes.ReadAll(&raw, wxConvISO8859_1));
    }
    EXPECT_TRUE(raw.StartsWith("[Processor]\r\n"));
    EXPECT_EQ(raw.Freq('\n'), raw.Freq('\r'));

    // A fresh engine, because the table is read during postCtor. The writing engine is not used to
    // check its own output.
    oruChainTestEngine<T, n> reader;
    capture.clear();
    reader.postCtor(-1, -1);
    const std::vector<orucModulePerformance>& costs = reader.getModuleCosts();
    ASSERT_EQ(costs.size(), 3u);
    for (const orucModulePerformance& cost : costs) {
        // 1.25 and 2.5 have exact binary forms and survive four decimals, so exact comparison
        // holds here.
        EXPECT_DOUBLE_EQ(cost.fMono, 1.25) << cost.sName;
        EXPECT_DOUBLE_EQ(cost.fStereo, 2.5) << cost.sName;
    }
    EXPECT_EQ(costs[0].sName, "test_gain");
    // The percentage is the stereo cost times the rate: 2.5 uS x 44100 is 110250 uS of work per
    // second, 11.025 %, shown with two decimals.
    EXPECT_TRUE(oruChainLogged(capture, "Module test_gain consumes 11.03 % CPU at 44100 samplerate, stereo."));
}

// Under a decimal-comma locale the file still holds points, and what it holds is read whole.
TYPED_TEST(PerformanceTable, NumbersKeepTheirPointUnderADecimalCommaLocale)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // Switches the numeric locale for the life of this object, so writing and reading both happen
    // under it.
    oruCommaNumericLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be built (localedef, package locales)";
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    engine.setEditor(fakeEditor());
    g_calls = 0;
    oruBenchmarkClock previous = oruSetBenchmarkClock(&steppedClock);
    engine.benchmarkModules();
    oruSetBenchmarkClock(previous);
    {
        oruTextFile file(this->iniPath());
        ASSERT_TRUE(file.Open());
        EXPECT_EQ(file.getValue("test_gain mono", ""), "1.2500");
        EXPECT_EQ(file.getValue("test_gain stereo", ""), "2.5000");
        EXPECT_EQ(file.getValue("Mean CPU load", ""), "11.0250 %");
    }
    // Overwrites the benchmark's file with values that test the parser: a reader bound to the
    // locale would stop at the point and get 0 from 0.3750. The second value adds a plus sign, an
    // extra blank and an exponent, and must give 0.15.
    this->writeIni("[Processor]\r\ntest_gain mono = 0.3750\r\ntest_gain stereo =  +1.5e-1\r\n");
    oruChainTestEngine<T, n> reader;
    reader.postCtor(-1, -1);
    ASSERT_FALSE(reader.getModuleCosts().empty());
    EXPECT_DOUBLE_EQ(reader.getModuleCosts()[0].fMono, 0.375);
    // 0.15 has no exact binary form, so this one is compared with a tolerance, unlike 0.375 above.
    EXPECT_NEAR(reader.getModuleCosts()[0].fStereo, 0.15, 1e-7);
}

TYPED_TEST(PerformanceTable, BenchmarkWithoutEditorLeavesTheFileAlone)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // A known value put there in advance: since no editor is set, the benchmark must return
    // without touching it.
    this->writeIni("[Processor]\r\ntest_gain mono = 7.0000\r\n");
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    engine.benchmarkModules();
    oruTextFile file(this->iniPath());
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(file.getValue("test_gain mono", ""), "7.0000");
}

TYPED_TEST(PerformanceTable, ValuesAreReadAsLeadingNumbersAndZeroesFilledFromTheOther)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // A zero is filled from the other mode, mono as half of stereo (0.8 gives 0.4) and stereo as
    // twice mono (0.5 gives 1.0). Text after a number is dropped, so 1.25abc is 1.25. Text without
    // a number gives -1, unknown, and is not filled. Section headings do not limit the search: the
    // keys under [Other] are found.
    this->writeIni("[Processor]\r\n"
                   "test_gain mono = 0.0000\r\ntest_gain stereo = 0.8000\r\n"
                   "test_pass mono = 1.25abc\r\ntest_pass stereo = letters\r\n"
                   "[Other]\r\nutl_splitter_merge mono = 0.5000\r\nutl_splitter_merge stereo = 0.0000\r\n");
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    const std::vector<orucModulePerformance>& costs = engine.getModuleCosts();
    ASSERT_EQ(costs.size(), 3u);
    const struct {
        double mono, stereo;
    } expected[] = {{0.4, 0.8}, {1.25, -1.0}, {0.5, 1.0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(costs[i].fMono, expected[i].mono, 1e-6) << costs[i].sName;
        EXPECT_NEAR(costs[i].fStereo, expected[i].stereo, 1e-6) << costs[i].sName;
    }
    double cost = 0.0;
    // The flag picks the mode, true for mono. An unknown cost, stored as -1, is reported as not
    // found and so never reaches the caller as a number.
    EXPECT_TRUE(engine.findModuleCost("test_pass", true, &cost));
    EXPECT_DOUBLE_EQ(cost, 1.25);
    EXPECT_FALSE(engine.findModuleCost("test_pass", false, &cost));  // unknown stereo cost
    EXPECT_FALSE(engine.findModuleCost("no_such_module", true, &cost));
}

TYPED_TEST(PerformanceTable, MissingTypesAreUnknownAndAMissingFileLogsNothing)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    {
        // First case, no performance.ini at all: the table stays empty, instead of holding three
        // unknown entries, and no cost is logged.
        oruChainTestEngine<T, n> engine;
        oruLogCapture capture;
        engine.postCtor(-1, -1);
        EXPECT_TRUE(engine.getModuleCosts().empty());
        for (const std::string& m : oruChainMessages(capture)) EXPECT_EQ(m.find("CPU at 44100"), std::string::npos) << m;
    }
    this->writeIni("[Processor]\r\ntest_gain mono = 1.5000\r\n");
    oruChainTestEngine<T, n> engine;
    oruLogCapture capture;
    engine.postCtor(-1, -1);
    ASSERT_EQ(engine.getModuleCosts().size(), 3u);
    EXPECT_DOUBLE_EQ(engine.getModuleCosts()[0].fMono, 1.5);
    // A missing key differs from a zero: it stays at -1 and is not worked out from the mono cost
    // of 1.5.
    EXPECT_DOUBLE_EQ(engine.getModuleCosts()[0].fStereo, -1.0);
    // The -1 marker passes through the same formula as a real cost: 100 x -1 x 44100 / 1000000 =
    // -4.41.
    EXPECT_TRUE(oruChainLogged(capture, "Module test_pass consumes -4.41 % CPU at 44100 samplerate, stereo."));
}

TEST(CpuInfo, FirstProcessorsNameAndIdentifier)
{
    // Two processors are listed and the first one's name must win over the later "Other". The keys
    // "model" and "model name" have to be told apart, since the first gives the 85 in the
    // identifier and the second the name.
    const oruCpuInfo info = oruParseCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
                                            "model\t\t: 85\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
                                            "stepping\t: 7\n\nprocessor\t: 1\nmodel name\t: Other\n");
    EXPECT_TRUE(info.bNameRead);
    EXPECT_EQ(info.strName, "Intel(R) Xeon(R) CPU @ 2.20GHz");
    EXPECT_EQ(info.strIdentifier, "GenuineIntel Family 6 Model 85 Stepping 7");
}

TEST(CpuInfo, ReadsTheMachinesCpuinfo)
{
    // /proc/cpuinfo reports a length of 0: its text must still be read whole.
    std::ifstream in("/proc/cpuinfo");
    if (!in) GTEST_SKIP() << "no /proc/cpuinfo";
    // Reads up to the end of the stream and asks for no length, which gives an independent text to
    // compare oruReadCpuInfo against.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    const oruCpuInfo expected = oruParseCpuInfo(wxString::FromUTF8(text.data(), text.size()));
    const oruCpuInfo read = oruReadCpuInfo();
    EXPECT_EQ(read.bNameRead, expected.bNameRead);
    EXPECT_EQ(read.strName, expected.strName);
    EXPECT_EQ(read.strIdentifier, expected.strIdentifier);
    // Some architectures list no "model name", so a name is demanded only where the text has one.
    if (text.find("model name") != std::string::npos) {
        EXPECT_TRUE(read.bNameRead);
    }
}

TEST(CpuInfo, MissingOrOverlongFieldsStayUnread)
{
    // The length limit for a name lies between the two long cases: 250 characters are accepted,
    // while 251 leave the name unread instead of cut short. A vendor without family, model and
    // stepping makes no identifier, and a line without a colon is skipped.
    const struct {
        std::string text;
        bool nameRead;
        bool hasIdentifier;
    } cases[] = {
        {"", false, false},
        {"processor : 0\nvendor_id : AuthenticAMD\n", false, false},
        {"model name : " + std::string(251, 'x') + "\n", false, false},
        {"model name : " + std::string(250, 'x') + "\n", true, false},
        {"no colon here\nmodel name :   Spaced  \n", true, false},
    };
    for (const auto& c : cases) {
        const oruCpuInfo info = oruParseCpuInfo(wxString(c.text));
        EXPECT_EQ(info.bNameRead, c.nameRead) << c.text.substr(0, 40);
        EXPECT_EQ(!info.strIdentifier.empty(), c.hasIdentifier) << c.text.substr(0, 40);
        if (!info.bNameRead) {
            EXPECT_TRUE(info.strName.empty());
        }
    }
    // Blanks on both sides of the value are trimmed.
    EXPECT_EQ(oruParseCpuInfo("model name :   Spaced  \n").strName, "Spaced");
}

}  // namespace

namespace {

TYPED_TEST(PerformanceTable, BenchmarkWithoutAWritableFileStillMeasuresAndSaysSo)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    engine.setEditor(fakeEditor());
    // Moved after postCtor to a folder that does not exist, so opening performance.ini fails
    // during the benchmark.
    oruSetDataRoot(wxString(this->root()) + "/no such folder");
    g_calls = 0;
    oruBenchmarkClock previous = oruSetBenchmarkClock(&steppedClock);
    oruLogCapture capture;
    engine.benchmarkModules();
    oruSetBenchmarkClock(previous);
    EXPECT_EQ(g_calls.load(), 3 * 4);
    int told = 0;
    for (const std::string& m : oruChainMessagesAt(capture, ORU_LOG_ERROR))
        if (m == "Could not open or create performance file") ++told;
    // The failure is reported once per module, not once per run, and does not stop the measuring:
    // all 12 clock reads took place.
    EXPECT_EQ(told, 3);
    EXPECT_TRUE(oruChainLogged(capture, "Module test_pass consumes 2.5000 uS per sample (2 channels). Tested on 102400 samples."));
    EXPECT_FALSE(wxFileExists(wxString(this->root()) + "/no such folder/performance.ini"));
}

}  // namespace

namespace {

// Whether another thread can take the chain lock now (the lock is re-entrant, so the calling
// thread cannot tell).
bool chainLockFree(oruChainLock* lock)
{
    bool free = false;
    // The same thread that enters the lock leaves it again, so the probe never keeps it. `free`
    // may be read after join, which also orders the access between the two threads.
    std::thread probe([&] {
        free = lock->TryEnter();
        if (free) lock->Leave();
    });
    probe.join();
    return free;
}

TYPED_TEST(PerformanceTable, EachModuleIsDocumentedAloneInTheChainWithTheChainLockFree)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    engine.setEditor(fakeEditor());
    oruFakeEditorServices services;
    std::vector<std::string> chainAtRequest;
    std::vector<bool> lockFree;
    // Called in the middle of the benchmark for each module, so it sees the chain and the lock as
    // they are at that moment.
    services.onDocument = [&](const oruFakeEditorServices::DocumentRequest& request) {
        lockFree.push_back(chainLockFree(engine.getChainLock()));
        // In a lambda this ASSERT leaves just the callback, which must therefore return void. The
        // benchmark goes on, and the missing name then fails the comparison of chainAtRequest.
        ASSERT_EQ(engine.getModuleCount(), 1);
        EXPECT_EQ(engine.findModuleIndex(request.module), 0);
        chainAtRequest.push_back(engine.chainNames()[0]);
    };
    engine.benchmarkModules();
    ASSERT_EQ(services.documented.size(), 3u);
    // Modules come in registry order, each one alone in the chain when its request is made.
    EXPECT_EQ(chainAtRequest, (std::vector<std::string>{"test_gain", "test_pass", "utl_splitter_merge"}));
    EXPECT_EQ(lockFree, (std::vector<bool>{true, true, true}));
    // The registry entry's category, and the editor the engine holds.
    EXPECT_EQ(services.documented[0].category, 5);
    EXPECT_EQ(services.documented[1].category, 6);
    EXPECT_EQ(services.documented[0].editor, fakeEditor());
    EXPECT_EQ(engine.getModuleCount(), 0);
}

TYPED_TEST(PerformanceTable, AModuleThatLeftTheChainWhileDocumentedIsNotMeasured)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    engine.setEditor(fakeEditor());
    oruFakeEditorServices services;
    // While test_pass is documented, a program load empties the chain.
    services.onDocument = [&](const oruFakeEditorServices::DocumentRequest&) {
        // Simulates the loss of the module from inside the callback. The benchmark must check that
        // the module is still in the chain afterwards and not go on using its pointer, since the
        // deletion has freed it.
        if (engine.chainNames()[0] == "test_pass") engine.deleteCurrentModules();
    };
    g_calls = 0;
    oruBenchmarkClock previous = oruSetBenchmarkClock(&steppedClock);
    oruLogCapture capture;
    engine.benchmarkModules();
    oruSetBenchmarkClock(previous);
    // The skipped module must not read the clock at all: two modules x 4 reads make 8. This also
    // keeps the pairs aligned, so utl_splitter_merge begins at call 4 and still gets 1.2500 for
    // mono.
    EXPECT_EQ(g_calls.load(), 2 * 4);
    EXPECT_TRUE(oruChainLogged(capture, "Module test_pass left the chain before it was measured"));
    oruTextFile file(this->iniPath());
    ASSERT_TRUE(file.Open());
    // "none" is the default handed in, so getting it back shows that no entry was written for the
    // skipped module.
    EXPECT_EQ(file.getValue("test_pass mono", "none"), "none");
    EXPECT_EQ(file.getValue("utl_splitter_merge mono", ""), "1.2500");
}

}  // namespace
