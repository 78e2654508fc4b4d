// Every module type's parameter table against the product's catalogue (each row's id is a named
// stock id with the catalogue's long name, float type and range) and against the module's preset
// block (each row's field lies inside the block, no two rows share one, and a value set through
// the row lands in its field, travels in the block to a fresh module and reads back there).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TarnixNative_lumr.h"
#include "oruModuleRegistry.h"
#include "oruPrecision.h"
#include "oruStockIds.h"
#include "oruTestEngine.h"
#include "orucParameterTable.h"
#include "orucStockParameter.h"

namespace {

std::vector<MODULE_CORE_INFO> stockModules()
{
    std::vector<MODULE_CORE_INFO> cores;
    oruRegisterEditionModules(cores);
    return cores;
}

const orucStockParameterDefinition* catalogueRow(int id)
{
    int count = 0;
    const orucStockParameterDefinition* rows = oruEditionStockParameters(&count);
    for (int i = 0; i < count; ++i)
        if (rows[i].iId == id) return &rows[i];
    return nullptr;
}

const char* stockName(oruStockId id)
{
    for (const oruStockIdName& name : kOruStockIdNames)
        if (name.id == id) return name.longName;
    return nullptr;
}

template <typename P>
class ParameterTableTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Core = orucModuleCore<T, n>;

    std::unique_ptr<Core> create(const MODULE_CORE_INFO& info)
    {
        Core* module = nullptr;
        if constexpr (n == 0)
            module = info.pCreateFloat(&engine);
        else
            module = info.pCreateDouble(&engine);
        std::unique_ptr<Core> owned(module);
        if (owned) {
            owned->resetChannelMode();
            owned->prepare();
        }
        return owned;
    }

    void SetUp() override
    {
        engine.setStreamRate(44100.0f);
        engine.setMaxBlockSize(512);
    }
    void TearDown() override
    {
        for (auto& module : modules)
            if (module) module->unprepare();
    }

    oruTestEngine<T, n> engine;
    std::vector<std::unique_ptr<Core>> modules;
};
TYPED_TEST_SUITE(ParameterTableTest, oruPrecisions);

TYPED_TEST(ParameterTableTest, EveryTableAgreesWithTheCatalogueAndThePresetBlock)
{
    std::set<std::string> tabled;
    for (const MODULE_CORE_INFO& info : stockModules()) {
        const std::string type = info.sName.ToStdString();
        SCOPED_TRACE(type);
        auto module = this->create(info);
        ASSERT_NE(module, nullptr);
        const auto* access = dynamic_cast<const orucParameterTableAccess*>(module.get());
        if (!access || access->parameterTable().empty()) continue;  // still on hand-written hooks
        tabled.insert(type);
        const std::span<const orucParameterRow> table = access->parameterTable();
        const size_t blockSize = access->parameterBlockSize();
        ASSERT_EQ(int(blockSize), module->getPresetDataSize());

        std::set<int> ids;
        std::set<uint32_t> offsets;
        for (const orucParameterRow& row : table) {
            const int id = oruCode(row.id);
            SCOPED_TRACE("id " + std::to_string(id));
            EXPECT_TRUE(ids.insert(id).second) << "two rows for one id";
            EXPECT_TRUE(offsets.insert(row.offset).second) << "two rows write one field";
            EXPECT_EQ(row.offset % 4, 0u);
            EXPECT_LE(size_t(row.offset) + sizeof(oruParamFloat), blockSize);
            const orucStockParameterDefinition* cat = catalogueRow(id);
            ASSERT_NE(cat, nullptr) << "not in the catalogue";
            ASSERT_NE(stockName(row.id), nullptr) << "not a named stock id";
            EXPECT_STREQ(cat->pLongName, stockName(row.id));
            EXPECT_EQ(cat->iType, ORUC_PARAM_TYPE_FLOAT);
            EXPECT_EQ(cat->fMin, row.min);
            EXPECT_EQ(cat->fMax, row.max);
        }

        // Each row in turn, at a value of its own inside the range: set through the module,
        // found in the row's field of the block copy, read back from a fresh module fed the copy.
        int k = 0;
        for (const orucParameterRow& row : table) {
            const int id = oruCode(row.id);
            SCOPED_TRACE("id " + std::to_string(id));
            const float value = row.min + (row.max - row.min) * (0.2f + 0.07f * float(k++));
            ASSERT_TRUE(module->setParameterFloat(id, value));
            float read = -1.0f;
            ASSERT_TRUE(module->getParameterFloat(id, &read));
            EXPECT_EQ(read, value);

            std::unique_ptr<unsigned char[]> copy(module->copyPresetData());
            float stored = 0.0f;
            std::memcpy(&stored, copy.get() + row.offset, sizeof stored);
            EXPECT_EQ(stored, value);

            auto fresh = this->create(info);
            ASSERT_NE(fresh, nullptr);
            fresh->setPresetData(copy.get(), int(blockSize));
            float again = -1.0f;
            ASSERT_TRUE(fresh->getParameterFloat(id, &again));
            EXPECT_EQ(again, value);
            std::unique_ptr<unsigned char[]> copyAgain(fresh->copyPresetData());
            EXPECT_EQ(std::memcmp(copy.get(), copyAgain.get(), blockSize), 0) << "the block does not round-trip";
            fresh->unprepare();
        }
    }
    // The types whose parameters are stated in a table; the others keep hand-written hooks.
    for (const char* type : {"utl_levels", "chorus", "reverb_2"})
        EXPECT_TRUE(tabled.count(type)) << type << " has no parameter table";
}

}  // namespace
