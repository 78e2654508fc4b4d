// libFuzzer target: importing a program file into a user bank (see programImportHarness.h).
#include "programImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    programImportFuzzOne(data, size);
    return 0;
}
