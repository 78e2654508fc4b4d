// libFuzzer target: power_01 on an arbitrary preset block (see power01BlockHarness.h).
#include "power01BlockHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    power01FuzzOne(data, size);
    return 0;
}
