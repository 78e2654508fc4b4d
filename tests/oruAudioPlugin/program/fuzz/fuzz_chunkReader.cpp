// libFuzzer target: the program chunk reader on arbitrary bytes. The engine's loader
// does exactly this walk (header, map entries, records) before it hands blocks to
// modules; here every byte a record offers is touched so that the sanitizers see any
// read outside the input, and the reader's promises are checked.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orucProgramChunk.h"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orucProgramChunk chunk(data, static_cast<int64_t>(size));
    orucProgramChunkHeader header;
    if (chunk.readHeader(&header) != orucProgramChunk::HeaderState::Ok) return 0;
    require(header.iParamMapCount >= 0);
    require(76 + 16 * static_cast<int64_t>(header.iParamMapCount) <= static_cast<int64_t>(size));
    volatile uint32_t sink = 0;
    for (int32_t i = 0; i < header.iParamMapCount; ++i) sink = sink + static_cast<uint32_t>(chunk.mapEntry(i).iMidiByteA);

    const int32_t head = orucProgramChunk::blockHeadSize(header.iVersion);
    require(head == 8 || head == 44);
    orucProgramChunk::Record record;
    size_t records = 0;
    while (chunk.nextRecord(header.iVersion, &record)) {
        // Each record uses at least its 40-byte head, so the walk is bounded by the input.
        require(++records <= size / 40 + 1);
        require(std::strlen(record.typeName) <= 32);
        if (record.state != orucProgramChunk::RecordState::Ok) {
            require(record.block == nullptr);
            continue;
        }
        require(record.iPlainSize == record.iStoredSize);
        require(record.iPlainSize >= head);
        require(record.block >= data && record.block + record.iStoredSize <= data + size);
        for (int32_t k = 0; k < record.iStoredSize; ++k) sink = sink + record.block[k];
    }
    require(!chunk.nextRecord(header.iVersion, &record));
    return 0;
}
