// The main of a test program that holds several units (see oruTestUnits.h).
#include <gtest/gtest.h>

#include "oruTestUnits.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const int refused = oruTestUnits::select(argc, argv)) return refused;
    return RUN_ALL_TESTS();
}
