// libFuzzer target for the preferences reader: whatever the bytes, the reader must not crash
// or read past the data, must keep only well-formed records, and save -> load must be a fixed
// point (what was loaded encodes to bytes that load back to the same entries).
#include "oruPrefFormat.h"

#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace oruPrefLayout;
    std::vector<oruPrefRecord> records;
    if (oruPrefParse(data, size, records) == oruPrefParseResult::BadHeader) {
        require(records.empty());
        return 0;
    }
    size_t total = kHeaderBytes;
    for (const oruPrefRecord& r : records) {
        require(r.size() == kIntRecordBytes || r.size() == kStringRecordBytes);
        require(oruPrefGetInt32(r.data()) == int32_t(r.size()));
        require(oruPrefGetInt32(r.data() + kClassOffset) != kClassNotSaved);
        require(oruPrefGetInt32(r.data() + kTypeOffset) != kTypeString || r.size() == kStringRecordBytes);
        total += r.size();
    }
    require(total <= size);

    const std::vector<uint8_t> saved = oruPrefEncode(records);
    require(saved.size() == total);
    std::vector<oruPrefRecord> again;
    require(oruPrefParse(saved.data(), saved.size(), again) == oruPrefParseResult::Ok);
    require(again == records);
    require(oruPrefEncode(again) == saved);
    return 0;
}
