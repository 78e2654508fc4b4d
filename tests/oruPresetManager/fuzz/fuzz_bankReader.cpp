// libFuzzer target for the bank-file readers: whatever the bytes, the readers must not
// crash, must not allocate beyond the data, and must agree with each other and with the
// encoder.
#include "oruBankFormat.h"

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
    oruBankHeader header;
    std::vector<oruProgramRecord> records;
    oruMemoryByteSource loadSource(data, size);
    const oruBankReadResult loaded = oruReadBank(loadSource, header, &records);
    if (loaded == oruBankReadResult::BadHeader) {
        require(records.empty());
        require(size < ORU_BANK_HEADER_SIZE || header.iVersion != ORU_BANK_FILE_VERSION);
        return 0;
    }
    require(records.size() <= static_cast<size_t>(ORU_BANK_MAX_PROGRAMS));
    size_t total = ORU_BANK_HEADER_SIZE;
    for (const oruProgramRecord& r : records) {
        require(r.head.iLength >= 0 && static_cast<size_t>(r.head.iLength) == r.chunk.size());
        total += ORU_PROGRAM_HEADER_SIZE + r.chunk.size();
    }
    require(total <= size);

    // What was loaded encodes back to exactly the bytes it came from.
    const std::vector<uint8_t> encoded = oruEncodeBank(header, records);
    require(encoded.size() == total && std::memcmp(encoded.data(), data, total) == 0);

    // The cache scan lists at least the loaded records, in the same order.
    oruBankHeader scanHeader;
    std::vector<oruProgramRecordHeader> heads;
    oruMemoryByteSource scanSource(data, size);
    require(oruScanBank(scanSource, scanHeader, heads) != oruBankReadResult::BadHeader);
    require(heads.size() >= records.size());
    for (size_t i = 0; i < records.size(); ++i) require(heads[i].iSlot == records[i].head.iSlot);

    // The single-program reader finds the first record of a loaded slot with its chunk.
    if (!records.empty()) {
        const int32_t slot = records[records.size() / 2].head.iSlot;
        const oruProgramRecord* first = nullptr;
        for (const oruProgramRecord& r : records)
            if (r.head.iSlot == slot) {
                first = &r;
                break;
            }
        std::vector<uint8_t> chunk;
        bool found = false;
        oruMemoryByteSource findSource(data, size);
        require(oruFindProgram(findSource, slot, chunk, nullptr, found) == oruBankReadResult::Ok);
        require(found && chunk == first->chunk);
    }
    return 0;
}
