/*
 * Exercises orummFileHandling from both sides: files it writes are compared byte for byte with
 * hand-built ones and read back, and hand-built files, many of them damaged, are opened to see
 * what the getters, the sample reader and the chunk listing return. A test puts its file in its
 * own TempFolder, and a writer's scope ends before the finished file is read through a new object.
 * LogCapture stands in scope around a step whose message matters. The expected sizes and offsets
 * follow from the chunk layout, so a change to that layout means working them out again.
 */
#include <gtest/gtest.h>

#include "orummFileHandling.h"
#include "wavTestSupport.h"

#include <climits>
#include <cstring>

namespace {

// Builds sample data low byte first whatever the machine's own order is. The cast to uint16_t
// keeps the two's complement bits, so -32768 becomes the bytes 00 80.
Bytes pcm16(std::initializer_list<int16_t> samples)
{
    Bytes b;
    for (int16_t s : samples) b += le16(uint16_t(s));
    return b;
}

// The arguments are format tag, channels, rate and bits per sample; tag 1 is PCM. With kData4 it
// makes the smallest readable file here: 8 bytes at 2 bytes per frame, so 4 frames.
const Bytes kFmtMono16 = chunk("fmt ", fmtPayload(1, 1, 44100, 16));
const Bytes kData4 = chunk("data", pcm16({0, 16384, -32768, 32767}));

// Holds what the getters report for one file; the header cases use the same type for the expected
// values, so both sides compare field by field.
struct Opened {
    bool valid;
    int32_t channels;
    int32_t rate;
    int64_t frames;
};

Opened probe(const std::string& path, int32_t kind = ORUMM_KIND_RIFF)
{
    orummFileHandling f(path, kind, false);
    Opened o{f.isValid(), f.getChannels(), f.getSampleRate(), f.getFrameCount()};
    // Validity is asked before and after the getters, because a file that turns invalid while they
    // read it must count as invalid. Braced initialisers run left to right, so the first isValid()
    // does come before the getters.
    o.valid = o.valid && f.isValid();
    return o;
}

}  // namespace

TEST(orummWrite, FloatFileByteForByte)
{
    TempFolder dir;
    const float samples[6] = {0.5f, -0.5f, 1.0f, -1.0f, 0.25f, 0.0f};
    // Both kinds must give exactly the same bytes, since one expected string serves them both.
    for (int32_t kind : {ORUMM_KIND_RIFF, ORUMM_KIND_RIFF_ALT}) {
        const std::string path = dir.file("out" + std::to_string(kind) + ".wav");
        {
            orummFileHandling w(path, kind, true);
            ASSERT_TRUE(w.isValid());
            ASSERT_TRUE(w.writeFloatData(samples, 3, 2, 48000));
        }
        // The numbers follow from 3 frames of 2 float channels: block align 2 * 4 = 8, byte rate
        // 48000 * 8 = 384000, data 3 * 8 = 24. The RIFF size leaves out its own 8-byte header: 4 +
        // (8 + 16) + (8 + 24) = 60, for a file of 68 bytes.
        Bytes expected = "RIFF" + le32(60) + "WAVE" + "fmt " + le32(16) + le16(3) + le16(2) + le32(48000) +
                         le32(384000) + le16(8) + le16(32) + "data" + le32(24);
        for (float s : samples) {
            uint32_t bits;
            std::memcpy(&bits, &s, 4);
            expected += le32(bits);
        }
        EXPECT_EQ(readBytes(path), expected);
        ASSERT_EQ(expected.size(), 68u);

        orummFileHandling r(path, kind, false);
        EXPECT_EQ(r.getChannels(), 2);
        EXPECT_EQ(r.getSampleRate(), 48000);
        EXPECT_EQ(r.getFrameCount(), 3);
        int32_t n = 0;
        // Asking for more frames than the file has is allowed: 100 are asked for and n reports the
        // 3 that exist.
        auto back = r.readSamples(100, n);
        ASSERT_TRUE(back);
        ASSERT_EQ(n, 3);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], samples[i]);
    }
}

TEST(orummWrite, Wave64FloatFileReadsBack)
{
    TempFolder dir;
    const std::string path = dir.file("out.w64");
    const float samples[3] = {0.125f, -0.75f, 0.5f};
    {
        orummFileHandling w(path, ORUMM_KIND_WAVE64, true);
        ASSERT_TRUE(w.writeFloatData(samples, 3, 1, 96000));
    }
    const Bytes file = readBytes(path);
    // riff GUID, size = whole file, wave GUID, "fmt " (24 + 16), "data" (24 + 12, padded to 8).
    EXPECT_EQ(file.size(), 40u + 40u + 24u + 16u);
    EXPECT_EQ(file.substr(0, 16), w64Id("riff"));
    // Unlike RIFF, a Wave64 size covers the whole file with its header and padding, here 120
    // bytes.
    EXPECT_EQ(file.substr(16, 8), le64(file.size()));
    EXPECT_EQ(file.substr(24, 16), w64Id("wave"));
    EXPECT_EQ(file.substr(40, 16), w64Id("fmt "));
    EXPECT_EQ(file.substr(56, 8), le64(40));
    EXPECT_EQ(file.substr(80, 16), w64Id("data"));
    // A chunk size counts its 24-byte header but not the padding: 24 + 12 = 36. The next multiple
    // of 8 is 40, so the 4 bytes from offset 116 are padding and must be zero.
    EXPECT_EQ(file.substr(96, 8), le64(36));
    EXPECT_EQ(file.substr(116, 4), Bytes(4, '\0'));

    orummFileHandling r(path, ORUMM_KIND_WAVE64, false);
    EXPECT_EQ(r.getSampleRate(), 96000);
    int32_t n = 0;
    auto back = r.readSamples(3, n);
    ASSERT_TRUE(back);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i], samples[i]);
}

TEST(orummWrite, RefusesWhatItCannotWrite)
{
    TempFolder dir;
    // One writer takes all the bad calls below, each of which must be refused whatever was refused
    // before it.
    orummFileHandling w(dir.file("bad.wav"), ORUMM_KIND_RIFF, true);
    const float s = 0.0f;
    EXPECT_FALSE(w.writeFloatData(&s, 1, 0, 48000));
    EXPECT_FALSE(w.writeFloatData(&s, -1, 1, 48000));
    EXPECT_FALSE(w.writeFloatData(&s, 1, 1, 0));
    EXPECT_FALSE(w.writeFloatData(nullptr, 1, 1, 48000));
    // 2147483647 frames * 2 channels * 4 bytes is about 17 GB, while a RIFF size field ends just
    // below 4 GiB.
    EXPECT_FALSE(w.writeFloatData(&s, INT_MAX, 2, 48000));  // more than a RIFF file holds
    // 16384 channels * 4 bytes = 65536, one more than 16 bits can hold. With zero frames the data
    // size is no problem, so only the format can cause the refusal.
    EXPECT_FALSE(w.writeFloatData(&s, 0, 16384, 48000));    // block align beyond 16 bits
    EXPECT_FALSE(w.writeFloatData(&s, 0, 2, INT_MAX));      // byte rate beyond 32 bits

    LogCapture log;
    orummFileHandling none(dir.file("no/such/dir/x.wav"), ORUMM_KIND_RIFF, true);
    EXPECT_FALSE(none.isValid());
    // A writer whose file could not be created stays usable as an object: calls on it return
    // false.
    EXPECT_FALSE(none.writeFloatData(&s, 1, 1, 48000));
    EXPECT_TRUE(log.contains("Could not create"));
}

// Files assembled byte by byte: what opens, what the getters say, what is logged.
TEST(orummRead, HeaderAndChunkWalkCases)
{
    // Valid describes the container, not whether its samples can be used: a file with no "fmt "
    // chunk or an unsupported format stays valid with zero frames, while a wrong signature, a bad
    // chunk id or a truncated header makes it invalid.
    struct Case {
        const char* name;
        Bytes file;
        Opened expected;
        const char* logged;  // substring of a row, or null
    };
    const Bytes odd = chunk("junk", "abc");  // 3 bytes and a pad byte
    // Chunk order matters: with "data" before "fmt " the channels and rate are still found, but no
    // frames are counted. In the 20-bit case a sample takes 3 bytes, so 18 bytes of stereo make 18
    // / 6 = 3 frames.
    const Case cases[] = {
        {"plain", riff(kFmtMono16 + kData4), {true, 1, 44100, 4}, nullptr},
        {"lower-case riff", "riff" + riff(kFmtMono16 + kData4).substr(4), {true, 1, 44100, 4}, nullptr},
        {"not riff", "RIFX" + riff(kFmtMono16 + kData4).substr(4), {false, 0, 0, 0}, "is not a riff file"},
        {"other form type", riff(kFmtMono16 + kData4, -1, "AVI "), {true, 1, 44100, 4}, nullptr},
        {"header claims more", riff(kFmtMono16 + kData4, 100000), {true, 1, 44100, 4}, "Patching"},
        {"data before fmt", riff(kData4 + kFmtMono16), {true, 1, 44100, 0}, nullptr},
        {"no fmt", riff(kData4), {true, 0, 0, 0}, nullptr},
        {"LIST before fmt and odd chunk", riff(chunk("LIST", "INFOISFT" + le32(5) + "sox!\0") + kFmtMono16 + odd + kData4),
         {true, 1, 44100, 4}, "Jumping forward 1 bytes"},
        {"invalid chunk id", riff(kFmtMono16 + chunk("da\x01a", "xx") + kData4), {false, 0, 0, 0}, "Invalid chunk id"},
        {"truncated header", Bytes("RIFF\x04", 5), {false, 0, 0, 0}, "getSizeofMMSUBCHUNKHEADER"},
        {"truncated form", Bytes("RIFF\x04\0\0\0WA", 10), {false, 0, 0, 0}, "getSizeofMMID"},
        {"20-bit in 3 bytes", riff(chunk("fmt ", fmtPayload(1, 2, 8000, 20)) + chunk("data", Bytes(18, '\x11'))),
         {true, 2, 8000, 3}, nullptr},
        {"fmt too short", riff(chunk("fmt ", Bytes(10, '\x01')) + kData4), {true, 0, 0, 0}, "too few"},
        // Hostile formats: never a division by zero or a negative size.
        {"zero bits", riff(chunk("fmt ", fmtPayload(1, 1, 8000, 0)) + kData4), {true, 1, 8000, 0}, "Unsupported sample format"},
        {"4 bits", riff(chunk("fmt ", fmtPayload(1, 1, 8000, 4)) + kData4), {true, 1, 8000, 0}, "Unsupported sample format"},
        {"negative channels", riff(chunk("fmt ", fmtPayload(1, 0xFFFF, 8000, 16)) + kData4), {true, 0, 8000, 0},
         "Unsupported sample format"},
        {"25 channels", riff(chunk("fmt ", fmtPayload(1, 25, 8000, 16)) + kData4), {true, 25, 8000, 0},
         "Unsupported sample format"},
        {"zero rate", riff(chunk("fmt ", fmtPayload(1, 1, 0, 16)) + kData4), {true, 1, 0, 0}, "Unsupported sample format"},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.file("t.wav"), c.file);
        LogCapture log;
        const Opened o = probe(dir.file("t.wav"));
        EXPECT_EQ(o.valid, c.expected.valid);
        EXPECT_EQ(o.channels, c.expected.channels);
        EXPECT_EQ(o.rate, c.expected.rate);
        EXPECT_EQ(o.frames, c.expected.frames);
        // A null entry leaves the log unchecked; it does not demand that nothing was logged.
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        }
        // Whatever the file, reading samples never crashes and agrees with the frame count.
        orummFileHandling f(dir.file("t.wav"), ORUMM_KIND_RIFF, false);
        // Starting at -1 shows that readSamples sets the count itself, also when it returns no
        // samples.
        int32_t n = -1;
        // INT_MAX must be cut to the frames present before memory is sized by it.
        auto s = f.readSamples(INT_MAX, n);
        EXPECT_EQ(s != nullptr, c.expected.frames > 0);
        EXPECT_EQ(n, int32_t(c.expected.frames));
    }
}

TEST(orummRead, SampleReadingCases)
{
    TempFolder dir;
    const std::string path = dir.file("s.wav");
    // The samples outlive the reader: f is destroyed when the lambda returns, and the caller owns
    // the buffer. Every call overwrites the same file, so no case depends on the one before.
    auto read = [&](const Bytes& file, int32_t max, int32_t& n) {
        writeBytes(path, file);
        orummFileHandling f(path, ORUMM_KIND_RIFF, false);
        return f.readSamples(max, n);
    };
    int32_t n = 0;
    // A maximum below the frame count reads that many frames from the start.
    auto s = read(riff(kFmtMono16 + kData4), 2, n);
    ASSERT_TRUE(s);
    EXPECT_EQ(n, 2);
    EXPECT_FLOAT_EQ(s[1], 16384.0f / 32767.0f);

    // A "data" chunk shorter than it says fails before anything is allocated for it.
    {
        LogCapture log;
        // Three whole samples are present, yet none is returned: sample reading is all or nothing.
        // The size 0xFFFFFFF0 is 4294967280, the number the log must show beside the 6 bytes
        // found.
        const Bytes shortData = "data" + le32(0xFFFFFFF0u) + pcm16({1, 2, 3});
        s = read(riff(kFmtMono16 + shortData), INT_MAX, n);
        EXPECT_FALSE(s);
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(log.contains("Read 6 of 4294967280 bytes of data"));
    }
    // Extensible with PCM sub-format reads as PCM; any other sub-format is refused.
    const Bytes guidPcm = le16(1) + Bytes("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // The two sub-formats differ only in their first two bytes, which hold the format tag; the
    // other 14 are the same, so the decision has to come from the tag.
    const Bytes guidOther = le16(0x92) + Bytes("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    auto ext = [](const Bytes& guid) {
        // An extensible header is the 16 common bytes and a length of 22 for what follows: 2 bytes
        // of valid bits, 4 of channel mask and 16 of sub-format.
        return chunk("fmt ", fmtPayload(0xFFFE, 1, 8000, 24).substr(0, 16) + le16(22) + le16(24) + le32(4) + guid);
    };
    // Little-endian 24-bit 0x400000 and 0xC00000, that is 4194304 and -4194304. Widened by 8 bits
    // they become plus and minus 1073741824, the numerators expected below.
    const Bytes data24 = chunk("data", Bytes("\x00\x00\x40\x00\x00\xC0", 6));
    s = read(riff(ext(guidPcm) + data24), 10, n);
    ASSERT_TRUE(s);
    ASSERT_EQ(n, 2);
    EXPECT_FLOAT_EQ(s[0], 1073741824.0f / 2147418112.0f);
    EXPECT_FLOAT_EQ(s[1], -1073741824.0f / 2147418112.0f);
    {
        LogCapture log;
        s = read(riff(ext(guidOther) + data24), 10, n);
        EXPECT_FALSE(s);
        // The message names the outer tag 0xFFFE = 65534, not the tag inside the sub-format.
        EXPECT_TRUE(log.contains("format tag 65534 with 24 bits per sample cannot be read"));
    }
    // A format the reader cannot convert counts no frames, and the log says why: A-law and
    // mu-law (8 bits, tags 6 and 7), 24-bit float.
    for (const auto& [tag, bits] : {std::pair{6, 8}, std::pair{7, 8}, std::pair{3, 24}}) {
        LogCapture log;
        writeBytes(path, riff(chunk("fmt ", fmtPayload(tag, 1, 8000, bits)) + chunk("data", Bytes("\x01\x02\x03\x04\x05\x06", 6))));
        orummFileHandling f(path, ORUMM_KIND_RIFF, false);
        EXPECT_EQ(f.getFrameCount(), 0) << tag;
        // The getters still describe a format that cannot be read, so a caller can say what the
        // file holds even though its frame count is 0.
        EXPECT_EQ(f.getChannels(), 1) << tag;
        EXPECT_EQ(f.getFormatTag(), tag);
        EXPECT_TRUE(log.contains("format tag " + std::to_string(tag) + " with " + std::to_string(bits) +
                                 " bits per sample cannot be read")) << tag;
        EXPECT_FALSE(f.readSamples(10, n));
        EXPECT_EQ(n, 0);
    }
    // Float 64 and unsigned 8-bit.
    double d[2] = {0.5, -0.25};
    // The doubles go in as they lie in memory, which matches the file's byte order only on a
    // little-endian machine. The 16 bytes make one stereo frame, and both values are exact in
    // float, so they compare with EXPECT_EQ.
    s = read(riff(chunk("fmt ", fmtPayload(3, 2, 8000, 64)) + chunk("data", Bytes(reinterpret_cast<char*>(d), 16))),
             10, n);
    ASSERT_TRUE(s);
    EXPECT_EQ(s[0], 0.5f);
    EXPECT_EQ(s[1], -0.25f);
    s = read(riff(chunk("fmt ", fmtPayload(1, 1, 8000, 8)) + chunk("data", Bytes("\x80\x7F\x00", 3))), 10, n);
    ASSERT_TRUE(s);
    ASSERT_EQ(n, 3);
    // Silence is byte 127, not 128: 0x80 gives 1/128, 0x7F gives 0 and 0x00 gives -127/128.
    EXPECT_EQ(s[0], 0.0078125f);
    EXPECT_EQ(s[1], 0.0f);
    EXPECT_EQ(s[2], -0.9921875f);
}

TEST(orummRead, Wave64Cases)
{
    TempFolder dir;
    const std::string path = dir.file("t.w64");
    const Bytes fmt = w64Chunk("fmt ", fmtPayload(1, 2, 22050, 16));
    const Bytes data = w64Chunk("data", pcm16({1, 2, 3, 4, 5, 6}));
    // The LIST chunk takes 24 + 3 = 27 bytes and is padded to 32; a reader that did not round up
    // to 8 would miss the "fmt " chunk behind it.
    writeBytes(path, w64(w64Chunk("LIST", "odd") + fmt + data));
    Opened o = probe(path, ORUMM_KIND_WAVE64);
    EXPECT_TRUE(o.valid);
    EXPECT_EQ(o.channels, 2);
    EXPECT_EQ(o.rate, 22050);
    EXPECT_EQ(o.frames, 3);

    // A chunk size below its own header is refused.
    LogCapture log;
    // A Wave64 size includes the 24-byte chunk header, so 10 would mean a negative payload.
    writeBytes(path, w64(fmt + w64Id("data") + le64(10) + Bytes(8, '\0')));
    o = probe(path, ORUMM_KIND_WAVE64);
    EXPECT_EQ(o.frames, 0);
    EXPECT_TRUE(log.contains("Invalid chunk length"));
    // So is a size that would run past every 64-bit position.
    writeBytes(path, w64(fmt + w64Id("data") + le64(~0ull) + Bytes(8, '\0')));
    EXPECT_EQ(probe(path, ORUMM_KIND_WAVE64).frames, 0);
}

TEST(orummRead, MissingFileIsInvalid)
{
    TempFolder dir;
    LogCapture log;
    orummFileHandling f(dir.file("none.wav"), ORUMM_KIND_RIFF, false);
    EXPECT_FALSE(f.isValid());
    EXPECT_EQ(f.getChannels(), 0);
    // The 7 shows that a failed read still sets the count to 0.
    int32_t n = 7;
    EXPECT_FALSE(f.readSamples(10, n));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(log.contains("Could not open file"));
}

TEST(orummEncoding, MarkerCases)
{
    TempFolder dir;
    const std::string path = dir.file("e.wav");
    // Leading digits make the number and anything after them is ignored, so "0042x" gives 42, and
    // a number too large stops at INT32_MAX. The text is filled only when the number is 0; "0"
    // therefore comes back as text as well.
    struct Case {
        Bytes payload;
        int32_t number;
        const char* text;
    } cases[] = {
        {"0" + Bytes(127, '\0'), 0, "0"},
        {"abc" + Bytes(125, '\0'), 0, "abc"},
        {"0042x", 42, ""},
        {"99999999999999", INT32_MAX, ""},
    };
    for (const Case& c : cases) {
        writeBytes(path, riff(chunk("orue", c.payload) + kFmtMono16 + kData4));
        orummFileHandling f(path, ORUMM_KIND_RIFF, false);
        EXPECT_EQ(f.getEncodingNumber(), c.number);
        EXPECT_EQ(f.getEncodingText(), c.text);
        // Only number 0 leaves the samples as stored. With any other number the reader deciphers
        // them, and the plain bytes of kData4 would come out changed.
        if (c.number == 0) {  // plain samples
            int32_t n = 0;
            auto s = f.readSamples(4, n);
            ASSERT_TRUE(s);
            EXPECT_FLOAT_EQ(s[1], 16384.0f / 32767.0f);
        }
    }
    // An encoding chunk that claims far more than the file holds is read only as far as it goes.
    writeBytes(path, riff(kFmtMono16 + kData4 + "orue" + le32(0x7FFFFFF0) + "12"));
    orummFileHandling f(path, ORUMM_KIND_RIFF, false);
    int32_t number = 0;
    wxString text;
    // A marker cut short still succeeds with the two digits present, unlike a short "data" chunk,
    // which yields no samples. The marker is also found although it stands after the data.
    EXPECT_TRUE(f.readEncodingChunk(number, text));
    EXPECT_EQ(number, 12);
}

TEST(orummEncoding, EncipheredSamplesRoundTrip)
{
    TempFolder dir;
    for (int32_t kind : {ORUMM_KIND_RIFF, ORUMM_KIND_WAVE64}) {
        const std::string path = dir.file("enc" + std::to_string(kind));
        const float samples[5] = {0.1f, 0.2f, -0.3f, 0.4f, -0.5f};
        {
            orummFileHandling w(path, kind, true);
            // The encoding has to be set before the samples are written, since it decides how they
            // are stored.
            w.setEncoding(7, "");
            ASSERT_TRUE(w.writeFloatData(samples, 5, 1, 44100));
        }
        const Bytes file = readBytes(path);
        // Looks for the 20 plain sample bytes anywhere in the file, which shows that they were not
        // stored as they are.
        EXPECT_EQ(file.find(Bytes(reinterpret_cast<const char*>(samples), 20)), Bytes::npos);
        orummFileHandling r(path, kind, false);
        EXPECT_EQ(r.getEncodingNumber(), 7);
        int32_t n = 0;
        auto s = r.readSamples(5, n);
        ASSERT_TRUE(s);
        // Exact equality is right here: deciphering restores the stored bits, and float samples
        // need no scaling.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i], samples[i]);

        // Listing the chunks deciphers the sample payload too.
        orummFileHandling list(path, kind, false);
        std::vector<int32_t> indices;
        std::unique_ptr<uint8_t[]> buffer;
        int64_t length = 0;
        int32_t index = 0;
        while (list.readNextChunk(buffer, length, index)) {
            indices.push_back(index);
            if (index == ORUMM_CHUNK_DATA) {
                ASSERT_EQ(length, 20);
                EXPECT_EQ(std::memcmp(buffer.get(), samples, 20), 0);
            }
            if (index == ORUMM_CHUNK_ORUE) {
                // The marker payload has a fixed length of 128 bytes, however short the number in
                // it.
                EXPECT_EQ(length, 128);
            }
        }
        // The order is part of the check: the marker is written ahead of the format and the
        // samples.
        EXPECT_EQ(indices, (std::vector<int32_t>{ORUMM_CHUNK_ORUE, ORUMM_CHUNK_FMT, ORUMM_CHUNK_DATA}));
    }
}

// A sample payload written in pieces that start and end inside its 4-byte words enciphers to
// the same bytes as the payload written whole, and reads back deciphered.
TEST(orummEncoding, PayloadWrittenInUnevenPiecesEnciphersAsWhole)
{
    TempFolder dir;
    // 37 bytes are nine whole 4-byte words and one byte more, so the end of the payload falls
    // inside a word too.
    std::vector<uint8_t> payload(37);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 29 + 3);
    // Writes one enciphered file in the order the writer needs: encoding, chunk start with the
    // total size, pieces, chunk end. The writer is destroyed on return, so the caller can read the
    // finished file.
    const auto write = [&](const std::string& name, const std::vector<int64_t>& pieces) {
        const std::string path = dir.file(name);
        orummFileHandling w(path, ORUMM_KIND_RIFF, true);
        w.setEncoding(7, "");
        EXPECT_TRUE(w.beginChunk(ORUMM_CHUNK_DATA, int64_t(payload.size())));
        int64_t at = 0;
        for (int64_t piece : pieces) {
            EXPECT_TRUE(w.writeChunkPayload(payload.data() + at, piece, ORUMM_CHUNK_DATA));
            at += piece;
        }
        EXPECT_EQ(at, int64_t(payload.size()));
        EXPECT_TRUE(w.endChunk());
        return path;
    };
    const std::string whole = write("whole", {37});
    const Bytes wholeBytes = readBytes(whole);
    EXPECT_EQ(wholeBytes.find(Bytes(reinterpret_cast<const char*>(payload.data()), 8)), Bytes::npos);
    // In the first row the pieces 1, 2 and 5 cover bytes 0, 1-2 and 3-7, so three calls share the
    // first word and the third also fills the second. The writer must therefore carry its place in
    // the word from call to call; the row starting with 0 shows that an empty piece does not move
    // it.
    for (const auto& pieces : std::vector<std::vector<int64_t>>{{1, 2, 5, 3, 8, 18}, {3, 1, 1, 1, 31}, {2, 35}, {0, 37}})
        EXPECT_EQ(readBytes(write("pieces", pieces)), wholeBytes) << pieces.size() << " pieces";

    orummFileHandling r(whole, ORUMM_KIND_RIFF, false);
    std::unique_ptr<uint8_t[]> buffer;
    int64_t length = 0;
    int32_t index = 0;
    bool seen = false;
    while (r.readNextChunk(buffer, length, index)) {
        if (index != ORUMM_CHUNK_DATA) continue;
        seen = true;
        ASSERT_EQ(length, int64_t(payload.size()));
        EXPECT_EQ(std::memcmp(buffer.get(), payload.data(), payload.size()), 0);
    }
    // Without this check a listing that never reached the data chunk would pass, as the
    // comparisons sit inside the loop.
    EXPECT_TRUE(seen);
}

TEST(orummChunks, ListRewriteFindAndDelete)
{
    TempFolder dir;
    const std::string path = dir.file("c.wav");
    {
        orummFileHandling w(path, ORUMM_KIND_RIFF, true);
        ASSERT_TRUE(w.writeChunk(ORUMM_CHUNK_BEXT, "odd", 3));
        const uint8_t zzz[4] = {'z', 'z', 'z', 'z'};
        // An id without an index of its own is written from its four bytes, with -1 as the index.
        ASSERT_TRUE(w.writeChunk(zzz, "hidden", 6, -1));
        ASSERT_TRUE(w.writeChunk(ORUMM_CHUNK_EKEY, "12345678", 8));
        // A rewrite keeps the chunk's size: of the ten bytes only the first 8 are stored, as the
        // file comparison below shows. Fewer bytes than the chunk holds are refused and leave it
        // untouched.
        EXPECT_TRUE(w.rewriteChunk(ORUMM_CHUNK_EKEY, "ABCDEFGHIJ", 10));
        EXPECT_FALSE(w.rewriteChunk(ORUMM_CHUNK_EKEY, "short", 5));
        // No such chunk has been written, and a rewrite does not add one.
        EXPECT_FALSE(w.rewriteChunk(ORUMM_CHUNK_CART, "x", 1));
        // The position is that of the payload, not the chunk header: 12 for the file header, 8 + 4
        // for the padded "bext", 8 + 6 for "zzzz" and 8 for the "ekey" header, 46 in all.
        EXPECT_EQ(w.findChunkPosition(ORUMM_CHUNK_EKEY), 12 + 8 + 4 + 8 + 6 + 8);
    }
    const Bytes file = readBytes(path);
    EXPECT_EQ(file, riff(chunk("bext", "odd") + chunk("zzzz", "hidden") + chunk("ekey", "ABCDEFGH")));

    orummFileHandling r(path, ORUMM_KIND_RIFF, false);
    std::unique_ptr<uint8_t[]> buffer;
    int64_t length = 0;
    int32_t index = 0;
    ASSERT_TRUE(r.readNextChunk(buffer, length, index));
    EXPECT_EQ(index, ORUMM_CHUNK_BEXT);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buffer.get()), size_t(length)), "odd");
    ASSERT_TRUE(r.readNextChunk(buffer, length, index));
    // An unknown chunk is still reported, but with index -1, no buffer and length 0. A loop must
    // use the return value to find the end, not an empty buffer.
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(buffer);
    EXPECT_EQ(length, 0);
    ASSERT_TRUE(r.readNextChunk(buffer, length, index));
    EXPECT_EQ(index, ORUMM_CHUNK_EKEY);
    EXPECT_FALSE(r.readNextChunk(buffer, length, index));
    // The search works even after the listing has run to the end of the file; -1 means the chunk
    // is absent.
    EXPECT_EQ(r.findChunkPosition(ORUMM_CHUNK_DATA), -1);

    // A chunk cut short by the end of the file is listed with what is there.
    writeBytes(path, riff(chunk("bext", "abc")).substr(0, 12) + "bext" + le32(0x7FFFFFFF) + "abc");
    orummFileHandling cut(path, ORUMM_KIND_RIFF, false);
    LogCapture log;
    ASSERT_TRUE(cut.readNextChunk(buffer, length, index));
    // The length is the 3 bytes really there, not the 2147483647 claimed, so a caller can use it
    // as the size of the buffer.
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(log.contains("bytes are missing"));

    EXPECT_TRUE(cut.deleteFile());
    EXPECT_FALSE(std::filesystem::exists(path));
    // Deleting the file also ends the use of the object, which reports itself invalid from then
    // on.
    EXPECT_FALSE(cut.isValid());
}

TEST(orummChunks, IdsOfBothKinds)
{
    // The buffer has room for 16 bytes for both kinds; a RIFF id uses the first four and the rest
    // is set to zero, as the last check shows.
    uint8_t id[16];
    orummFileHandling::chunkIdOf(ORUMM_CHUNK_ORUE, ORUMM_KIND_WAVE64, id);
    // {6575726F-ACF3-11D3-8CD1-00C04F8EDB8A} in its in-memory byte order.
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(id), 16),
              Bytes("orue\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 16));
    orummFileHandling::chunkIdOf(ORUMM_CHUNK_RIFF, ORUMM_KIND_WAVE64, id);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(id), 16), w64Id("riff"));
    orummFileHandling::chunkIdOf(ORUMM_CHUNK_BLANK, ORUMM_KIND_RIFF, id);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(id), 16), Bytes("    ") + Bytes(12, '\0'));
}
