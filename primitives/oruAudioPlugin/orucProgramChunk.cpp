/*
 * Encodes and decodes the program chunk as raw bytes, with a writing half and a reading half that
 * share the little-endian int and float helpers. To write, a caller sizes the buffer with
 * computeSize, fills it with write, and may then stamp a bank and slot into the finished header.
 * To read, readHeader checks the header and measures the map, which sets the offset that
 * nextRecord then moves from record to record. Damage in a record is reported through its state,
 * so a walk can pass over a bad record whenever its stored size still shows where the next one
 * starts.
 */
#include "orucProgramChunk.h"

#include <cstring>

namespace {

void putInt(unsigned char* at, int32_t value)
{
    // Shifting the unsigned form makes negative values well defined: -1 is stored as FF FF FF FF,
    // and 10 as 0A 00 00 00.
    const uint32_t u = static_cast<uint32_t>(value);
    at[0] = static_cast<unsigned char>(u);
    at[1] = static_cast<unsigned char>(u >> 8);
    at[2] = static_cast<unsigned char>(u >> 16);
    at[3] = static_cast<unsigned char>(u >> 24);
}

void putFloat(unsigned char* at, float value)
{
    // The bit pattern is copied rather than converted, so the float comes back bit for bit through
    // getFloat.
    uint32_t u;
    std::memcpy(&u, &value, 4);
    putInt(at, static_cast<int32_t>(u));
}

int32_t getInt(const unsigned char* at)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    const uint32_t u = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                       (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
    return static_cast<int32_t>(u);
}

float getFloat(const unsigned char* at)
{
    const uint32_t u = static_cast<uint32_t>(getInt(at));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

int64_t orucProgramChunk::computeSize(size_t mapCount, const std::vector<orucChunkModule>& modules)
{
    // Widened before multiplying, so a large map count can't overflow 32 bits. Two entries and one
    // module of 20 bytes give 76 + 32 + 40 + 20 = 168.
    int64_t total = ORUC_CHUNK_HEADER_SIZE + static_cast<int64_t>(mapCount) * ORUC_CHUNK_MAP_ENTRY_SIZE;
    for (const orucChunkModule& module : modules)
        total += ORUC_CHUNK_RECORD_HEAD_SIZE + (module.size > 0 ? module.size : 0);
    return total;
}

void orucProgramChunk::write(unsigned char* out, const char magic[4], float inputLevelDb, float outputLevelDb, bool mono,
                             const std::vector<orucChunkMapEntry>& map, const std::vector<orucChunkModule>& modules)
{
    // Clears the words not set below, including the two that stampProgram fills, so a stamp must
    // come after write or it is lost.
    std::memset(out, 0, ORUC_CHUNK_HEADER_SIZE);
    std::memcpy(out, magic, 4);
    putInt(out + 4, ORUC_CHUNK_VERSION_WRITTEN);
    putInt(out + 8, 1);
    putFloat(out + 12, inputLevelDb);
    putFloat(out + 16, outputLevelDb);
    putInt(out + 20, mono ? 2006 : 0);
    putInt(out + 56, 1);
    putInt(out + 72, static_cast<int32_t>(map.size()));

    unsigned char* at = out + ORUC_CHUNK_HEADER_SIZE;
    for (const orucChunkMapEntry& entry : map) {
        putInt(at, entry.iModule);
        putInt(at + 4, entry.iParameter);
        putInt(at + 8, entry.iMidiStatus);
        putInt(at + 12, entry.iMidiByteA);
        at += ORUC_CHUNK_MAP_ENTRY_SIZE;
    }
    for (const orucChunkModule& module : modules) {
        // Same clamp as in computeSize; the two must agree or the records would run past the
        // buffer.
        const int32_t size = module.size > 0 ? module.size : 0;
        std::memset(at, 0, ORUC_CHUNK_TYPE_NAME_SIZE);
        if (module.typeName) {
            // At most 31 characters: the field always keeps its terminating zero.
            const size_t length = strnlen(module.typeName, ORUC_CHUNK_TYPE_NAME_SIZE - 1);
            std::memcpy(at, module.typeName, length);
        }
        putInt(at + 32, size);
        putInt(at + 36, size);
        // A module with a size but no block still takes up its full space, as zeros, so the stored
        // size stays true and later records stay in place.
        if (size > 0 && module.block) std::memcpy(at + ORUC_CHUNK_RECORD_HEAD_SIZE, module.block, static_cast<size_t>(size));
        else if (size > 0) std::memset(at + ORUC_CHUNK_RECORD_HEAD_SIZE, 0, static_cast<size_t>(size));
        at += ORUC_CHUNK_RECORD_HEAD_SIZE + size;
    }
}

namespace {

constexpr int64_t kNamedBankOffset = 24;
constexpr int64_t kNamedProgramOffset = 28;
constexpr int32_t kBanks = 256;
constexpr int32_t kSlots = 128;

}  // namespace

void orucProgramChunk::stampProgram(unsigned char* chunk, int64_t size, int32_t bank, int32_t program)
{
    if (chunk == nullptr || size < ORUC_CHUNK_HEADER_SIZE) return;
    // Bank and program count only as a pair: if either is out of range, both words become 0 and
    // any earlier stamp is erased.
    const bool named = bank >= 0 && bank < kBanks && program >= 0 && program < kSlots;
    const int32_t words[2] = {named ? bank + 1 : 0, named ? program + 1 : 0};
    std::memcpy(chunk + kNamedBankOffset, &words[0], 4);
    std::memcpy(chunk + kNamedProgramOffset, &words[1], 4);
}

bool orucProgramChunk::namedProgram(const void* chunk, int64_t size, int32_t* bank, int32_t* program)
{
    if (chunk == nullptr || size < ORUC_CHUNK_HEADER_SIZE) return false;
    int32_t words[2];
    std::memcpy(&words[0], static_cast<const unsigned char*>(chunk) + kNamedBankOffset, 4);
    std::memcpy(&words[1], static_cast<const unsigned char*>(chunk) + kNamedProgramOffset, 4);
    // Words are stored one higher so that 0 can mean none: bank 0, program 5 is held as 1 and 6.
    // On failure the outputs are left untouched.
    if (words[0] < 1 || words[0] > kBanks || words[1] < 1 || words[1] > kSlots) return false;
    if (bank) *bank = words[0] - 1;
    if (program) *program = words[1] - 1;
    return true;
}

int32_t orucProgramChunk::blockHeadSize(int32_t version)
{
    if (version == 10) return 8;
    if (version == 11) return 44;
    return 0;
}

// Null data or a negative size becomes length 0, which readHeader answers with TooShort before
// touching the pointer.
orucProgramChunk::orucProgramChunk(const void* data, int64_t size)
    : m_data(static_cast<const unsigned char*>(data)), m_size(data && size > 0 ? size : 0)
{
}

orucProgramChunk::HeaderState orucProgramChunk::readHeader(orucProgramChunkHeader* header)
{
    // Closes the record walk until the header has passed, so nextRecord answers false after a
    // failed read. A repeated successful call restarts the walk at the first record.
    m_recordOffset = -1;
    m_done = true;
    if (m_size < ORUC_CHUNK_HEADER_SIZE) return HeaderState::TooShort;
    orucProgramChunkHeader h;
    std::memcpy(h.magic, m_data, 4);
    h.iVersion = getInt(m_data + 4);
    h.fInputLevelDb = getFloat(m_data + 12);
    h.fOutputLevelDb = getFloat(m_data + 16);
    h.iMono = getInt(m_data + 20);
    h.iParamMapCount = getInt(m_data + 72);
    // Filled before the checks, so the caller can see the version or count that was refused; on
    // TooShort it is left unchanged.
    if (header) *header = h;
    if (blockHeadSize(h.iVersion) == 0) return HeaderState::BadVersion;
    if (h.iParamMapCount < 0) return HeaderState::BadMapCount;
    // With a count of 2 the map ends at 76 + 32 = 108, which is where the first record starts.
    const int64_t mapEnd = ORUC_CHUNK_HEADER_SIZE + static_cast<int64_t>(h.iParamMapCount) * ORUC_CHUNK_MAP_ENTRY_SIZE;
    if (mapEnd > m_size) return HeaderState::MapPastEnd;
    m_recordOffset = mapEnd;
    m_done = false;
    return HeaderState::Ok;
}

// Does no range check of its own; the bound comes from the count that readHeader compared with the
// chunk's length.
orucChunkMapEntry orucProgramChunk::mapEntry(int32_t i) const
{
    const unsigned char* at = m_data + ORUC_CHUNK_HEADER_SIZE + static_cast<int64_t>(i) * ORUC_CHUNK_MAP_ENTRY_SIZE;
    return orucChunkMapEntry{getInt(at), getInt(at + 4), getInt(at + 8), getInt(at + 12)};
}

// True means a record was reported, not that it is usable: check state before using block. The
// version should be the one from the header, since it sets the smallest block accepted.
bool orucProgramChunk::nextRecord(int32_t version, Record* record)
{
    if (m_done || m_recordOffset < 0 || m_recordOffset >= m_size) {
        m_done = true;
        return false;
    }
    Record r;
    std::memset(&r, 0, sizeof r);
    r.block = nullptr;
    r.last = false;
    const int64_t left = m_size - m_recordOffset;
    const unsigned char* head = m_data + m_recordOffset;
    // Too few bytes for a head, so the name stays empty and the sizes 0, and the walk ends here.
    if (left < ORUC_CHUNK_RECORD_HEAD_SIZE) {
        r.state = RecordState::HeadCut;
        r.last = true;
        m_done = true;
        *record = r;
        return true;
    }
    // The name runs to its first zero byte or to the end of the field.
    const size_t nameLength = strnlen(reinterpret_cast<const char*>(head), ORUC_CHUNK_TYPE_NAME_SIZE);
    // The field may use all 32 bytes without a zero; the record's name has 33, so the terminator
    // still fits.
    std::memcpy(r.typeName, head, nameLength);
    r.typeName[nameLength] = 0;
    r.iPlainSize = getInt(head + 32);
    r.iStoredSize = getInt(head + 36);

    const int64_t bodyLeft = left - ORUC_CHUNK_RECORD_HEAD_SIZE;
    // The order matters: the stored size is proved to lie within the chunk first, so the later
    // states can still step over the record. In version 10, sizes of 6 and 6 give PlainTooSmall,
    // and the walk moves on 46 bytes.
    if (r.iStoredSize < 0) {
        r.state = RecordState::StoredNegative;
    } else if (static_cast<int64_t>(r.iStoredSize) > bodyLeft) {
        r.state = RecordState::Overlong;
    } else if (r.iPlainSize != r.iStoredSize) {
        r.state = RecordState::SizeMismatch;
    } else if (r.iPlainSize < blockHeadSize(version)) {
        r.state = RecordState::PlainTooSmall;
    } else {
        r.state = RecordState::Ok;
        r.block = head + ORUC_CHUNK_RECORD_HEAD_SIZE;
    }
    if (r.state == RecordState::StoredNegative || r.state == RecordState::Overlong) {
        // Where the next record would start is unknown or beyond the chunk.
        r.last = true;
        m_done = true;
    } else {
        // Moves forward by at least 40 bytes, so the walk must end. From offset 108, a stored size
        // of 20 leads to 168; if the chunk is 168 bytes long, this record is the last.
        m_recordOffset += ORUC_CHUNK_RECORD_HEAD_SIZE + static_cast<int64_t>(r.iStoredSize);
        r.last = m_recordOffset >= m_size;
        if (r.last) m_done = true;
    }
    *record = r;
    return true;
}
