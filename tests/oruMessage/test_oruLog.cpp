#include <gtest/gtest.h>

#include "oruLog.h"

TEST(oruLog, ScopeTraceWithLoggingOffIsHarmless)
{
    ORU_SCOPE("test scope");
    EXPECT_FALSE(oruLogIsActive());
}
