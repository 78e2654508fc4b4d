// The named codes against the tables they name: every stock id name against the product's
// catalogue (same id, same long name, every catalogue row named once), and the chain roles'
// numbers, which modules answer as plain ints.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "TarnixNative_lumr.h"
#include "orucModuleCore.h"
#include "oruStockIds.h"

TEST(oruStockIds, EveryNameMatchesTheCatalogueAndEveryRowIsNamed)
{
    int count = 0;
    const orucStockParameterDefinition* rows = oruEditionStockParameters(&count);
    ASSERT_GT(count, 0);
    std::set<int32_t> named;
    for (const oruStockIdName& name : kOruStockIdNames) {
        const int32_t id = oruCode(name.id);
        EXPECT_TRUE(named.insert(id).second) << "id " << id << " named twice";
        const orucStockParameterDefinition* row = nullptr;
        for (int i = 0; i < count; ++i)
            if (rows[i].iId == id) row = &rows[i];
        ASSERT_NE(row, nullptr) << "id " << id << " is not in the catalogue";
        EXPECT_STREQ(row->pLongName, name.longName) << "id " << id;
    }
    EXPECT_EQ(named.size(), static_cast<size_t>(count));
}

TEST(oruStockIds, ChainRolesKeepTheCodesModulesAnswer)
{
    // getChainRole answers a plain int: modules and the chain walk meet on these numbers.
    EXPECT_EQ(oruCode(oruChainRole::Inline), 0);
    EXPECT_EQ(oruCode(oruChainRole::OpenA), 1);
    EXPECT_EQ(oruCode(oruChainRole::OpenB), 2);
    EXPECT_EQ(oruCode(oruChainRole::Merge), 3);
}
