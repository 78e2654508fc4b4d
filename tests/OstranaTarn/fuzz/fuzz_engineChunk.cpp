// libFuzzer target: the product engine's program and bank chunk load (see engineChunkHarness.h).
#include "engineChunkHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    engineChunkFuzzOne(data, size);
    return 0;
}
