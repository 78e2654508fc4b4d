#pragma once
// Chunked sound files: RIFF/WAVE (4-byte chunk ids, 8-byte chunk headers, 2-byte
// alignment) and Wave64 (16-byte GUID ids, 24-byte headers whose size includes the
// header, 8-byte alignment). One object stands for one file, either read or written for
// its whole life.
//
// Reading: construct with write mode false; the file header is validated and the
// encoding chunk read; getChannels/getSampleRate/getFrameCount describe the "fmt " and
// "data" chunks (0 when invalid or absent; a format the reader cannot convert, A-law for
// one, has 0 frames and its error logged) and readSamples returns the samples as
// full-scale 32-bit floats. Writing: construct with write mode true, writeFloatData once,
// destroy: the file header's size is fixed when the object closes.
//
// Every size the file declares is checked against the bytes that are really there:
// nothing is read or allocated beyond the file's end, and a hostile "fmt " chunk gives
// frame count 0 and a logged error instead of a crash.
//
// Not thread-safe: one object is used by one thread at a time (GUI thread or a loader),
// never the audio thread (it allocates, logs and does file IO).
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>

class oruFile;

// Rows of the chunk id table: how callers name a chunk.
enum orummChunkIndex : int32_t {
    ORUMM_CHUNK_RIFF = 0,   // file header ("riff" GUID in Wave64)
    ORUMM_CHUNK_WAVE = 1,   // form type
    ORUMM_CHUNK_FMT = 2,    // "fmt ": sample format
    ORUMM_CHUNK_FACT = 3,
    ORUMM_CHUNK_DATA = 4,   // samples
    ORUMM_CHUNK_CART = 5,
    ORUMM_CHUNK_PSMK = 6,
    ORUMM_CHUNK_MEXT = 7,
    ORUMM_CHUNK_BEXT = 8,
    ORUMM_CHUNK_LIST = 9,
    ORUMM_CHUNK_BLANK = 10, // four blanks: placeholder
    ORUMM_CHUNK_EDAT = 11,  // enciphered sample payload
    ORUMM_CHUNK_EKEY = 12,
    ORUMM_CHUNK_ORUE = 13,  // encoding chunk
    ORUMM_CHUNK_COUNT = 14
};

// File kinds given at construction.
enum orummFileKind : int32_t {
    ORUMM_KIND_RIFF = 1,
    ORUMM_KIND_WAVE64 = 2,
    ORUMM_KIND_RIFF_ALT = 3,  // read and written exactly as RIFF
};

// One chunk header as kept in memory: the id (4 bytes used for RIFF, 16 for Wave64) and
// the payload size, header and pad bytes excluded.
struct orummChunkHeader {
    uint8_t id[16];
    uint64_t size;
};

class orummFileHandling {
public:
    // Format tags of the "fmt " chunk.
    static constexpr int16_t kTagPcm = 1;
    static constexpr int16_t kTagFloat = 3;
    static constexpr int16_t kTagExtensible = -2;  // 0xFFFE read as signed

    // `reportOpenError` false: a file that cannot be opened for reading is only logged, and
    // the caller tells the user (no box from here).
    orummFileHandling(const wxString& path, int32_t kind, bool writeMode, bool reportOpenError = true);
    virtual ~orummFileHandling();
    orummFileHandling(const orummFileHandling&) = delete;
    orummFileHandling& operator=(const orummFileHandling&) = delete;

    // --- state
    bool isValid() const;
    bool Open(const wxString& path, bool checkEncoding);
    bool create(const wxString& path);
    void close();
    bool deleteFile();
    int32_t getSizeofMMID() const { return m_kind == ORUMM_KIND_WAVE64 ? 16 : 4; }
    int32_t getSizeofMMSUBCHUNKHEADER() const { return m_kind == ORUMM_KIND_WAVE64 ? 24 : 8; }

    // --- reading the sound
    int32_t getChannels();
    int32_t getSampleRate();
    int64_t getFrameCount();
    // Bits per sample and format tag of the "fmt " chunk (0 until known). For an
    // extensible file whose sub-format is PCM or float, the tag is that sub-format's.
    int32_t getBitsPerSample();
    int32_t getFormatTag();
    // Up to `maxFrames` frames from the start of the chunk named by `chunkIndex`
    // (ORUMM_CHUNK_DATA) as interleaved floats; null and framesRead 0 on failure.
    std::unique_ptr<float[]> readSamples(int32_t maxFrames, int32_t& framesRead,
                                         int32_t chunkIndex = ORUMM_CHUNK_DATA);
    // True when the file carries the encoding chunk; number and text from its payload.
    bool readEncodingChunk(int32_t& number, wxString& text);
    int32_t getEncodingNumber() const { return m_encodingNumber; }
    const wxString& getEncodingText() const { return m_encodingText; }

    // --- writing the sound
    // A 32-bit float file: "fmt " {3, channels, rate, rate*channels*4, channels*4, 32},
    // then "data". False without a file, for channels outside 1..16383, a negative frame
    // count, a rate below 1, a byte rate or (RIFF) payload beyond 32 bits, or a failed write.
    bool writeFloatData(const float* samples, int32_t frames, int32_t channels, int32_t sampleRate);
    // Records the encoding and writes the 128-byte encoding chunk (nothing when the
    // number is 0 and the text empty). Payloads of "data" and "edat" chunks written
    // afterwards are enciphered.
    void setEncoding(int32_t number, const wxString& text);

    // --- chunk level ("id" arguments point at getSizeofMMID() bytes: 4 for RIFF, the
    // 16-byte GUID for Wave64; chunkIdOf gives them for a table row)
    bool findChunk(const uint8_t* id);
    bool findChunk(int32_t index);
    bool enterNextChunk();
    bool skipToEndOfChunk();
    int32_t alignFilePointer();
    // Index 0..13 of the current chunk (case-insensitive on its four id bytes), -1 when
    // unknown; `idText` gets the four id bytes and a terminating zero.
    int32_t identifyChunk(char idText[5]) const;
    // Reads the next chunk's payload (at most the bytes the file still holds; a short
    // chunk is trimmed with a warning). Unknown chunks give no buffer and length 0.
    bool readNextChunk(std::unique_ptr<uint8_t[]>& buffer, int64_t& length, int32_t& index);
    // Payload position of the first chunk with that index, -1 when there is none.
    int64_t findChunkPosition(int32_t index);
    bool checkChunkComplete();
    uint32_t getChunkId() const;
    // The four id bytes as text ("Unknown!" when the first is zero); the current chunk's
    // when `id` is null.
    std::string getChunkName(const uint8_t* id = nullptr) const;
    bool beginChunk(const uint8_t* id, int64_t payloadSize);
    bool beginChunk(int32_t index, int64_t payloadSize);
    bool writeChunkPayload(const void* bytes, int64_t length, int32_t index);
    bool endChunk();
    bool writeChunk(const uint8_t* id, const void* bytes, int64_t length, int32_t index);
    bool writeChunk(int32_t index, const void* bytes, int64_t length);
    // Overwrites an existing chunk's payload in place; `length` is the caller's block
    // size and must cover the chunk's payload.
    bool rewriteChunk(int32_t index, const void* bytes, int64_t length);

    // The id bytes of a table row for a file kind (4 for RIFF, 16 for Wave64).
    static void chunkIdOf(int32_t index, int32_t kind, uint8_t id[16]);
    // Bytes of one sample for a bit depth (1, 2, 3, 3, 3, 4, 8 for 8, 16, 20, 22, 24, 32,
    // 64 bits), 0 for any other depth.
    static int32_t bytesPerSampleOfBits(int32_t bits);
    // Format code of the sample converter for a tag and bit depth, 0 when unsupported.
    static int32_t formatCodeOf(int32_t formatTag, int32_t bits);

private:
    struct FormatCache {
        bool filled = false;
        int32_t channels = 0;
        int32_t sampleRate = 0;
        int64_t frameCount = 0;
        int16_t bits = 0;
        int16_t formatTag = 0;
    };

    void fillFormatCache();
    // The filled cache, or null while the object is invalid.
    const FormatCache* format();
    bool reopen();
    int64_t position() const;
    bool seekTo(int64_t pos);
    bool writeHeader(const orummChunkHeader& header);
    bool idMatches(const uint8_t* a, const uint8_t* b) const;
    void clearCurrentChunk();
    void cipher(uint8_t* bytes, int64_t length, int64_t offsetInPayload) const;

    wxString m_path;
    int32_t m_kind;                  // ORUMM_KIND_*
    bool m_writeMode;
    bool m_reportOpenError;          // Open shows the open-error box
    std::unique_ptr<oruFile> m_file; // absent while closed
    bool m_error;                    // set until an open or create succeeds
    int64_t m_fileLength;            // bytes in the file when it was opened
    orummChunkHeader m_fileHeader;   // size as payload, corrected to the file's length
    int64_t m_outerEnd;              // just past the outer chunk's payload
    orummChunkHeader m_chunk;        // current chunk; all zero when none is entered
    int64_t m_chunkHeaderPos;
    int64_t m_chunkPayloadPos;
    int64_t m_chunkEnd;              // payload position + payload size
    int32_t m_encodingNumber;        // 0: samples are stored plain
    wxString m_encodingText;
    FormatCache m_format;
};

// True when `length` bytes at `block` may be read: a null block or a negative length is
// not valid. Logs the test.
bool isMemoryBlockValid(const void* block, int64_t length);
