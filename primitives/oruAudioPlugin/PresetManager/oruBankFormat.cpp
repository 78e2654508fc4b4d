/*
 * Converts between bank files and memory: a fixed bank header, then program records, each a head
 * (slot, name, chunk length) followed by that many chunk bytes. The readers pull from a
 * II_bankByteSource strictly forwards, bank header first, and take at most ORU_BANK_MAX_PROGRAMS
 * records. oruReadBank keeps whole records, oruScanBank only their heads, and oruFindProgram the
 * chunk of one slot. An incomplete record head ends the list normally, whereas a bad chunk length
 * is generally answered with MayBeCorrupt. Numbers are stored low byte first whatever the
 * machine's own order.
 */
#include "oruBankFormat.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t readLE32(const uint8_t* p)
{
    // Each byte is widened to unsigned before shifting, since a top byte of 0x80 or more would
    // overflow a signed int. Bytes 01 02 00 00 give 1 + 512 = 513; FF FF FF FF gives -1, which is
    // why lengths are tested for negative values.
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u);
}

void writeLE32(uint8_t* p, int32_t value)
{
    // Shifting the unsigned copy makes negative values well defined too. 520 (0x208) is written as
    // 08 02 00 00.
    const uint32_t u = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

// Reads the next record head; false when fewer than 520 bytes arrive.
bool readProgramHeader(II_bankByteSource& source, oruProgramRecordHeader& head)
{
    // Zero-filled so that a short read still decodes to defined values. The head is overwritten
    // even when the answer is false, and the callers then discard it.
    uint8_t bytes[ORU_PROGRAM_HEADER_SIZE] = {};
    const bool whole = source.read(bytes, sizeof bytes) == sizeof bytes;
    oruDecodeProgramHeader(bytes, head);
    return whole;
}

}  // namespace

std::size_t oruMemoryByteSource::read(void* destination, std::size_t length)
{
    // The position can lie beyond the end after a skip; without this test the unsigned subtraction
    // below would wrap. With size 100 and position 90, a request for 20 bytes copies 10.
    if (m_position >= m_size) return 0;
    const std::size_t n = std::min(length, m_size - m_position);
    std::memcpy(destination, m_pData + m_position, n);
    m_position += n;
    return n;
}

int64_t oruMemoryByteSource::remaining()
{
    return m_position >= m_size ? 0 : static_cast<int64_t>(m_size - m_position);
}

bool oruMemoryByteSource::skip(int64_t length)
{
    if (length < 0) return false;
    // Written as a subtraction so that the test itself cannot overflow. Only the range of the
    // position is guarded: skipping past the end succeeds, and later reads then give 0 bytes.
    if (static_cast<uint64_t>(length) > SIZE_MAX - m_position) return false;
    m_position += static_cast<std::size_t>(length);
    return true;
}

void oruDecodeBankHeader(const uint8_t* bytes, oruBankHeader& header)
{
    header.iVersion = readLE32(bytes);
    header.iBankID = readLE32(bytes + 4);
    // Copied as raw bytes with no terminator added, so a name passes through decoding and encoding
    // unchanged.
    std::memcpy(header.name, bytes + 8, ORU_BANK_NAME_SIZE);
}

void oruEncodeBankHeader(const oruBankHeader& header, uint8_t* bytes)
{
    writeLE32(bytes, header.iVersion);
    writeLE32(bytes + 4, header.iBankID);
    std::memcpy(bytes + 8, header.name, ORU_BANK_NAME_SIZE);
}

void oruDecodeProgramHeader(const uint8_t* bytes, oruProgramRecordHeader& head)
{
    head.iSlot = readLE32(bytes);
    std::memcpy(head.name, bytes + 4, ORU_PROGRAM_NAME_SIZE);
    head.iLength = readLE32(bytes + 4 + ORU_PROGRAM_NAME_SIZE);
}

void oruEncodeProgramHeader(const oruProgramRecordHeader& head, uint8_t* bytes)
{
    writeLE32(bytes, head.iSlot);
    std::memcpy(bytes + 4, head.name, ORU_PROGRAM_NAME_SIZE);
    writeLE32(bytes + 4 + ORU_PROGRAM_NAME_SIZE, head.iLength);
}

oruBankReadResult oruReadBankHeader(II_bankByteSource& source, oruBankHeader& header)
{
    uint8_t bytes[ORU_BANK_HEADER_SIZE] = {};
    const bool whole = source.read(bytes, sizeof bytes) == sizeof bytes;
    // Decoded before the checks, so the caller sees the version found even when the answer is
    // BadHeader.
    oruDecodeBankHeader(bytes, header);
    if (!whole || header.iVersion != ORU_BANK_FILE_VERSION) return oruBankReadResult::BadHeader;
    return oruBankReadResult::Ok;
}

oruBankReadResult oruReadBank(II_bankByteSource& source, oruBankHeader& header,
                              std::vector<oruProgramRecord>* records)
{
    const oruBankReadResult headResult = oruReadBankHeader(source, header);
    // With null records the source is left just behind the bank header.
    if (headResult != oruBankReadResult::Ok || records == nullptr) return headResult;

    // Cleared only once the header is accepted, so a BadHeader answer leaves the caller's vector
    // alone. After MayBeCorrupt it holds the records read before the damaged one.
    records->clear();
    for (int i = 0; i < ORU_BANK_MAX_PROGRAMS; ++i) {
        oruProgramRecord record;
        if (!readProgramHeader(source, record.head)) break;  // trailing fragment or the end
        const int32_t length = record.head.iLength;
        // Checked before allocating: a damaged length must never size an allocation.
        if (length < 0 || length > source.remaining()) return oruBankReadResult::MayBeCorrupt;
        record.chunk.resize(static_cast<std::size_t>(length));
        // A source may still deliver less than remaining() promised, so the count is checked
        // again.
        if (length > 0 && source.read(record.chunk.data(), record.chunk.size()) != record.chunk.size())
            return oruBankReadResult::MayBeCorrupt;
        records->push_back(std::move(record));
    }
    return oruBankReadResult::Ok;
}

// Heads are appended and the vector is not cleared, unlike in oruReadBank; pass an empty one to
// get this bank alone.
oruBankReadResult oruScanBank(II_bankByteSource& source, oruBankHeader& header,
                              std::vector<oruProgramRecordHeader>& heads)
{
    const oruBankReadResult headResult = oruReadBankHeader(source, header);
    if (headResult != oruBankReadResult::Ok) return headResult;

    for (int i = 0; i < ORU_BANK_MAX_PROGRAMS; ++i) {
        oruProgramRecordHeader head;
        if (!readProgramHeader(source, head)) break;
        // With oruMemoryByteSource, a last chunk that is cut short can still be skipped, so its
        // head is listed and the next head read ends the loop.
        if (head.iLength < 0 || !source.skip(head.iLength)) return oruBankReadResult::MayBeCorrupt;
        heads.push_back(head);
    }
    return oruBankReadResult::Ok;
}

// The first record with the slot wins; later duplicates are not reached. Ok with found false means
// no match was met, and chunk and head are then untouched. An empty chunk still counts as found.
oruBankReadResult oruFindProgram(II_bankByteSource& source, int32_t slot, std::vector<uint8_t>& chunk,
                                 oruProgramRecordHeader* head, bool& found)
{
    found = false;
    oruBankHeader header;
    const oruBankReadResult headResult = oruReadBankHeader(source, header);
    if (headResult != oruBankReadResult::Ok) return headResult;

    for (int skipped = 0; skipped < ORU_BANK_MAX_PROGRAMS; ++skipped) {
        oruProgramRecordHeader record;
        if (!readProgramHeader(source, record)) break;
        const int32_t length = record.iLength;
        if (record.iSlot != slot) {
            // A bad length in a record that was not asked for ends the search with Ok and found
            // false; only the wanted record's own damage gives MayBeCorrupt.
            if (length < 0 || !source.skip(length)) break;
            continue;
        }
        if (length < 0 || length > source.remaining()) {
            chunk.clear();
            return oruBankReadResult::MayBeCorrupt;
        }
        chunk.assign(static_cast<std::size_t>(length), 0);
        if (length > 0 && source.read(chunk.data(), chunk.size()) != chunk.size()) {
            chunk.clear();
            return oruBankReadResult::MayBeCorrupt;
        }
        if (head != nullptr) *head = record;
        found = true;
        break;
    }
    return oruBankReadResult::Ok;
}

// Sizes the buffer in a first pass and fills it in a second: chunks of 100 and 0 bytes take the
// bank header plus 520 + 100 + 520 bytes. The version is written as given, and the readers accept
// only ORU_BANK_FILE_VERSION.
std::vector<uint8_t> oruEncodeBank(const oruBankHeader& header, const std::vector<oruProgramRecord>& records)
{
    std::size_t total = ORU_BANK_HEADER_SIZE;
    for (const oruProgramRecord& r : records) total += ORU_PROGRAM_HEADER_SIZE + r.chunk.size();
    std::vector<uint8_t> out(total);
    oruEncodeBankHeader(header, out.data());
    std::size_t at = ORU_BANK_HEADER_SIZE;
    for (const oruProgramRecord& r : records) {
        oruProgramRecordHeader head = r.head;
        // The length comes from the chunk, not from the caller's head: a stale value would make
        // readers look for the next head in the wrong place.
        head.iLength = static_cast<int32_t>(r.chunk.size());
        oruEncodeProgramHeader(head, out.data() + at);
        at += ORU_PROGRAM_HEADER_SIZE;
        // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
        if (!r.chunk.empty()) std::memcpy(out.data() + at, r.chunk.data(), r.chunk.size());
        at += r.chunk.size();
    }
    return out;
}
