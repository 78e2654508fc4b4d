// The stock parameter catalogue and the automatable list of an engine.
#include <gtest/gtest.h>

#include <set>

#include "TarnixNative_lumr.h"
#include "oruChunkTestSupport.h"

// Checks the parameter catalogue an engine fills while it is built. Each parameter has two
// numbers, its id in the table and, if a host can automate it, its position in a separate list;
// the tests fix both and how they map to each other. The typed tests run once for each entry of
// Precisions, which supplies the sample type and channel setup of the engine under test. The last
// test goes through the factory instead and sees the engine only by its interface.
template <typename P>
class orucStockParameterTest : public SandboxTest {
protected:
    using Engine = ChunkEngine<typename P::Sample, P::n>;
};
TYPED_TEST_SUITE(orucStockParameterTest, Precisions);

TYPED_TEST(orucStockParameterTest, AutomatableListAndIndices)
{
    typename TestFixture::Engine engine;
    // Position in this array is the automation index, the value is the parameter id. The order is
    // not sorted by id: id 0 comes at index 8 and id 28 at index 18.
    const int ids[33] = {234, 235, 236, 237, 238, 239, 240, 241, 0,   106, 107, 108, 244, 245, 246, 247, 4,
                         23,  28,  166, 167, 180, 181, 182, 183, 198, 162, 24,  242, 243, 248, 249, 250};
    // Short names are not unique, so they cannot identify a parameter: "Drive" stands at index 17
    // (id 23) and at index 32 (id 250).
    const char* shortNames[33] = {"Ped Gain", "Ped Gai2", "Ped Out", "Ped Bass", "Ped Mid", "Ped Treb", "Ped Tone",
                                  "Ped Mix",  "Pre Gain", "Pre 1",   "Pre 2",    "Pre 3",   "AmpBass",  "AmpMid",
                                  "AmpTreb",  "AmpPres",  "CleanDrt", "Drive",   "Out Vol",  "TremDpt", "TremSpd",
                                  "Type A",   "Type B",   "Type C",  "Type D",   "Type E",  "RevrbMix", "RevrbLen",
                                  "Wah Pos",  "Wah Mix",  "Amp Out", "Pre Out",  "Drive"};
    ASSERT_EQ(engine.getNumAutomatableParameters(), 33);
    for (int i = 0; i < 33; ++i) {
        const orucStockParameter* record = engine.getAutomatableParameter(i);
        ASSERT_NE(record, nullptr) << i;
        // Compares addresses, not contents: the list must hand out the engine's own table record,
        // so that a value written by index is also seen by id.
        EXPECT_EQ(record, &engine.record(ids[i])) << i;
        EXPECT_EQ(record->iAutomationIndex, i);
        EXPECT_STREQ(record->pShortName, shortNames[i]);
        // Until the host sets it the cache holds the minimum.
        EXPECT_EQ(record->fCachedValue, record->fMin) << i;
    }
    // One step past either end gives null, unlike record(), which answers a bad id with the empty
    // record.
    EXPECT_EQ(engine.getAutomatableParameter(-1), nullptr);
    EXPECT_EQ(engine.getAutomatableParameter(33), nullptr);
    EXPECT_EQ(engine.record(28).fCachedValue, -32.0f);
    EXPECT_EQ(engine.record(0).fCachedValue, 0.0f);
}

TYPED_TEST(orucStockParameterTest, RecordsOfTheTable)
{
    typename TestFixture::Engine engine;
    struct Row {
        int id;
        const char* longName;
        const char* shortName;
        float min, max;
        int type;
        int automation;
    };
    // Long names repeat too: ids 28 and 113 are both "Output level" with different ranges. Id 262
    // shows that a short name alone does not make a parameter automatable, as its index is -1.
    const Row rows[] = {
        {0, "Preamp Gain", "Pre Gain", 0, 10, 2, 8},
        {4, "Clean", "CleanDrt", 0, 1, 4, 16},
        {14, "Type (1st)", nullptr, 0, 10, 1, -1},
        {11, "Frequency (1st)", nullptr, 10, 22000, 2, -1},
        {28, "Output level", "Out Vol", -32, 32, 2, 18},
        {72, "Echo amount", nullptr, -24, 0, 2, -1},
        {113, "Output level", nullptr, -16, 16, 2, -1},
        {114, "Enable or disable module", nullptr, 0, 1, 4, -1},
        {141, "Dry/wet mix", nullptr, 0, 100, 2, -1},
        {190, "Delay", nullptr, 1, 1000, 2, -1},
        {202, "Input level", nullptr, -32, 32, 2, -1},
        {233, "Feedback", nullptr, -1, 1, 2, -1},
        {250, "Power amp drive 2", "Drive", 0, 10, 2, 32},
        {262, "Attack speed (ms)", "Attack", 1, 500, 2, -1},
    };
    for (const Row& r : rows) {
        const orucStockParameter& p = engine.record(r.id);
        EXPECT_STREQ(p.pLongName, r.longName) << r.id;
        if (r.shortName) { EXPECT_STREQ(p.pShortName, r.shortName) << r.id; }
        else EXPECT_EQ(p.pShortName, nullptr) << r.id;
        EXPECT_EQ(p.fMin, r.min) << r.id;
        EXPECT_EQ(p.fMax, r.max) << r.id;
        EXPECT_EQ(p.iType, r.type) << r.id;
        EXPECT_EQ(p.iAutomationIndex, r.automation) << r.id;
    }
}

TYPED_TEST(orucStockParameterTest, InvariantsAndEmptyRecords)
{
    typename TestFixture::Engine engine;
    int defined = 0;
    for (int id = 0; id < ORUC_STOCK_PARAMETER_COUNT; ++id) {
        const orucStockParameter& p = engine.record(id);
        // A null long name marks an undefined id. Its cache holds -2000000 and not its minimum of
        // -1, so the rule that the cache starts at the minimum does not extend to empty records.
        if (!p.pLongName) {
            EXPECT_EQ(p.pShortName, nullptr) << id;
            EXPECT_EQ(p.fMin, -1.0f) << id;
            EXPECT_EQ(p.fMax, -1.0f) << id;
            EXPECT_EQ(p.iType, 2) << id;
            EXPECT_EQ(p.iAutomationIndex, -1) << id;
            EXPECT_EQ(p.fCachedValue, -2000000.0f) << id;
            continue;
        }
        ++defined;
        // 262 is the highest defined id, so adding a parameter above it means raising this bound
        // as well as the count below.
        EXPECT_LE(id, 262);
        EXPECT_LT(p.fMin, p.fMax) << id;
        EXPECT_TRUE(p.iType == 1 || p.iType == 2 || p.iType == 4) << id;
        if (p.pShortName) {
            EXPECT_LE(std::strlen(p.pShortName), 8u) << id;
        }
    }
    EXPECT_EQ(defined, 157);
    // Undefined ids and ids outside the table read as the empty record.
    for (int id : {5, 60, 185, 300, 511, 512, -1, 100000}) {
        const orucStockParameter& p = engine.record(id);
        EXPECT_EQ(p.pLongName, nullptr) << id;
        EXPECT_EQ(p.iAutomationIndex, -1) << id;
    }
}

TYPED_TEST(orucStockParameterTest, MakingAutomatableIsLogged)
{
    // The catalogue is filled while the engine is built.
    oruLogCapture log;
    typename TestFixture::Engine engine;
    std::vector<std::string> lines;
    // rfind with position 0 tests only the start of the string, so this keeps messages with that
    // prefix and drops other verbose ones.
    for (const std::string& m : rowsAt(log, ORU_LOG_VERBOSE))
        if (m.rfind("Making internal parameter", 0) == 0) lines.push_back(m);
    // Asserted, because front(), lines[8] and back() below need the entries to exist.
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines.front(), "Making internal parameter 234 (Ped Gain) automatable. Automatable parameter is 0");
    EXPECT_EQ(lines[8], "Making internal parameter 0 (Pre Gain) automatable. Automatable parameter is 8");
    EXPECT_EQ(lines.back(), "Making internal parameter 250 (Drive) automatable. Automatable parameter is 32");
    // A second fill changes nothing.
    log.clear();
    engine.fillCatalogue();
    EXPECT_EQ(engine.automatableCount(), 33);
    EXPECT_TRUE(rowsAt(log, ORU_LOG_VERBOSE).empty());
}

TYPED_TEST(orucStockParameterTest, EnginesKeepTheirOwnCaches)
{
    typename TestFixture::Engine one;
    ChunkEngine<float, 0> single;
    ChunkEngine<double, 1> twice;
    for (int id = 0; id < ORUC_STOCK_PARAMETER_COUNT; ++id) {
        // Compares the pointers, so both engine types must refer to the same string storage, not
        // just equal text.
        EXPECT_EQ(single.record(id).pLongName, twice.record(id).pLongName);
        EXPECT_EQ(single.record(id).fMax, twice.record(id).fMax);
        EXPECT_EQ(single.record(id).iAutomationIndex, twice.record(id).iAutomationIndex);
    }
    // Index 18 is id 28, with range -32 to 32. The cache is expected to keep 0.25 as passed, not
    // the -16 that scaling into the range would give.
    one.setHostAutomationFloat_0_1(18, 0.25f);
    // Built after the write on purpose: a cache shared between engines would fail one of the two
    // checks below, whether or not construction resets it.
    typename TestFixture::Engine other;
    EXPECT_EQ(one.record(28).fCachedValue, 0.25f);
    EXPECT_EQ(other.record(28).fCachedValue, -32.0f);
}

// The product's engines carry the same catalogue from their construction on.
TEST_F(SandboxTest, ProductEnginesAreBuiltWithTheCatalogue)
{
    // Declared outside the loop so that it outlives both engines that receive its address.
    RecordingHost host;
    for (bool precise : {false, true}) {
        II_miscNativeAccess* engine = oruCreateEditionEngine(precise, &host);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->getNumAutomatableParameters(), 33) << precise;
        const orucStockParameter* drive = engine->getAutomatableParameter(17);
        ASSERT_NE(drive, nullptr);
        EXPECT_STREQ(drive->pLongName, "Power amp drive");
        EXPECT_EQ(drive->fMax, 10.0f);
        delete engine;
    }
}
