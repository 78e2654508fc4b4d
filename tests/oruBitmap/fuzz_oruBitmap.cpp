// libFuzzer target: every bitmap member with sizes, offsets and opacities from the input,
// against per-pixel references (see oruBitmapFuzzHarness.h). Built and run by
// fuzz_oruBitmap.sh under ASan and UBSan, and as a target of the clang fuzz tree.
#include "oruBitmapFuzzHarness.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string mismatch = oruBitmapFuzzOne(data, size);
    if (!mismatch.empty()) {
        std::fprintf(stderr, "bitmap fuzz: %s\n", mismatch.c_str());
        std::abort();
    }
    return 0;
}
