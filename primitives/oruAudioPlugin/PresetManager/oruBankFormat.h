#pragma once
// Bank file layout and the rules every reader of a bank file applies.
//
// A bank file is a 1032-byte head (version 2, bank id, 1024-byte name field) followed by
// up to 128 program records back to back, each a 520-byte head (slot, 512-byte name field,
// chunk length) and that many chunk bytes. Integers are little-endian int32; names are
// UTF-32 big-endian, zero-filled fields kept here as raw bytes. There is no magic number
// and no checksum: the version field is the only guard, so every length is validated
// against the bytes that really follow before anything is allocated.
//
// This unit knows no files and no GUI library: it reads from a byte source and encodes
// into memory, so the same code serves the bank folder, the host's bank image and the
// fuzzer. Any thread; no locks; allocates only the chunks it returns.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t ORU_BANK_FILE_VERSION = 2;             // the only version accepted
constexpr std::size_t ORU_BANK_HEADER_SIZE = 1032;       // bytes of oruBankHeader on disk
constexpr std::size_t ORU_BANK_NAME_SIZE = 1024;         // bytes of the bank name field
constexpr std::size_t ORU_PROGRAM_HEADER_SIZE = 520;     // bytes of oruProgramRecordHeader on disk
constexpr std::size_t ORU_PROGRAM_NAME_SIZE = 512;       // bytes of a program name field
constexpr int ORU_BANK_MAX_PROGRAMS = 128;               // records read at most; slots 0..127
constexpr int ORU_BANK_MAX_ID = 255;                     // bank ids 0..255
constexpr int32_t ORU_PROGRAM_FILE_VERSION = 1;          // first field of an exported program file

// Head of a bank file, as stored.
struct oruBankHeader {
    int32_t iVersion = 0;                       // 2
    int32_t iBankID = 0;                        // id when written; readers never trust it
    uint8_t name[ORU_BANK_NAME_SIZE] = {};      // UTF-32BE, zero-filled
};

// Head of one program record, as stored. An exported program file starts with the same
// 520 bytes, with the file format version (1) in place of the slot.
struct oruProgramRecordHeader {
    int32_t iSlot = 0;                          // 0..127
    uint8_t name[ORU_PROGRAM_NAME_SIZE] = {};   // UTF-32BE, zero-filled
    int32_t iLength = 0;                        // chunk bytes that follow
};

// One program of a loaded bank: its head and the chunk it owns (iLength == chunk.size()).
struct oruProgramRecord {
    oruProgramRecordHeader head;
    std::vector<uint8_t> chunk;
};

// Where the bytes of a bank come from.
class II_bankByteSource {
public:
    virtual ~II_bankByteSource() = default;
    // Reads up to `length` bytes; returns how many arrived (0 at the end or on an error).
    virtual std::size_t read(void* destination, std::size_t length) = 0;
    // Bytes between the current position and the end (0 when the position is past it).
    virtual int64_t remaining() = 0;
    // Moves the position forward by `length` bytes; true when it moved by exactly that much.
    // Moving past the end succeeds, as a file seek does.
    virtual bool skip(int64_t length) = 0;
};

// A byte source over memory that the caller keeps alive.
class oruMemoryByteSource : public II_bankByteSource {
public:
    oruMemoryByteSource(const uint8_t* data, std::size_t size) : m_pData(data), m_size(size) {}
    std::size_t read(void* destination, std::size_t length) override;
    int64_t remaining() override;
    bool skip(int64_t length) override;
    std::size_t position() const { return m_position; }

private:
    const uint8_t* m_pData;     // first byte
    std::size_t m_size;         // bytes at m_pData
    std::size_t m_position = 0; // may lie past m_size after a skip
};

// What a reader found. The callers turn the two failures into their log rows:
// BadHeader into "Bank %s corrupt or outdated", MayBeCorrupt into "Bank %s may be corrupt".
enum class oruBankReadResult {
    Ok,            // header valid, records as far as they went
    BadHeader,     // fewer than 1032 bytes, or a version other than 2
    MayBeCorrupt,  // header valid, a record's length was negative or beyond the data
};

// Decoding and encoding of the two heads (little-endian integers, raw name bytes).
void oruDecodeBankHeader(const uint8_t* bytes, oruBankHeader& header);
void oruEncodeBankHeader(const oruBankHeader& header, uint8_t* bytes);
void oruDecodeProgramHeader(const uint8_t* bytes, oruProgramRecordHeader& head);
void oruEncodeProgramHeader(const oruProgramRecordHeader& head, uint8_t* bytes);

// Reads the bank head. The header is zeroed first and holds what arrived.
oruBankReadResult oruReadBankHeader(II_bankByteSource& source, oruBankHeader& header);

// Whole-bank load: the head, then up to 128 records in file order with their chunks.
// A head shorter than 520 bytes ends the records quietly (a trailing fragment). A length
// below 0 or beyond the remaining bytes, or a chunk that arrives short, ends the records
// with MayBeCorrupt; the records before it are kept. With BadHeader the list is untouched;
// otherwise it is replaced. Pass null for `records` to read the head only.
oruBankReadResult oruReadBank(II_bankByteSource& source, oruBankHeader& header,
                              std::vector<oruProgramRecord>* records);

// Cache scan: the head, then up to 128 record heads, passing over each chunk without
// reading it. A negative length or a failed skip ends the scan with MayBeCorrupt; since a
// skip past the end succeeds, a last record whose chunk is cut short is still listed.
oruBankReadResult oruScanBank(II_bankByteSource& source, oruBankHeader& header,
                              std::vector<oruProgramRecordHeader>& heads);

// Finds the first record of `slot` in file order and reads its chunk into `chunk`.
// `found` tells whether a record of the slot was read whole. A damaged record of the slot
// (negative length, length beyond the data, short read) gives MayBeCorrupt with `chunk`
// emptied; other records are skipped, and the search ends at the end of the data or after
// 128 skipped records. `head` (may be null) receives the record's head as read.
oruBankReadResult oruFindProgram(II_bankByteSource& source, int32_t slot, std::vector<uint8_t>& chunk,
                                 oruProgramRecordHeader* head, bool& found);

// The bytes of a bank file: the head as given, then each record's head and chunk in list
// order; the stored length is always the chunk's size.
std::vector<uint8_t> oruEncodeBank(const oruBankHeader& header, const std::vector<oruProgramRecord>& records);
