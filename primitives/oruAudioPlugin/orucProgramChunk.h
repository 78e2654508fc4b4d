#pragma once
// The program chunk: the engine's serialised state (chain levels, mono switch, parameter
// map, one record per module with its preset block). The same bytes travel as the
// plug-in's chunk, as live_preset.dat and as a program record of a bank file; the chunk
// carries no length of its own, so the reader is always given one.
//
// Layout (little-endian int32 and IEEE float32, no padding):
//   header 76 bytes: magic[4], version, 1, input dB, output dB, mono word (2006/0),
//                    bank + 1, slot + 1 of the program it was written at (0: none),
//                    24 zero bytes, 1, 12 zero bytes, parameter-map count N
//   N map entries of 16 bytes: module index, stock id, MIDI status, MIDI byte A
//   module records to the end: type name[32] (zero-terminated and zero-filled),
//                    plain size, stored size, then the stored block bytes
//
// This unit only encodes and decodes bytes; it knows neither the engine nor wx, so the
// reader can be fuzzed on its own. Every count and size read from a chunk is untrusted:
// all offset arithmetic is 64-bit and nothing outside the given length is read.
// Any thread; no locks, no logging.
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int32_t ORUC_CHUNK_HEADER_SIZE = 76;
inline constexpr int32_t ORUC_CHUNK_MAP_ENTRY_SIZE = 16;
inline constexpr int32_t ORUC_CHUNK_RECORD_HEAD_SIZE = 40;
inline constexpr int32_t ORUC_CHUNK_TYPE_NAME_SIZE = 32;
inline constexpr int32_t ORUC_CHUNK_VERSION_WRITTEN = 10;
// The most modules a chain holds. Sixteen types, each a few times over, is already more than
// any sound needs or the editor shows; at a few milliseconds to prepare a module, a full
// chain loads in a fraction of a second on a host's thread.
inline constexpr int32_t ORUC_CHAIN_MODULE_LIMIT = 64;
// The largest module block (head included) a record may carry; every module type's fits.
inline constexpr int32_t ORUC_CHUNK_LARGEST_BLOCK = 4096;
// Map entries a full chain can have: every catalogue id of every module and of the header.
inline constexpr int32_t ORUC_CHUNK_MAP_LIMIT = (ORUC_CHAIN_MODULE_LIMIT + 1) * 512;
// The largest chunk the writer can make: a longer one is refused before it is read.
inline constexpr int64_t ORUC_CHUNK_LARGEST_SIZE =
    ORUC_CHUNK_HEADER_SIZE + int64_t(ORUC_CHUNK_MAP_LIMIT) * ORUC_CHUNK_MAP_ENTRY_SIZE +
    int64_t(ORUC_CHAIN_MODULE_LIMIT) * (ORUC_CHUNK_RECORD_HEAD_SIZE + ORUC_CHUNK_LARGEST_BLOCK);
// The lowest finite float: a level in dB that stands for silence (gain 0).
inline constexpr float ORUC_LEVEL_SILENCE_DB = -3.40282347e38f;

// One parameter-map entry as the chunk stores it.
struct orucChunkMapEntry {
    int32_t iModule;      // chain index in this chunk's order; negative = the chain header
    int32_t iParameter;   // stock parameter id
    int32_t iMidiStatus;  // MIDI status type, -1 = none
    int32_t iMidiByteA;   // first MIDI data byte, -1 = any
};

// The 40-byte head before each module block.
struct orucModuleBlockHeader {
    char typeName[ORUC_CHUNK_TYPE_NAME_SIZE];  // zero-terminated unless all 32 bytes are used
    int32_t iPlainSize;                        // size of the module's block
    int32_t iStoredSize;                       // block bytes that follow the head
};

// The header fields a reader uses.
struct orucProgramChunkHeader {
    char magic[4];
    int32_t iVersion;
    float fInputLevelDb;
    float fOutputLevelDb;
    int32_t iMono;
    int32_t iParamMapCount;
};

// What the writer needs of one module.
struct orucChunkModule {
    const char* typeName;        // at most 31 characters are stored
    const unsigned char* block;  // the module's block (head and data)
    int32_t size;                // its size in bytes
};

class orucProgramChunk {
public:
    // Byte count of a chunk with `mapCount` entries and these modules; 64-bit so that a
    // caller can refuse what would not fit an int32 length.
    static int64_t computeSize(size_t mapCount, const std::vector<orucChunkModule>& modules);

    // Writes one chunk (format version 10) into `out`, which holds computeSize(...) bytes.
    static void write(unsigned char* out, const char magic[4], float inputLevelDb, float outputLevelDb, bool mono,
                      const std::vector<orucChunkMapEntry>& map, const std::vector<orucChunkModule>& modules);

    // The program a chunk was written at: the current bank and slot of the engine that wrote it,
    // in the first two words of the header's unused bytes (offset 24: bank + 1, offset 28:
    // slot + 1; 0 = none, as every earlier chunk holds), which earlier readers skip. stamp
    // writes them into a written chunk (`bank` or `program` outside 0..255 / 0..127 write none);
    // namedProgram answers true with both when a chunk of at least a header names one.
    static void stampProgram(unsigned char* chunk, int64_t size, int32_t bank, int32_t program);
    static bool namedProgram(const void* chunk, int64_t size, int32_t* bank, int32_t* program);

    // Block head size of a chunk version: 8 for 10, 44 for 11, 0 for any other.
    static int32_t blockHeadSize(int32_t version);

    // Reading. The constructor keeps the pointer; the bytes must outlive the reader.
    orucProgramChunk(const void* data, int64_t size);

    enum class HeaderState {
        Ok,
        TooShort,       // fewer than the 76 header bytes
        BadVersion,     // version other than 10 and 11
        BadMapCount,    // negative entry count
        MapPastEnd,     // the entries run past the end
    };
    // Reads the header; the magic is copied but not judged (the engine decides).
    HeaderState readHeader(orucProgramChunkHeader* header);
    // Map entry i (0 <= i < the header's count; only after readHeader said Ok).
    orucChunkMapEntry mapEntry(int32_t i) const;

    enum class RecordState {
        Ok,            // head, sizes and block are usable
        HeadCut,       // fewer than 40 bytes left for a head: no type name is trusted
        StoredNegative,// negative stored size
        Overlong,      // stored size runs past the end of the chunk
        SizeMismatch,  // plain size differs from stored size
        PlainTooSmall, // plain size below the block head of the version
    };
    struct Record {
        char typeName[ORUC_CHUNK_TYPE_NAME_SIZE + 1];  // name up to its first zero, terminated
        int32_t iPlainSize;
        int32_t iStoredSize;
        const unsigned char* block;  // iStoredSize bytes inside the chunk; null unless Ok
        RecordState state;
        bool last;                   // no record can follow this one
    };
    // Steps through the module records. Answers false when no record is left. After a
    // record whose `last` is set, further calls answer false; so the walk always ends.
    bool nextRecord(int32_t version, Record* record);

private:
    const unsigned char* m_data;
    int64_t m_size;
    int64_t m_recordOffset = -1;  // -1 until the map has been measured; then the next record
    bool m_done = false;
};
