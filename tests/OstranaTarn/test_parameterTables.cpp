// Every module type's parameter table against the product's catalogue (each row's id is a named
// stock id with the catalogue's long name, float type and range) and against the module's preset
// block (each row's field lies inside the block, no two rows share one, and a value set through
// the row lands in its field, travels in the block to a fresh module and reads back there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

// The road's row kinds over a block of one field per kind (no module needed): what a set stores,
// what a read gives, and what a per-mode row does with a mode outside its array.
struct KindsBlock {
    oruParamFloat plain;
    oruParamFloat scaled;      // stored x 100
    oruParamInt whole;         // held to 0..3
    oruParamBool onOff;        // 2006 / 0
    oruParamInt inverted;      // on = 0, off = 1
    oruParamInt mode;          // picks perMode's entry
    oruParamFloat perMode[3];
};
enum KindsRecompute : int { kPlain, kScaled, kWhole, kOnOff, kInverted, kPerMode };
constexpr orucParameterRow kKindsTable[] = {
    ORUC_FLOAT_ROW(KindsBlock, plain, oruStockId::Delay, 0.0f, 100.0f, kPlain, false),
    ORUC_FLOAT_ROW(KindsBlock, plain, oruStockId{7001}, 0.0f, 100.0f, kPlain, false),  // an alias
    ORUC_SCALED_ROW(KindsBlock, scaled, oruStockId::Compression, 0.0f, 10.0f, 100.0f, kScaled, false),
    ORUC_INT_ROW(KindsBlock, whole, oruStockId::Type1, 0.0f, 3.0f, kWhole),
    ORUC_SWITCH_ROW(KindsBlock, onOff, oruStockId::EnableOrDisableFeature1, kOruSwitchOn, 0, kOnOff),
    ORUC_SWITCH_ROW(KindsBlock, inverted, oruStockId{7002}, 0, 1, kInverted),
    ORUC_INT_ROW(KindsBlock, mode, oruStockId{7003}, 0.0f, 5.0f, kWhole),
    ORUC_PER_MODE_ROW(KindsBlock, perMode, mode, 3, oruStockId::Amount, 0.0f, 10.0f, kPerMode, true),
};

float readFloat(const KindsBlock& block, int id)
{
    float f = -1.0f;
    EXPECT_NE(orucGetTableParameter(kKindsTable, block, id, &f, nullptr, nullptr), nullptr) << id;
    return f;
}

TEST(ParameterTableRowKinds, EachKindStoresAndReadsItsOwnWay)
{
    KindsBlock block{};
    const std::span<const orucParameterRow> table = kKindsTable;

    // Plain float: the bits as given, read cleaned; its alias writes and reads the same field.
    orucTableSet set = orucSetTableParameter(table, block, 140, 37.5f, 0, false);
    ASSERT_NE(set.row, nullptr);
    EXPECT_TRUE(set.written);
    EXPECT_EQ(set.row->recompute, kPlain);
    EXPECT_EQ(block.plain.raw(), 37.5f);
    EXPECT_EQ(readFloat(block, 7001), 37.5f);
    orucSetTableParameter(table, block, 7001, 12.0f, 0, false);
    EXPECT_EQ(readFloat(block, 140), 12.0f);
    orucSetTableParameter(table, block, 140, std::numeric_limits<float>::infinity(), 0, false);
    EXPECT_TRUE(std::isinf(block.plain.raw()));
    EXPECT_EQ(readFloat(block, 140), 0.5f);

    // Scaled: stores value x scale, reads it back divided; the recompute sees the stored units.
    for (const float v : {0.0f, 0.01f, 2.5f, 5.0f, 7.3f, 10.0f}) {
        SCOPED_TRACE(v);
        set = orucSetTableParameter(table, block, 110, v, 0, false);
        EXPECT_EQ(block.scaled.raw(), v * 100.0f);
        EXPECT_EQ(set.value, v * 100.0f);
        EXPECT_FLOAT_EQ(readFloat(block, 110), v);
    }
    EXPECT_EQ(readFloat(block, 110), 10.0f);

    // Whole number: the int argument, the float one when the int is 0; held to the range.
    struct IntCase {
        float f;
        int i;
        int32_t stored;
    };
    for (const IntCase& c : {IntCase{0.0f, 2, 2}, IntCase{2.0f, 0, 2}, IntCase{9.0f, 1, 1}, IntCase{0.0f, 7, 3},
                             IntCase{-4.0f, 0, 0}, IntCase{0.0f, -1, 0}, IntCase{1e30f, 0, 3},
                             IntCase{std::nanf(""), 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.f) + " / " + std::to_string(c.i));
        block.whole = 1;
        set = orucSetTableParameter(table, block, 14, c.f, c.i, false);
        EXPECT_EQ(block.whole.get(), c.stored);
        int i = -1;
        float f = -1.0f;
        orucGetTableParameter(table, block, 14, &f, &i, nullptr);
        EXPECT_EQ(i, c.stored);
        EXPECT_EQ(f, float(c.stored));
    }

    // Switches: only the bool argument counts; the row's words are stored; anything else reads off.
    orucSetTableParameter(table, block, 19, 1.0f, 1, true);
    EXPECT_EQ(block.onOff.raw(), kOruSwitchOn);
    orucSetTableParameter(table, block, 19, 1.0f, 1, false);
    EXPECT_EQ(block.onOff.raw(), 0);
    orucSetTableParameter(table, block, 7002, 0.0f, 0, true);
    EXPECT_EQ(block.inverted.get(), 0);
    bool on = false;
    float asFloat = -1.0f;
    orucGetTableParameter(table, block, 7002, &asFloat, nullptr, &on);
    EXPECT_TRUE(on);
    EXPECT_EQ(asFloat, 1.0f);
    orucSetTableParameter(table, block, 7002, 1.0f, 0, false);
    EXPECT_EQ(block.inverted.get(), 1);
    block.onOff.stored = 1;  // a stored word that is neither on nor off
    orucGetTableParameter(table, block, 19, &asFloat, nullptr, &on);
    EXPECT_FALSE(on);
    EXPECT_EQ(asFloat, 0.0f);

    // Per mode: the mode field picks the entry; a mode outside the array stores and recomputes
    // nothing and reads 0.
    for (int mode = 0; mode < 3; ++mode) {
        orucSetTableParameter(table, block, 7003, 0.0f, mode, false);
        set = orucSetTableParameter(table, block, 186, 1.0f + float(mode), 0, false);
        EXPECT_TRUE(set.written);
    }
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(block.perMode[mode].get(), 1.0f + float(mode));
        block.mode = mode;
        EXPECT_EQ(readFloat(block, 186), 1.0f + float(mode));
    }
    block.mode = 4;
    set = orucSetTableParameter(table, block, 186, 9.0f, 0, false);
    ASSERT_NE(set.row, nullptr);
    EXPECT_FALSE(set.written);
    EXPECT_EQ(readFloat(block, 186), 0.0f);
    for (int mode = 0; mode < 3; ++mode) EXPECT_EQ(block.perMode[mode].get(), 1.0f + float(mode));

    // An id outside the table: no row, nothing read or written.
    KindsBlock before = block;
    EXPECT_EQ(orucSetTableParameter(table, block, 999, 1.0f, 1, true).row, nullptr);
    float untouched = -7.0f;
    EXPECT_EQ(orucGetTableParameter(table, block, 999, &untouched, nullptr, nullptr), nullptr);
    EXPECT_EQ(untouched, -7.0f);
    EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0);
}

// The index of a table answers every id as the walk does: the first row of an id, none for an id
// the table lacks or one outside the index's range; a table it was not built from, and one too
// long for it, are walked.
TEST(ParameterRowIndex, FindsWhatTheWalkFinds)
{
    const auto agrees = [](std::span<const orucParameterRow> table, const orucParameterRowIndex& index) {
        for (int id = -3; id < orucParameterRowIndex::kIds + 8; ++id)
            EXPECT_EQ(index.find(table, id), orucFindParameterRow(table, id)) << id;
    };
    const std::span<const orucParameterRow> kinds = kKindsTable;
    orucParameterRowIndex index;
    EXPECT_FALSE(index.answersFor(kinds));
    agrees(kinds, index);  // the first look-up builds it
    EXPECT_TRUE(index.answersFor(kinds));
    agrees(kinds, index);
    agrees(kinds.first(3), index);  // another table: walked
    EXPECT_FALSE(index.answersFor(kinds.first(3)));

    // Two rows of one id (a module's alias by mistake): the first answers, as the walk's does.
    orucParameterRow twice[3] = {kKindsTable[0], kKindsTable[2], kKindsTable[0]};
    twice[2].offset = 4;
    orucParameterRowIndex twiceIndex;
    agrees(twice, twiceIndex);
    EXPECT_EQ(twiceIndex.find(twice, 140), &twice[0]);

    std::vector<orucParameterRow> longTable(300, kKindsTable[0]);
    for (size_t r = 0; r < longTable.size(); ++r) longTable[r].id = oruStockId{int32_t(r + 100)};
    orucParameterRowIndex longIndex;
    agrees(longTable, longIndex);
    EXPECT_FALSE(longIndex.answersFor(longTable));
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

// Byte offset of a row's field in `block` (per mode: the entry of the stored mode).
size_t fieldOffsetIn(const unsigned char* block, const orucParameterRow& row)
{
    if (row.modes <= 0) return row.offset;
    int32_t mode = 0;
    std::memcpy(&mode, block + row.modeOffset, sizeof mode);
    return row.offset + 4 * size_t(std::clamp(mode, 0, row.modes - 1));
}

bool sameField(const orucParameterRow& a, const orucParameterRow& b)
{
    return a.offset == b.offset && a.modes == b.modes && a.modeOffset == b.modeOffset;
}

int catalogueType(orucRowKind kind)
{
    switch (kind) {
    case orucRowKind::Int: return oruCode(oruParamType::Integer);
    case orucRowKind::Switch: return oruCode(oruParamType::Switch);
    case orucRowKind::Float: break;
    }
    return oruCode(oruParamType::Float);
}

TYPED_TEST(ParameterTableTest, EveryTableAgreesWithTheCatalogueAndThePresetBlock)
{
    using Core = typename TestFixture::Core;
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
        orucParameterRowIndex index;
        for (int id = 0; id < orucParameterRowIndex::kIds; ++id)
            ASSERT_EQ(index.find(table, id), orucFindParameterRow(table, id)) << "row index, id " << id;
        ASSERT_TRUE(index.answersFor(table));
        const size_t blockSize = access->parameterBlockSize();
        ASSERT_EQ(int(blockSize), module->getPresetDataSize());

        std::set<int> ids;
        for (const orucParameterRow& row : table) {
            const int id = oruCode(row.id);
            SCOPED_TRACE("id " + std::to_string(id));
            EXPECT_TRUE(ids.insert(id).second) << "two rows for one id";
            // Two rows on one field are aliases: the same kind, scale, words and recompute.
            for (const orucParameterRow& other : table) {
                if (&other == &row) continue;
                const bool overlaps = row.offset < other.offset + 4 * size_t(std::max(other.modes, 1)) &&
                                      other.offset < row.offset + 4 * size_t(std::max(row.modes, 1));
                if (!overlaps) continue;
                EXPECT_TRUE(sameField(row, other)) << "rows overlap with id " << oruCode(other.id);
                EXPECT_TRUE(row.kind == other.kind && row.scale == other.scale && row.onWord == other.onWord &&
                            row.offWord == other.offWord && row.recompute == other.recompute)
                    << "an alias of id " << oruCode(other.id) << " that stores differently";
            }
            EXPECT_EQ(row.offset % 4, 0u);
            EXPECT_LE(size_t(row.offset) + 4 * size_t(std::max(row.modes, 1)), blockSize);
            if (row.modes > 0) {
                EXPECT_LE(size_t(row.modeOffset) + 4, blockSize);
            }
            EXPECT_GT(row.scale, 0.0f);
            EXPECT_LE(row.min, row.max);
            if (row.kind == orucRowKind::Switch) {
                EXPECT_NE(row.onWord, row.offWord);
            }
            const orucStockParameterDefinition* cat = catalogueRow(id);
            if (!cat) {
                // A module's own id (an alias or switch the catalogue does not list): no stock name.
                EXPECT_EQ(stockName(row.id), nullptr) << "a named stock id the catalogue lacks";
                continue;
            }
            ASSERT_NE(stockName(row.id), nullptr) << "not a named stock id";
            EXPECT_STREQ(cat->pLongName, stockName(row.id));
            EXPECT_EQ(cat->iType, catalogueType(row.kind));
            if (row.kind == orucRowKind::Int) {
                // A whole number holds to the values the module has, inside the catalogue's range.
                EXPECT_GE(row.min, cat->fMin);
                EXPECT_LE(row.max, cat->fMax);
            } else {
                EXPECT_EQ(cat->fMin, row.min);
                EXPECT_EQ(cat->fMax, row.max);
            }
        }

        // Each row in turn, at a value of its own inside the range: set through the module's
        // setter of its kind, found in the row's field of the block copy (scaled as the row
        // says), read back through every row on that field, and read back from a fresh module
        // fed the copy.
        int k = 0;
        for (const orucParameterRow& row : table) {
            const int id = oruCode(row.id);
            SCOPED_TRACE("id " + std::to_string(id));
            const float value = row.min + (row.max - row.min) * (0.2f + 0.07f * float(k++ % 11));
            const int whole = std::clamp(k % 4, int(row.min), int(row.max));
            const bool on = k % 2 == 0;
            // What a reader of the row's kind gets back: the float, the number or the switch.
            auto read = [&](Core& m, const orucParameterRow& r) {
                float f = -1.0f;
                int i = -1;
                bool b = !on;
                switch (r.kind) {
                case orucRowKind::Float: EXPECT_TRUE(m.getParameterFloat(oruCode(r.id), &f)); return double(f);
                case orucRowKind::Int: EXPECT_TRUE(m.getParameterInt(oruCode(r.id), &i)); return double(i);
                case orucRowKind::Switch: EXPECT_TRUE(m.getParameterBool(oruCode(r.id), &b)); return b ? 1.0 : 0.0;
                }
                return -1.0;
            };
            double expected = 0.0;
            int32_t word = 0;
            switch (row.kind) {
            case orucRowKind::Float: {
                ASSERT_TRUE(module->setParameterFloat(id, value));
                expected = value;
                const float stored = value * row.scale;
                std::memcpy(&word, &stored, sizeof word);
                break;
            }
            case orucRowKind::Int:
                ASSERT_TRUE(module->setParameterInt(id, whole));
                expected = whole;
                word = whole;
                break;
            case orucRowKind::Switch:
                ASSERT_TRUE(module->setParameterBool(id, !on));
                ASSERT_TRUE(module->setParameterBool(id, on));
                expected = on ? 1.0 : 0.0;
                word = on ? row.onWord : row.offWord;
                break;
            }
            if (row.scale == 1.0f)
                EXPECT_EQ(read(*module, row), expected);
            else
                EXPECT_NEAR(read(*module, row), expected, 1e-6 * std::fabs(expected));

            std::unique_ptr<unsigned char[]> copy(module->copyPresetData());
            int32_t stored = 0;
            std::memcpy(&stored, copy.get() + fieldOffsetIn(copy.get(), row), sizeof stored);
            EXPECT_EQ(stored, word) << "the value is not in the row's field";
            for (const orucParameterRow& alias : table)
                if (&alias != &row && sameField(alias, row)) {
                    SCOPED_TRACE("alias " + std::to_string(oruCode(alias.id)));
                    EXPECT_EQ(read(*module, alias), read(*module, row));
                }

            auto fresh = this->create(info);
            ASSERT_NE(fresh, nullptr);
            fresh->setPresetData(copy.get(), int(blockSize));
            EXPECT_EQ(read(*fresh, row), read(*module, row));
            std::unique_ptr<unsigned char[]> copyAgain(fresh->copyPresetData());
            EXPECT_EQ(std::memcmp(copy.get(), copyAgain.get(), blockSize), 0) << "the block does not round-trip";
            fresh->unprepare();
        }
    }
    // Every module type of the product states its parameters in a table.
    for (const MODULE_CORE_INFO& info : stockModules()) {
        const std::string type = info.sName.ToStdString();
        EXPECT_TRUE(tabled.count(type)) << type << " has no parameter table";
    }
}

}  // namespace
