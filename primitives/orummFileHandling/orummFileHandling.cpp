/*
 * Reads and writes RIFF and Wave64 audio files as a forward walk over chunks, with samples
 * delivered as 32-bit float. One file handle and one current-chunk record (header, payload start,
 * end) are shared by the methods, so a lookup, read or write moves the position the next one
 * starts from. Reading restarts by reopening the file, then searches onward. Writing runs from
 * beginning a chunk through its payload to ending it, and closing the file puts the final length
 * into the outer header. A nonzero encoding number makes the sample payloads pass through an XOR
 * cipher.
 */
#include "orummFileHandling.h"

#include "oruCpuFeatures.h"
#include "oruDitherSamples.h"
#include "oruFile.h"
#include "oruLog.h"

#include <wx/filefn.h>
#include <wx/log.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Indexed by the ORUMM_CHUNK_ constants, so the order here has to follow theirs. Each entry is
// four id characters plus a terminator; Wave64 ids reuse the same text, apart from the outer id
// and the form type, which are lower case there.
const char kRiffIds[ORUMM_CHUNK_COUNT][5] = {"RIFF", "WAVE", "fmt ", "fact", "data", "cart", "PSMK",
                                             "MEXT", "bext", "LIST", "    ", "edat", "ekey", "orue"};
// Wave64 ids have 16 bytes: four characters and a twelve-byte tail. This tail belongs to the outer
// "riff" id alone; the other ids take kWave64Tail.
const uint8_t kWave64RiffTail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const uint8_t kWave64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
// Tail of the sub-format GUID of an extensible "fmt " chunk, after its 16-bit format tag.
const uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr int64_t kExtensibleFmtBytes = 40;  // the longest "fmt " payload we look at
// Fixed payload size of the encoding chunk; what the number or text does not fill stays zero.
constexpr int64_t kEncodingChunkBytes = 128;
constexpr int64_t kMaxEncodingPayload = 1024;  // more than any encoding chunk we write
// Largest value the 32-bit size field of a RIFF header can hold.
constexpr int64_t kMaxRiffSize = 0xFFFFFFFFLL;

const char* logText(const wxString& s) { return s.utf8_str(); }

// The get and put helpers build values from single bytes, so they give the file's little-endian
// order on any machine and need no alignment of p.
uint16_t getLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t getLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t getLe64(const uint8_t* p) { return uint64_t(getLe32(p)) | uint64_t(getLe32(p + 4)) << 32; }
void putLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void putLe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void putLe64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Applied to the first four bytes of a chunk id: anything but a space, digit or ASCII letter shows
// that the walk has landed on something that is not a chunk header.
bool isIdByte(uint8_t b)
{
    return b == ' ' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

uint8_t upper(uint8_t b) { return b >= 'a' && b <= 'z' ? uint8_t(b - 'a' + 'A') : b; }

// An all-zero header is the marker for "no current chunk", as clearCurrentChunk leaves it. An
// empty chunk with a real id does not count, because its id bytes are nonzero.
bool headerIsZero(const orummChunkHeader& h)
{
    for (uint8_t b : h.id)
        if (b) return false;
    return h.size == 0;
}

// Key word of one 4-byte word of an enciphered payload: a stateless mix of the encoding
// number and the word's place, so any part of a payload can be deciphered on its own.
uint32_t keyWord(int32_t number, uint64_t word)
{
    // The number fills the high half and the word index is mixed in from the low end, so
    // neighbouring words of one payload start from different values. The constants and shifts must
    // stay equal to those in keyWords, or data handled by one path could not be read by the other.
    uint64_t z = (uint64_t(uint32_t(number)) << 32 ^ word) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return uint32_t(z ^ (z >> 31));
}

#if defined(__x86_64__)
// Low 64 bits of each lane times a constant, from 32-bit multiplies (AVX2 has no 64-bit one).
ORU_KERNEL_AVX2 inline __m256i mulLow64(__m256i a, uint64_t constant)
{
    const __m256i lo = _mm256_set1_epi64x(int64_t(constant & 0xFFFFFFFFu));
    const __m256i hi = _mm256_set1_epi64x(int64_t(constant >> 32));
    // With a = aHi:aLo and the constant = hi:lo, the product modulo 2^64 is aLo*lo + ((aHi*lo +
    // aLo*hi) << 32). The term aHi*hi starts at bit 64 and is left out.
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), lo), _mm256_mul_epu32(a, hi));
    return _mm256_add_epi64(_mm256_mul_epu32(a, lo), _mm256_slli_epi64(cross, 32));
}

// keyWord of four word indices at once, in the low halves of the lanes.
ORU_KERNEL_AVX2 inline __m256i keyWords(__m256i numberHigh, __m256i word)
{
    __m256i z = _mm256_add_epi64(_mm256_xor_si256(numberHigh, word), _mm256_set1_epi64x(int64_t(0x9E3779B97F4A7C15ULL)));
    z = mulLow64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)), 0xBF58476D1CE4E5B9ULL);
    z = mulLow64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), 0x94D049BB133111EBULL);
    return _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
}

// Deciphers whole words from word index `first` on, eight a step (little-endian: a key word
// applies to its word in one exclusive or); answers how many it did.
ORU_KERNEL_AVX2 int64_t cipherWordsAvx2(uint8_t* p, int64_t words, int32_t number, uint64_t first)
{
    const __m256i numberHigh = _mm256_set1_epi64x(int64_t(uint64_t(uint32_t(number)) << 32));
    // Moves the low 32 bits of the four 64-bit lanes into the lower half of the register, in
    // order. The lower halves of two such results then make eight consecutive key words.
    const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    __m256i word = _mm256_add_epi64(_mm256_set1_epi64x(int64_t(first)), _mm256_setr_epi64x(0, 1, 2, 3));
    const __m256i four = _mm256_set1_epi64x(4);
    int64_t k = 0;
    // Only full groups of eight are done, so 21 words give a result of 16 and the caller finishes
    // the last 5. Loads and stores are the unaligned kind because p may be any address.
    for (; k + 8 <= words; k += 8, p += 32) {
        const __m256i a = _mm256_permutevar8x32_epi32(keyWords(numberHigh, word), lows);
        word = _mm256_add_epi64(word, four);
        const __m256i b = _mm256_permutevar8x32_epi32(keyWords(numberHigh, word), lows);
        word = _mm256_add_epi64(word, four);
        const __m256i keys = _mm256_permute2x128_si256(a, b, 0x20);
        const __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_xor_si256(data, keys));
    }
    return k;
}
#endif

}  // namespace

// ---------------------------------------------------------------------------------
// Construction and state

orummFileHandling::orummFileHandling(const wxString& path, int32_t kind, bool writeMode, bool reportOpenError)
    : m_path(path),
      m_kind(kind == ORUMM_KIND_WAVE64 ? ORUMM_KIND_WAVE64 : ORUMM_KIND_RIFF),
      m_writeMode(writeMode),
      m_reportOpenError(reportOpenError),
      m_error(true),
      m_fileLength(0),
      m_fileHeader{},
      m_outerEnd(0),
      m_chunk{},
      m_chunkHeaderPos(0),
      m_chunkPayloadPos(0),
      m_chunkEnd(0),
      m_encodingNumber(0)
{
    // A constructor cannot return a result, so m_error starts true and is cleared only by a
    // successful create or Open; callers learn the outcome from isValid.
    if (writeMode)
        create(path);
    else
        Open(path, true);
}

orummFileHandling::~orummFileHandling()
{
    close();
}

bool orummFileHandling::isValid() const
{
    return !m_error && m_file && m_file->IsOpened();
}

// Answers -1 when no file is held, so it can be called after a failed open.
int64_t orummFileHandling::position() const
{
    return m_file ? int64_t(m_file->Tell()) : -1;
}

bool orummFileHandling::seekTo(int64_t pos)
{
    // A negative position is refused before it reaches the file; success means the file reports
    // exactly the position asked for.
    if (!m_file || pos < 0) return false;
    wxLogNull quiet;  // a position a hostile size points at is reported by the caller, once
    return m_file->Seek(wxFileOffset(pos)) == wxFileOffset(pos);
}

// Reads up to `count` bytes; the number that arrived.
static int64_t readFully(oruFile& file, void* buffer, int64_t count)
{
    wxLogNull quiet;  // a short read is the caller's to report
    int64_t done = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // A single Read may deliver less than was asked, so the loop goes on until the count is
    // reached or a read gives nothing. End of file and a read error look the same here: the result
    // is below count. Pieces are capped at 1 GiB.
    while (done < count) {
        const size_t piece = size_t(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = file.Read(out + done, piece);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Forgets the current chunk without moving the file position. The next enterNextChunk then reads a
// header from where the file stands instead of jumping to a chunk's end.
void orummFileHandling::clearCurrentChunk()
{
    m_chunk = orummChunkHeader{};
    m_chunkHeaderPos = m_chunkPayloadPos = m_chunkEnd = 0;
}

// Opens for reading and stops just behind the form type, where the first chunk begins. m_error is
// set on entry and cleared only after the outer header has been checked, so an early return leaves
// the object invalid even if a file handle is still held.
bool orummFileHandling::Open(const wxString& path, bool checkEncoding)
{
    m_error = true;
    m_file.reset();
    // The format cache survives a reopen of the same path, which lets readSamples reopen without
    // parsing the "fmt " chunk again.
    if (path != m_path) m_format = FormatCache{};
    m_path = path;
    m_file = std::make_unique<oruFile>(path, ORU_FILE_READ);
    if (!m_file->IsOpened()) {
        if (m_reportOpenError) oruFileReportOpenError(path);
        ORU_LOG(ORU_LOG_ERROR, "Could not open file %s", logText(path));
        m_file.reset();
        return false;
    }
    const int32_t headerBytes = getSizeofMMSUBCHUNKHEADER();
    const int32_t idBytes = getSizeofMMID();
    // Large enough for the longer of the two headers: Wave64 uses 16 id bytes and 8 size bytes,
    // RIFF 4 and 4.
    uint8_t raw[24];
    if (readFully(*m_file, raw, headerBytes) != headerBytes) {
        ORU_LOG(ORU_LOG_ERROR, "orummFileHandling::Open iReadBytes != getSizeofMMSUBCHUNKHEADER()");
        return false;
    }
    m_fileHeader = orummChunkHeader{};
    std::memcpy(m_fileHeader.id, raw, size_t(idBytes));
    if (m_kind == ORUMM_KIND_WAVE64) {
        // A Wave64 size counts its own 24-byte header, a RIFF size does not. Stored sizes are
        // reduced to the payload here, so a field of 124 becomes 100 and the rest of the class
        // treats both kinds alike. A value below 24 would wrap around in the subtraction.
        const uint64_t size = getLe64(raw + 16);
        if (size < 24 || size > uint64_t(INT64_MAX)) {
            ORU_LOG(ORU_LOG_ERROR, "Invalid chunk length");
            return false;
        }
        m_fileHeader.size = size - 24;
    } else {
        m_fileHeader.size = getLe32(raw + 4);
    }
    uint8_t riffId[16];
    chunkIdOf(ORUMM_CHUNK_RIFF, m_kind, riffId);
    if (!idMatches(m_fileHeader.id, riffId)) {
        ORU_LOG(ORU_LOG_WARNING, "File %s is not a riff file...", logText(path));
        return false;
    }
    clearCurrentChunk();
    // First position after the outer chunk. With a RIFF size of 36 and an 8-byte header this is
    // 44. The Wave64 limit above keeps the sum within 64 signed bits.
    m_outerEnd = int64_t(m_fileHeader.size) + headerBytes;
    uint8_t form[16];
    if (readFully(*m_file, form, idBytes) != idBytes) {
        ORU_LOG(ORU_LOG_ERROR, "orummFileHandling::Open iReadBytes != getSizeofMMID()");
        return false;
    }
    m_fileLength = int64_t(m_file->Length());
    if (m_fileLength < m_outerEnd) {
        ORU_LOG(ORU_LOG_WARNING,
                "Riff chunk is 'bigger' than total size of file. File is definitly corrupt! Patching "
                "internal data to match");
        // Pulls the outer end back to the real file length. A claimed size of 1000 in a 508-byte
        // file has its end at 1008, so the excess is 500 and the size becomes 500. The subtraction
        // cannot wrap, because header and form type have already been read and the file is at
        // least that long.
        const int64_t excess = m_outerEnd - m_fileLength;
        m_fileHeader.size -= uint64_t(excess);
        m_outerEnd -= excess;
    }
    m_error = false;
    // readEncodingChunk itself reopens the file; those calls pass false for checkEncoding, which
    // is what ends the recursion.
    if (checkEncoding) readEncodingChunk(m_encodingNumber, m_encodingText);
    return true;
}

// The way back to the first chunk when reading: it clears m_error, measures the file length again
// and drops the current chunk, but keeps the encoding number and text that were read earlier.
bool orummFileHandling::reopen()
{
    return Open(m_path, false);
}

// Starts an empty file that holds only the outer header and the form type. Encoding, format cache
// and current chunk are reset first so that nothing from an earlier file carries over.
bool orummFileHandling::create(const wxString& path)
{
    m_encodingNumber = 0;
    m_encodingText.clear();
    m_error = true;
    m_path = path;
    m_format = FormatCache{};
    clearCurrentChunk();
    ORU_LOG(ORU_LOG_VERBOSE, "Creating file %s", logText(path));
    m_file = std::make_unique<oruFile>(path, ORU_FILE_CREATE_READ_WRITE);
    if (!m_file->IsOpened()) {
        ORU_LOG(ORU_LOG_ERROR, "Could not create %s", logText(path));
        m_file.reset();
        return false;
    }
    uint8_t riffId[16], form[16];
    chunkIdOf(ORUMM_CHUNK_RIFF, m_kind, riffId);
    chunkIdOf(ORUMM_CHUNK_WAVE, m_kind, form);
    // The outer chunk is written as if the form type were its whole payload. That size is
    // provisional; close replaces it once the file's length is known.
    if (!writeChunk(riffId, form, getSizeofMMID(), ORUMM_CHUNK_RIFF)) {
        m_file.reset();
        return false;
    }
    m_error = false;
    return true;
}

void orummFileHandling::close()
{
    // Only a file being written gets its header patched. The size is the file length without the
    // header: a 44-byte RIFF file stores 36. Because m_file is released afterwards, a second call,
    // such as the destructor's, does nothing.
    if (m_writeMode && m_file && m_file->IsOpened()) {
        const int64_t length = int64_t(m_file->Length());
        uint8_t riffId[16];
        chunkIdOf(ORUMM_CHUNK_RIFF, m_kind, riffId);
        if (!seekTo(0) || !beginChunk(riffId, length - getSizeofMMSUBCHUNKHEADER()))
            ORU_LOG(ORU_LOG_ERROR, "Could not finish the file header of %s", logText(m_path));
    }
    m_file.reset();
}

bool orummFileHandling::deleteFile()
{
    ORU_LOG(ORU_LOG_WARNING, "Deleting file %s", logText(m_path));
    // The handle is released before the file is removed, and m_error then makes isValid and the
    // lookups answer false.
    close();
    m_error = true;
    return wxRemoveFile(m_path);
}

// ---------------------------------------------------------------------------------
// Ids

void orummFileHandling::chunkIdOf(int32_t index, int32_t kind, uint8_t id[16])
{
    // Clearing all 16 bytes gives RIFF ids a zero tail and turns an index outside the table into
    // an all-zero id.
    std::memset(id, 0, 16);
    if (index < 0 || index >= ORUMM_CHUNK_COUNT) return;
    if (kind != ORUMM_KIND_WAVE64) {
        std::memcpy(id, kRiffIds[index], 4);
        return;
    }
    if (index == ORUMM_CHUNK_RIFF) {
        std::memcpy(id, "riff", 4);
        std::memcpy(id + 4, kWave64RiffTail, 12);
    } else {
        // Wave64 writes the form type in lower case too; the remaining ids keep the spelling of
        // the table.
        std::memcpy(id, index == ORUMM_CHUNK_WAVE ? "wave" : kRiffIds[index], 4);
        std::memcpy(id + 4, kWave64Tail, 12);
    }
}

bool orummFileHandling::idMatches(const uint8_t* a, const uint8_t* b) const
{
    const size_t n = size_t(getSizeofMMID());
    if (std::memcmp(a, b, n) == 0) return true;
    // If the exact comparison fails, the four characters are compared without regard to case,
    // while the tail must still match byte for byte. For RIFF ids n is 4, so the tail comparison
    // covers zero bytes and succeeds.
    for (size_t i = 0; i < 4; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return std::memcmp(a + 4, b + 4, n - 4) == 0;
}

int32_t orummFileHandling::identifyChunk(char idText[5]) const
{
    // idText is filled before the search, so the caller can log the id even when the result is -1.
    // Only the four characters are compared, ignoring case, not the tail of a Wave64 id.
    std::memcpy(idText, m_chunk.id, 4);
    idText[4] = 0;
    for (int32_t i = 0; i < ORUMM_CHUNK_COUNT; ++i) {
        bool same = true;
        for (int k = 0; k < 4 && same; ++k) same = upper(m_chunk.id[k]) == upper(uint8_t(kRiffIds[i][k]));
        if (same) return i;
    }
    return -1;
}

uint32_t orummFileHandling::getChunkId() const
{
    // The first four id bytes as one little-endian number, the same on any machine: "data" gives
    // 0x61746164.
    return getLe32(m_chunk.id);
}

std::string orummFileHandling::getChunkName(const uint8_t* id) const
{
    // A null id stands for the current chunk. Four characters are copied by count because an id
    // has no terminator, and a first byte of zero, as in a cleared chunk, gives the placeholder
    // text.
    const uint8_t* p = id ? id : m_chunk.id;
    if (p[0] == 0) return "Unknown!";
    return std::string(reinterpret_cast<const char*>(p), 4);
}

// ---------------------------------------------------------------------------------
// Walking the chunks

int32_t orummFileHandling::alignFilePointer()
{
    if (!m_file) return 0;
    // Alignment is measured from the start of the file. A Wave64 position of 45 has remainder 5
    // and moves 3 bytes to 48; a RIFF position of 45 moves 1 byte to 46. The result is the number
    // of bytes moved, 0 if none were needed or padding failed.
    const int64_t alignment = m_kind == ORUMM_KIND_WAVE64 ? 8 : 2;
    const int64_t pos = position();
    const int64_t r = pos % alignment;
    if (r == 0) return 0;
    const int32_t n = int32_t(alignment - r);
    // In write mode the gap is filled with zero bytes rather than skipped, so at the end of the
    // file it becomes part of the file. This also holds when a walk over the chunks comes through
    // here.
    if (m_writeMode) {
        static const uint8_t zeros[8] = {};
        const size_t written = m_file->Write(zeros, size_t(n));
        if (written != size_t(n)) {
            ORU_LOG(ORU_LOG_ERROR, "Could not pad with zeroes, rewinding...");
            // Padding may have been written in part; going back keeps the position as it was on
            // entry, matching the returned 0.
            seekTo(pos);
            return 0;
        }
    } else {
        ORU_LOG(ORU_LOG_WARNING, "File pointer is not aligned. Jumping forward %d bytes", n);
        seekTo(pos + n);
    }
    return n;
}

bool orummFileHandling::skipToEndOfChunk()
{
    if (m_error) return false;
    // With no current chunk there is nothing to skip, and the position stays. This is how the
    // first chunk after the form type is reached.
    if (headerIsZero(m_chunk)) return true;
    if (!seekTo(m_chunkEnd)) {
        ORU_LOG(ORU_LOG_ERROR, "Could not seek to end of chunk");
        m_error = true;
    }
    clearCurrentChunk();
    return !m_error;
}

// Leaves the current chunk and reads the header of the next one, stopping at its payload. False
// has two meanings: at the end of the outer chunk or on a cut-off header m_error stays clear,
// while an impossible size or id sets it and blocks further walking until the file is reopened.
bool orummFileHandling::enterNextChunk()
{
    if (!m_file || !skipToEndOfChunk() || m_error) return false;
    // A chunk's size leaves out its padding, so the pad bytes have to be passed before the end
    // test and before the next header is read.
    alignFilePointer();
    const int64_t pos = position();
    if (pos >= m_outerEnd) {
        ORU_LOG(ORU_LOG_STATUS, "Reached end of parent chunk");
        if (pos < m_fileLength)
            ORU_LOG(ORU_LOG_STATUS, "We have NOT reached the end of FILE so there lies data unread");
        else
            ORU_LOG(ORU_LOG_STATUS, "We have read all data in the file");
        return false;
    }
    clearCurrentChunk();
    const int32_t headerBytes = getSizeofMMSUBCHUNKHEADER();
    uint8_t raw[24];
    if (readFully(*m_file, raw, headerBytes) != headerBytes) {
        ORU_LOG(ORU_LOG_ERROR, "Could not enter chunk. May have reached end of file");
        return false;
    }
    orummChunkHeader h{};
    std::memcpy(h.id, raw, size_t(getSizeofMMID()));
    const int64_t payloadPos = pos + headerBytes;
    if (m_kind == ORUMM_KIND_WAVE64) {
        const uint64_t size = getLe64(raw + 16);
        // The upper limit depends on the payload's position, so that adding the size to it for
        // m_chunkEnd below cannot overflow.
        if (size < 24 || size - 24 > uint64_t(INT64_MAX - payloadPos)) {
            m_error = true;
            ORU_LOG(ORU_LOG_ERROR, "Invalid chunk length");
            return false;
        }
        h.size = size - 24;
    } else {
        h.size = getLe32(raw + 4);
    }
    // Checked before m_chunk is filled in, so a rejected header never becomes the current chunk.
    for (int i = 0; i < 4; ++i) {
        if (!isIdByte(h.id[i])) {
            m_error = true;
            ORU_LOG(ORU_LOG_ERROR, "Invalid chunk id");
            return false;
        }
    }
    m_chunk = h;
    m_chunkPayloadPos = payloadPos;
    m_chunkHeaderPos = pos;
    // The end is taken from the header and may lie beyond the end of the file; checkChunkComplete
    // is the step that trims it.
    m_chunkEnd = payloadPos + int64_t(h.size);
    return true;
}

// Searches forward only, starting behind the current chunk, so a chunk already passed is not found
// until the walk is restarted. On success the file stands at the payload. The id must have the
// full length for the file's kind.
bool orummFileHandling::findChunk(const uint8_t* id)
{
    ORU_LOG(ORU_LOG_VERBOSE, "Trying to find chunk \"%s\"", getChunkName(id).c_str());
    if (m_error) return false;
    for (;;) {
        if (!enterNextChunk()) {
            ORU_LOG(ORU_LOG_WARNING, "Chunk not found...");
            return false;
        }
        if (idMatches(m_chunk.id, id)) {
            ORU_LOG(ORU_LOG_STATUS, "Chunk found!");
            return true;
        }
    }
}

bool orummFileHandling::findChunk(int32_t index)
{
    if (index < 0 || index >= ORUMM_CHUNK_COUNT) return false;
    uint8_t id[16];
    chunkIdOf(index, m_kind, id);
    return findChunk(id);
}

bool orummFileHandling::checkChunkComplete()
{
    // Cuts the current chunk down to what the file holds. A 50-byte payload starting at 100 in a
    // 130-byte file ends 20 bytes too far, so its size becomes 30 and its end 130. The result is
    // false when something was cut.
    const int64_t missing = m_chunkEnd - m_fileLength;
    if (missing < 1) return true;
    ORU_LOG(ORU_LOG_WARNING, "Unexpected end of file. Chunk \"%s\" may be corrupt. (%s bytes are missing)",
            getChunkName().c_str(), std::to_string(missing).c_str());
    const int64_t keep = std::max<int64_t>(0, int64_t(m_chunk.size) - missing);
    m_chunk.size = uint64_t(keep);
    m_chunkEnd = m_chunkPayloadPos + keep;
    return false;
}

// False means there is no further chunk to read. True with index -1 and no buffer means an unknown
// chunk, which the caller can pass over by calling again. True with a known index hands over a
// buffer whose valid part is given by length.
bool orummFileHandling::readNextChunk(std::unique_ptr<uint8_t[]>& buffer, int64_t& length, int32_t& index)
{
    buffer.reset();
    length = 0;
    index = -1;
    if (!isValid() || !enterNextChunk()) return false;
    char idText[5];
    index = identifyChunk(idText);
    if (index < 0) {
        ORU_LOG(ORU_LOG_WARNING, "Unknown chunk \"%s\"", idText);
        return true;
    }
    checkChunkComplete();  // never allocate beyond the bytes the file holds
    const int64_t size = int64_t(m_chunk.size);
    // At least one byte is allocated, so a known but empty chunk still gives a non-null buffer and
    // differs from an unknown one.
    buffer.reset(new uint8_t[size_t(std::max<int64_t>(size, 1))]);
    length = readFully(*m_file, buffer.get(), size);
    // Only these two chunk kinds are enciphered when written, so other payloads are handed over as
    // they are. The offset is 0 because the payload was read from its start.
    if ((index == ORUMM_CHUNK_DATA || index == ORUMM_CHUNK_EDAT) && m_encodingNumber != 0)
        cipher(buffer.get(), length, 0);
    return true;
}

int64_t orummFileHandling::findChunkPosition(int32_t index)
{
    // Reopening would replace the handle with a read-only one, so a file being written is rewound
    // to the first chunk instead. Its outer header does not yet hold the final size, hence the end
    // is taken from the current file length.
    if (m_writeMode) {
        if (!seekTo(getSizeofMMSUBCHUNKHEADER() + getSizeofMMID())) return -1;
        clearCurrentChunk();
        m_outerEnd = m_fileLength = int64_t(m_file->Length());
    } else if (!reopen()) {
        return -1;
    }
    // A hit also leaves the file standing at the returned payload position.
    return findChunk(index) ? m_chunkPayloadPos : -1;
}

// ---------------------------------------------------------------------------------
// Format and samples

int32_t orummFileHandling::bytesPerSampleOfBits(int32_t bits)
{
    // Bytes one stored sample takes: 20- and 22-bit samples fill three bytes like 24-bit ones. The
    // result 0 marks an unsupported width and must be caught before it is used as a divisor.
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 20: case 22: case 24: return 3;
    case 32: return 4;
    case 64: return 8;
    default: return 0;
    }
}

int32_t orummFileHandling::formatCodeOf(int32_t formatTag, int32_t bits)
{
    // Only odd codes come out, since samples in both file kinds are taken as little-endian.
    // Eight-bit PCM is the unsigned format, code 1. Zero means the pair of tag and width cannot be
    // converted.
    if (formatTag == kTagPcm) {
        switch (bits) {
        case 8: return 1;
        case 16: return 3;
        case 20: return 5;
        case 22: return 7;
        case 24: return 9;
        case 32: return 11;
        default: return 0;
        }
    }
    if (formatTag == kTagFloat) return bits == 32 ? 13 : bits == 64 ? 19 : 0;
    return 0;
}

// Reads the format once per path and keeps it. The cache counts as filled even for an unsupported
// format, so the error is logged once and not at each getter call.
void orummFileHandling::fillFormatCache()
{
    if (m_error || m_format.filled) return;
    if (!reopen()) return;
    FormatCache f;
    f.filled = true;
    if (findChunk(ORUMM_CHUNK_FMT)) {
        uint8_t raw[kExtensibleFmtBytes] = {};
        // Longer "fmt " chunks are read only as far as needed; the search for the data chunk goes
        // by the chunk's end and so skips the rest.
        const int64_t want = std::min<int64_t>(int64_t(m_chunk.size), kExtensibleFmtBytes);
        const int64_t got = readFully(*m_file, raw, want);
        // The last field needed, bits per sample, occupies bytes 14 and 15, so 16 bytes are the
        // minimum.
        if (got < 16) {
            ORU_LOG(ORU_LOG_ERROR, "The \"fmt \" chunk holds %lld bytes, too few for a sample format",
                    (long long)got);
        } else {
            f.formatTag = int16_t(getLe16(raw));
            f.channels = int16_t(getLe16(raw + 2));
            f.sampleRate = int32_t(getLe32(raw + 4));
            f.bits = int16_t(getLe16(raw + 14));
            // Extensible format: PCM and float sub-formats are read as their plain kinds.
            if (f.formatTag == kTagExtensible && got >= kExtensibleFmtBytes &&
                std::memcmp(raw + 26, kSubFormatTail, sizeof kSubFormatTail) == 0) {
                // The first two bytes of the sub-format GUID carry the actual format tag. Any tag
                // other than PCM or float leaves the extensible tag in place, which formatCodeOf
                // then judges.
                const uint16_t sub = getLe16(raw + 24);
                if (sub == uint16_t(kTagPcm) || sub == uint16_t(kTagFloat)) f.formatTag = int16_t(sub);
            }
        }
    }
    // Channels and bits both zero mean that no format was read, and the checks below would only
    // add a second message.
    if (f.channels != 0 || f.bits != 0) {
        const int32_t bytes = bytesPerSampleOfBits(f.bits);
        if (f.channels < 1 || f.channels > oruDitherSamples::kMaxChannels || bytes == 0 || f.sampleRate < 1) {
            // Refused here, so that no caller divides by a zero sample size or sizes a
            // buffer by a negative channel count.
            ORU_LOG(ORU_LOG_ERROR,
                    "Unsupported sample format in %s: %d channels, %d bits per sample, %d Hz",
                    logText(m_path), f.channels, f.bits, f.sampleRate);
            if (f.channels < 0) f.channels = 0;
        } else if (formatCodeOf(f.formatTag, f.bits) == 0) {
            // A format the reader cannot convert (A-law, mu-law, ADPCM, 24-bit float...)
            // counts no frames: no caller is promised samples that readSamples cannot give.
            ORU_LOG(ORU_LOG_ERROR, "Unsupported sample format in %s: format tag %d with %d bits per sample cannot be read",
                    logText(m_path), int(uint16_t(f.formatTag)), f.bits);
        } else if (findChunk(ORUMM_CHUNK_DATA)) {
            // The search continues from the "fmt " chunk, so the data chunk has to come after it.
            // A trailing part of a frame is dropped: 2 channels of 24 bits make 6 bytes a frame,
            // so 6004 bytes count as 1000 frames.
            f.frameCount = int64_t(m_chunk.size / uint64_t(f.channels * bytes));
        }
    }
    m_format = f;
}

const orummFileHandling::FormatCache* orummFileHandling::format()
{
    if (m_error) return nullptr;
    fillFormatCache();
    // m_error is tested again because filling the cache walks the file and can set it.
    return m_error ? nullptr : &m_format;
}

// These getters answer 0 while the object is in error. The first call on a path reads the file and
// moves its position; later ones take the cached value.
int32_t orummFileHandling::getChannels() { const FormatCache* f = format(); return f ? f->channels : 0; }
int32_t orummFileHandling::getSampleRate() { const FormatCache* f = format(); return f ? f->sampleRate : 0; }
int64_t orummFileHandling::getFrameCount() { const FormatCache* f = format(); return f ? f->frameCount : 0; }
int32_t orummFileHandling::getBitsPerSample() { const FormatCache* f = format(); return f ? f->bits : 0; }
int32_t orummFileHandling::getFormatTag() { const FormatCache* f = format(); return f ? f->formatTag : 0; }

// Reads from the first frame of the chosen chunk on every call; there is no running read position.
// The result belongs to the caller and is null on failure or when the format counts no frames.
std::unique_ptr<float[]> orummFileHandling::readSamples(int32_t maxFrames, int32_t& framesRead,
                                                        int32_t chunkIndex)
{
    framesRead = 0;
    const FormatCache* f = format();
    if (!f || f->frameCount == 0) return nullptr;
    if (!reopen() || !findChunk(chunkIndex)) {
        ORU_LOG(ORU_LOG_ERROR, "Could not find chunk");
        return nullptr;
    }
    const int32_t code = formatCodeOf(m_format.formatTag, m_format.bits);
    if (code == 0) {
        ORU_LOG(ORU_LOG_ERROR, "Wrong m_iFormatTag, %d, %d bps", m_format.formatTag, m_format.bits);
        return nullptr;
    }
    const int64_t channels = m_format.channels;
    const int64_t frameBytes = channels * bytesPerSampleOfBits(m_format.bits);
    // A negative limit becomes 0. Since maxFrames is 32 bits wide, the count stays in that range,
    // which the conversions to int32_t further down rely on.
    int64_t count = std::min<int64_t>(std::max<int32_t>(maxFrames, 0), m_format.frameCount);
    // Frames are counted from the data chunk, but chunkIndex may name a different one. With 1000
    // frames of 4 bytes cached and a chosen chunk of 400 bytes, the count drops to 100.
    count = std::min<int64_t>(count, int64_t(m_chunk.size) / frameBytes);  // another chunk may be shorter
    const int64_t length = count * frameBytes;
    const int64_t available = std::max<int64_t>(0, m_fileLength - m_chunkPayloadPos);
    if (length > available) {
        // Refused before allocating: the file cannot deliver what its header claims.
        ORU_LOG(ORU_LOG_ERROR, "Read %lld of %lld bytes of data", (long long)available, (long long)length);
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(std::max<int64_t>(length, 1))]);
    const int64_t got = readFully(*m_file, bytes.get(), length);
    if (got != length) {
        ORU_LOG(ORU_LOG_ERROR, "Read %lld of %lld bytes of data", (long long)got, (long long)length);
        return nullptr;
    }
    // Deciphering works on the stored bytes and so has to come before the conversion to float.
    if (m_encodingNumber != 0) cipher(bytes.get(), length, 0);
    std::unique_ptr<float[]> samples(new float[size_t(std::max<int64_t>(count * channels, 1))]);
    // Code 13 is the 32-bit float format, the type of the returned samples.
    oruDitherSamples converter(code, 13);
    if (!converter.convert(bytes.get(), samples.get(), int32_t(count), int32_t(channels))) {
        ORU_LOG(ORU_LOG_ERROR, "Could not convert the samples of %s", logText(m_path));
        return nullptr;
    }
    framesRead = int32_t(count);
    return samples;
}

// ---------------------------------------------------------------------------------
// Encoding marker and cipher

void orummFileHandling::cipher(uint8_t* bytes, int64_t length, int64_t offsetInPayload) const
{
    // One key word serves the up to four bytes of its word that lie in the range: byte b of a
    // word takes bits 8b.. of the key. The bytes before the first word boundary and after the
    // last whole word go one by one; the whole words between them in a loop of their own, which
    // on a little-endian machine (the key word's own byte order) takes each in one exclusive or.
    const auto oneByOne = [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            // The key depends on the place within the payload, not within the buffer. Payload byte
            // 6 lies in word 1 as its byte 2, so it takes bits 16 to 23 of that key word.
            const uint64_t at = uint64_t(offsetInPayload + i);
            bytes[i] ^= uint8_t(keyWord(m_encodingNumber, at / 4) >> (8 * (at % 4)));
        }
    };
    if (length <= 0) return;
    // Bytes up to the next word boundary of the payload. For offset 6 and length 11 the head is 2
    // bytes, then come 2 whole words, tail is 10 and one byte is left over; the first whole word
    // has index 8 / 4 = 2.
    const int64_t head = std::min<int64_t>(length, int64_t((4 - uint64_t(offsetInPayload) % 4) % 4));
    oneByOne(0, head);
    const int64_t words = (length - head) / 4;
    const int64_t tail = head + 4 * words;
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t first = uint64_t(offsetInPayload + head) / 4;
        uint8_t* p = bytes + head;
        int64_t k = 0;
#if defined(__x86_64__)
        // Eight words a step in AVX2 registers where the processor has them: the same key words.
        if (oruHasAvx2()) {
            k = cipherWordsAvx2(p, words, m_encodingNumber, first);
            p += 4 * k;
        }
#endif
        // Takes the words the wide loop left over, or all of them without AVX2. The copies through
        // memcpy are needed because the head aligns to the payload's words, not to a memory
        // address.
        for (; k < words; ++k, p += 4) {
            uint32_t word;
            std::memcpy(&word, p, 4);
            word ^= keyWord(m_encodingNumber, first + uint64_t(k));
            std::memcpy(p, &word, 4);
        }
    } else {
        // On a big-endian machine a key word's bytes lie the other way round in memory, so the
        // whole words are also handled byte by byte.
        oneByOne(head, tail);
    }
    oneByOne(tail, length);
}

// The encoding payload holds either a decimal number or a text. Both outputs are reset before the
// file is touched, so a failure leaves them as "no encoding". The result only tells whether the
// chunk was found.
bool orummFileHandling::readEncodingChunk(int32_t& number, wxString& text)
{
    number = 0;
    text.clear();
    if (!reopen()) return false;
    bool found = false;
    if (findChunk(ORUMM_CHUNK_ORUE)) {
        found = true;
        const int64_t available = std::max<int64_t>(0, m_fileLength - m_chunkPayloadPos);
        // The size from the header is limited by the bytes in the file and by a fixed maximum
        // before any memory is reserved for it.
        const int64_t want = std::min({int64_t(m_chunk.size), available, kMaxEncodingPayload});
        std::string payload(size_t(want), '\0');
        payload.resize(size_t(readFully(*m_file, payload.data(), want)));
        int64_t value = 0;
        // Leading digits are taken until the first other character, usually a zero byte. Limiting
        // the value after each digit keeps a long row of digits from overflowing: it stops at
        // INT32_MAX.
        for (size_t i = 0; i < payload.size() && payload[i] >= '0' && payload[i] <= '9'; ++i)
            value = std::min<int64_t>(value * 10 + (payload[i] - '0'), INT32_MAX);
        number = int32_t(value);
        // Without a positive number the payload is taken as text up to its first zero byte.
        if (number < 1) {
            const std::string raw = payload.substr(0, payload.find('\0'));
            text = wxString::FromUTF8(raw.data(), raw.size());
            // FromUTF8 gives an empty string for bytes that are not valid UTF-8; these are then
            // read as Latin-1, where each byte is a character.
            if (text.empty() && !raw.empty()) text = wxString(raw.data(), wxConvISO8859_1, raw.size());
        }
        ORU_LOG(ORU_LOG_STATUS, "The file is using oru data encoding: Integer = %d, String = %s", number,
                logText(text));
    } else {
        ORU_LOG(ORU_LOG_STATUS, "The file is not using oru data encoding");
    }
    // Puts the file back at its first chunk and clears an error the search may have met, so a
    // broken chunk further on does not by itself make the file unusable.
    reopen();
    return found;
}

// Takes effect for payloads written from now on, so it has to come before the sample data. The
// number 0 with an empty text switches encoding off and writes no chunk.
void orummFileHandling::setEncoding(int32_t number, const wxString& text)
{
    m_encodingNumber = number;
    m_encodingText = text;
    if (number == 0 && text.empty()) return;
    uint8_t payload[kEncodingChunkBytes] = {};
    // A nonzero number takes precedence, and the text is then not stored in the file.
    if (number != 0) {
        std::snprintf(reinterpret_cast<char*>(payload), sizeof payload, "%d", number);
    } else {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        // One byte less than the buffer is copied, so the text ends with a zero byte however long
        // it is.
        std::memcpy(payload, utf8.data(), std::min<size_t>(utf8.length(), kEncodingChunkBytes - 1));
    }
    // The marker itself stays readable although the number is already set, because
    // writeChunkPayload enciphers only the data and edat chunks.
    writeChunk(ORUMM_CHUNK_ORUE, payload, kEncodingChunkBytes);
}

// ---------------------------------------------------------------------------------
// Writing

bool orummFileHandling::writeHeader(const orummChunkHeader& header)
{
    const int32_t headerBytes = getSizeofMMSUBCHUNKHEADER();
    uint8_t raw[24] = {};
    std::memcpy(raw, header.id, size_t(getSizeofMMID()));
    // The counterpart of reading: Wave64 adds the 24 header bytes to the payload size, RIFF stores
    // the payload size alone.
    if (m_kind == ORUMM_KIND_WAVE64)
        putLe64(raw + 16, header.size + 24);
    else
        putLe32(raw + 4, uint32_t(header.size));
    const int64_t pos = position();
    if (m_file->Write(raw, size_t(headerBytes)) != size_t(headerBytes)) {
        // Going back means the next write overwrites a header that was only partly written.
        seekTo(pos);
        return false;
    }
    return true;
}

// Writes a header at the next aligned position and makes the chunk current, leaving the file at
// its payload. The size may be provisional, since endChunk replaces it with the measured one. A
// missing file sets m_error; a size that does not fit only gives false.
bool orummFileHandling::beginChunk(const uint8_t* id, int64_t payloadSize)
{
    if (!m_file) {
        m_error = true;
        return false;
    }
    if (payloadSize < 0 || (m_kind != ORUMM_KIND_WAVE64 && payloadSize > kMaxRiffSize)) {
        ORU_LOG(ORU_LOG_ERROR, "Invalid chunk length");
        return false;
    }
    orummChunkHeader h{};
    std::memcpy(h.id, id, size_t(getSizeofMMID()));
    h.size = uint64_t(payloadSize);
    alignFilePointer();
    // Taken after the padding, since endChunk comes back to exactly this position.
    m_chunkHeaderPos = position();
    if (!writeHeader(h)) return false;
    m_chunkPayloadPos = position();
    m_chunk = h;
    m_chunkEnd = m_chunkPayloadPos + payloadSize;
    return true;
}

bool orummFileHandling::beginChunk(int32_t index, int64_t payloadSize)
{
    if (index < 0 || index >= ORUMM_CHUNK_COUNT) return false;
    uint8_t id[16];
    chunkIdOf(index, m_kind, id);
    return beginChunk(id, payloadSize);
}

// Can be called repeatedly to write one payload in pieces.
bool orummFileHandling::writeChunkPayload(const void* bytes, int64_t length, int32_t index)
{
    if (!m_file || length < 0 || (!bytes && length > 0)) return false;
    const int64_t pos = position();
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    std::unique_ptr<uint8_t[]> enciphered;
    if (m_encodingNumber != 0 && (index == ORUMM_CHUNK_DATA || index == ORUMM_CHUNK_EDAT) && length > 0) {
        // The caller's bytes are const, so enciphering is done on a copy.
        enciphered.reset(new uint8_t[size_t(length)]);
        std::memcpy(enciphered.get(), data, size_t(length));
        // The offset comes from the file position, so pieces of any length continue the key where
        // the last one stopped, and the payload can later be deciphered in one go.
        cipher(enciphered.get(), length, pos - m_chunkPayloadPos);
        data = enciphered.get();
    }
    int64_t done = 0;
    while (done < length) {
        const size_t piece = size_t(std::min<int64_t>(length - done, 1 << 30));
        if (m_file->Write(data + done, piece) != piece) break;
        done += int64_t(piece);
    }
    if (done != length) {
        // Restores the starting position, so a failed piece does not count in the size endChunk
        // measures.
        seekTo(pos);
        return false;
    }
    return true;
}

bool orummFileHandling::endChunk()
{
    if (!m_file) return false;
    // The size is whatever lies between payload start and current position, so the file must stand
    // at the end of the payload. It is measured before padding: five bytes in a RIFF file record
    // size 5 and occupy 6.
    const int64_t size = position() - m_chunkPayloadPos;
    alignFilePointer();
    const int64_t here = position();
    orummChunkHeader current = m_chunk;
    // Writes the header a second time over the first one. That position is already aligned, so
    // beginChunk adds no padding there.
    if (!seekTo(m_chunkHeaderPos) || !beginChunk(current.id, size)) {
        seekTo(here);
        return false;
    }
    // Returns behind the padding, where the next chunk can begin.
    seekTo(here);
    ORU_LOG(ORU_LOG_VERBOSE, "Done with chunk \"%s\" (%s bytes)", getChunkName(current.id).c_str(),
            std::to_string(size).c_str());
    return true;
}

// The id goes into the header, while the index only decides whether the payload is enciphered.
bool orummFileHandling::writeChunk(const uint8_t* id, const void* bytes, int64_t length, int32_t index)
{
    ORU_LOG(ORU_LOG_VERBOSE, "Writing complete chunk \"%s\" (%s bytes)", getChunkName(id).c_str(),
            std::to_string(length).c_str());
    if (!beginChunk(id, length) || !writeChunkPayload(bytes, length, index)) return false;
    return endChunk();
}

bool orummFileHandling::writeChunk(int32_t index, const void* bytes, int64_t length)
{
    if (index < 0 || index >= ORUMM_CHUNK_COUNT) return false;
    uint8_t id[16];
    chunkIdOf(index, m_kind, id);
    return writeChunk(id, bytes, length, index);
}

bool orummFileHandling::writeFloatData(const float* samples, int32_t frames, int32_t channels,
                                       int32_t sampleRate)
{
    if (!m_file || !m_writeMode) return false;
    // The block align field (channels x 4) has 16 bits.
    if (channels < 1 || channels > 16383 || frames < 0 || sampleRate < 1 || (!samples && frames > 0)) {
        ORU_LOG(ORU_LOG_ERROR, "Cannot write %d frames of %d channels at %d Hz", frames, channels, sampleRate);
        return false;
    }
    // Widened before multiplying, because frames times channels times 4 can exceed 32 bits.
    const int64_t payload = int64_t(frames) * channels * 4;
    const int64_t byteRate = int64_t(sampleRate) * channels * 4;
    // The byte rate field has 32 bits in both kinds; a RIFF file also caps the payload.
    if (byteRate > kMaxRiffSize || (m_kind != ORUMM_KIND_WAVE64 && payload > kMaxRiffSize - 64)) {
        ORU_LOG(ORU_LOG_ERROR, "%lld bytes of samples do not fit in a RIFF file", (long long)payload);
        return false;
    }
    // The 16-byte form of the "fmt " payload: tag, channels, sample rate, byte rate, block align,
    // bits. Stereo at 48000 Hz gives a byte rate of 384000 and a block align of 8.
    uint8_t fmt[16];
    putLe16(fmt, uint16_t(kTagFloat));
    putLe16(fmt + 2, uint16_t(channels));
    putLe32(fmt + 4, uint32_t(sampleRate));
    putLe32(fmt + 8, uint32_t(byteRate));
    putLe16(fmt + 12, uint16_t(channels * 4));
    putLe16(fmt + 14, 32);
    if (!writeChunk(ORUMM_CHUNK_FMT, fmt, sizeof fmt)) return false;
    // The full payload size is known in advance, so the header is right from the start and
    // endChunk writes the same value again.
    if (!beginChunk(ORUMM_CHUNK_DATA, payload)) return false;
    // Samples go out as 32-bit little-endian floats, piece by piece.
    constexpr int32_t kPiece = 4096;
    // A fixed stack buffer of 16384 bytes keeps memory use independent of the length of the audio.
    uint8_t bytes[kPiece * 4];
    const int64_t total = int64_t(frames) * channels;
    for (int64_t done = 0; done < total;) {
        const int32_t n = int32_t(std::min<int64_t>(kPiece, total - done));
        for (int32_t i = 0; i < n; ++i) {
            uint32_t bits;
            // Copies the bit pattern of the float into an integer, so putLe32 can store it in the
            // file's byte order on any machine.
            std::memcpy(&bits, &samples[done + i], 4);
            putLe32(bytes + 4 * i, bits);
        }
        if (!writeChunkPayload(bytes, int64_t(n) * 4, ORUMM_CHUNK_DATA)) {
            ORU_LOG(ORU_LOG_ERROR, "Could not write the samples of %s", logText(m_path));
            return false;
        }
        done += n;
    }
    return endChunk();
}

// Replaces the payload of an existing chunk in place. The caller's position is restored on both
// success and failure, so writing can go on where it was.
bool orummFileHandling::rewriteChunk(int32_t index, const void* bytes, int64_t length)
{
    if (!m_file) return false;
    const int64_t here = position();
    // The search starts at the first chunk, and the end of the outer chunk is taken from the file
    // length, as in findChunkPosition.
    seekTo(getSizeofMMSUBCHUNKHEADER() + getSizeofMMID());
    clearCurrentChunk();
    m_outerEnd = m_fileLength = int64_t(m_file->Length());
    bool result = false;
    if (!findChunk(index)) {
        ORU_LOG(ORU_LOG_BUG, "Chunk to be re-written was not found in file");
    } else if (!isMemoryBlockValid(bytes, length) || length < int64_t(m_chunk.size)) {
        ORU_LOG(ORU_LOG_BUG, "Chunk payload to be re-written is not 100%% readble");
    } else {
        // Exactly the old size is written and surplus input is ignored, so the header stays
        // correct and the following chunks do not move.
        result = writeChunkPayload(bytes, int64_t(m_chunk.size), index);
    }
    seekTo(here);
    return result;
}

// Tests for a null pointer and a negative length without reading the block; a length of zero
// passes.
bool isMemoryBlockValid(const void* block, int64_t length)
{
    ORU_FUNCTION_SCOPE();
    ORU_LOG(ORU_LOG_ERROR, "Testing memory block 0x%08lx (%d bytes)", (unsigned long)(uintptr_t)block,
            int(std::min<int64_t>(length, INT_MAX)));
    if (!block || length < 0) {
        ORU_LOG(ORU_LOG_ERROR, "Memory block was not valid");
        return false;
    }
    return true;
}
