// libFuzzer target: the stomp boxes on an arbitrary preset block (see stompBlockHarness.h).
#include "stompBlockHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stompFuzzOne(data, size);
    return 0;
}
