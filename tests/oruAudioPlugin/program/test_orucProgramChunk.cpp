// The program chunk: the byte format, the writer and the reader in both engine
// precisions, and what damaged or newer chunks do.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "oruAllocationCounter.h"
#include "oruChunkTestSupport.h"

namespace {

// The %d is filled with the module's place in the chain counted from 1, so damage to the second
// record reads "module number 2". This text goes with a record whose sizes do not add up or whose
// head is cut short, and the module it names may not exist at all when the head was too short to
// make one.
const char* const kCorrupt =
    "Preset information may be corrupt.\nThe settings for module number %d\nhave been reset to default values.";
// Shown instead of the corrupt text when a block is intact but larger than its module type takes,
// such as 32 bytes where the amplifier takes 24.
const char* const kNewer =
    "Preset information may belong to a newer version of this program.\nThe settings for module number %d have been "
    "reset to default values.";

std::string format(const char* text, int number)
{
    return wxString::Format(text, number).ToStdString();
}

}  // namespace

// --- the format on its own ---

TEST(orucProgramChunkFormat, EmptyProgramIs76Bytes)
{
    // With no modules and no map entries only the fixed header is left. The sizes used throughout
    // these tests build on it: 76 bytes, then 16 for each map entry, then for each module a
    // 40-byte record head followed by its block.
    std::vector<orucChunkMapEntry> map;
    std::vector<orucChunkModule> modules;
    ASSERT_EQ(orucProgramChunk::computeSize(0, modules), 76);
    // The buffer starts out as 0xAB rather than zero, so a header byte the writer forgets to set
    // shows up as a difference from the expected bytes.
    std::vector<unsigned char> out(76, 0xAB);
    orucProgramChunk::write(out.data(), "KQ2a", 1.5f, ORUC_LEVEL_SILENCE_DB, true, map, modules);
    Bytes expected;
    expected.header("KQ2a", 10, 1.5f, -3.40282347e38f, 2006, 0);
    EXPECT_EQ(out, expected.b);
    // Silence is the bit pattern 0xFF7FFFFF.
    EXPECT_EQ(out[16], 0xFF);
    // The output level sits at offset 16 with its lowest byte first, so 0xFF7FFFFF is laid out as
    // FF FF 7F FF.
    EXPECT_EQ(out[17], 0xFF);
    EXPECT_EQ(out[18], 0x7F);
    EXPECT_EQ(out[19], 0xFF);
}

// The type name field is 32 bytes and the writer always ends it with a zero. A name of 31
// characters just fits, and one of 40 is cut to 31. With 8-byte blocks each record takes 40 + 8 =
// 48 bytes, so the second name starts at 76 + 48 = 124 and its terminator is at 155.
TEST(orucProgramChunkFormat, TypeNameKeepsItsTerminator)
{
    const std::string name31(31, 'x');
    const std::string name40(40, 'y');
    unsigned char block[8] = {0};
    std::vector<orucChunkModule> modules = {{name31.c_str(), block, 8}, {name40.c_str(), block, 8}};
    std::vector<unsigned char> out(static_cast<size_t>(orucProgramChunk::computeSize(0, modules)));
    orucProgramChunk::write(out.data(), "KQ2a", 0, 0, false, {}, modules);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[76]), 31), name31);
    EXPECT_EQ(out[76 + 31], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[76 + 48]), 31), std::string(31, 'y'));
    EXPECT_EQ(out[76 + 48 + 31], 0);

    // The same bytes go through the reader to show that writer and reader agree on where a record
    // ends. The header has to be read first, as it moves the reader past the map to the first
    // record.
    orucProgramChunk reader(out.data(), static_cast<int64_t>(out.size()));
    orucProgramChunkHeader header;
    ASSERT_EQ(reader.readHeader(&header), orucProgramChunk::HeaderState::Ok);
    orucProgramChunk::Record r;
    ASSERT_TRUE(reader.nextRecord(10, &r));
    EXPECT_EQ(std::string(r.typeName), name31);
    EXPECT_EQ(r.state, orucProgramChunk::RecordState::Ok);
    ASSERT_TRUE(reader.nextRecord(10, &r));
    // The record that ends exactly at the end of the chunk is marked as last, and the call after
    // it reports that there is nothing more.
    EXPECT_TRUE(r.last);
    EXPECT_FALSE(reader.nextRecord(10, &r));
}

// The writer never fills all 32 bytes, but a chunk from elsewhere may. The field then has no zero
// of its own, and taking it as a plain C string would run on into the size that follows, so the
// reader has to end the name itself. The 26 letters and 6 digits here fill the field exactly.
TEST(orucProgramChunkFormat, FullTypeNameFieldReadsAllThirtyTwoBytes)
{
    Bytes b;
    b.header("KQ2a", 10, 0, 0, 0, 0).text("abcdefghijklmnopqrstuvwxyz012345", 32).i32(8).i32(8).i32(2006).i32(0);
    orucProgramChunk reader(b.b.data(), b.size());
    ASSERT_EQ(reader.readHeader(nullptr), orucProgramChunk::HeaderState::Ok);
    orucProgramChunk::Record r;
    ASSERT_TRUE(reader.nextRecord(10, &r));
    EXPECT_EQ(std::string(r.typeName), "abcdefghijklmnopqrstuvwxyz012345");
}

TEST(orucProgramChunkFormat, HeaderStates)
{
    struct Case {
        const char* what;
        Bytes bytes;
        orucProgramChunk::HeaderState state;
    };
    Bytes ok;
    ok.header("KQ2a", 11, 0, 0, 0, 1).entry(0, 1, 2, 3);
    Bytes cut = ok;
    // One byte less than the fixed header, the longest input that is still too short.
    cut.b.resize(75);
    Bytes v9, v12, negative, past, huge;
    v9.header("KQ2a", 9, 0, 0, 0, 0);
    v12.header("KQ2a", 12, 0, 0, 0, 0);
    negative.header("KQ2a", 10, 0, 0, 0, -1);
    // Two entries need 76 + 32 = 108 bytes, but only one was written, which leaves 92.
    past.header("KQ2a", 10, 0, 0, 0, 2).entry(0, 1, 2, 3);
    // In 32 bits 0x7fffffff * 16 wraps to -16, and 76 - 16 = 60 would seem to lie inside the 76
    // bytes. The reader has to work out the end of the map in a wider type to refuse this count.
    huge.header("KQ2a", 10, 0, 0, 0, 0x7fffffff);
    const Case cases[] = {
        {"version 11 with one entry", ok, orucProgramChunk::HeaderState::Ok},
        {"75 bytes", cut, orucProgramChunk::HeaderState::TooShort},
        {"version 9", v9, orucProgramChunk::HeaderState::BadVersion},
        {"version 12", v12, orucProgramChunk::HeaderState::BadVersion},
        {"negative count", negative, orucProgramChunk::HeaderState::BadMapCount},
        {"map past the end", past, orucProgramChunk::HeaderState::MapPastEnd},
        {"count that overflows 32 bits", huge, orucProgramChunk::HeaderState::MapPastEnd},
    };
    for (const Case& c : cases) {
        orucProgramChunk reader(c.bytes.b.data(), c.bytes.size());
        EXPECT_EQ(reader.readHeader(nullptr), c.state) << c.what;
        orucProgramChunk::Record r;
        if (c.state != orucProgramChunk::HeaderState::Ok) {
            // After a refused header the reader hands out no records, so a caller that goes on
            // regardless gets nothing rather than bytes taken from a wrong place.
            EXPECT_FALSE(reader.nextRecord(10, &r)) << c.what;
        }
    }
}

// Each case is one record with the given plain and stored sizes, followed by bodyBytes of real
// data. The stored size is what the reader steps by and the plain size is what the block claims to
// hold; a good record has both equal, within the chunk and no smaller than the block head of its
// version, 8 bytes for version 10 and 44 for version 11.
TEST(orucProgramChunkFormat, RecordStates)
{
    struct Case {
        const char* what;
        int32_t plain, stored;
        size_t bodyBytes;
        int version;
        orucProgramChunk::RecordState state;
        bool last;
    };
    // The case near the int32 maximum guards the sum of offset and size: 0x7ffffff0 added to the
    // 116 bytes before the block passes 2147483647, and a 32-bit sum would turn negative and look
    // as if it fitted. The 4-byte and 40-byte blocks have matching sizes, so only the check
    // against the block head can catch them.
    const Case cases[] = {
        {"fits", 12, 12, 12, 10, orucProgramChunk::RecordState::Ok, true},
        {"stored past the end", 12, 13, 12, 10, orucProgramChunk::RecordState::Overlong, true},
        {"stored near int32 max", 12, 0x7ffffff0, 12, 10, orucProgramChunk::RecordState::Overlong, true},
        {"negative stored", 12, -40, 12, 10, orucProgramChunk::RecordState::StoredNegative, true},
        {"plain differs", 4000, 12, 12, 10, orucProgramChunk::RecordState::SizeMismatch, true},
        {"plain below the 8-byte head", 4, 4, 4, 10, orucProgramChunk::RecordState::PlainTooSmall, true},
        {"plain below the 44-byte head", 40, 40, 40, 11, orucProgramChunk::RecordState::PlainTooSmall, true},
        {"empty block", 0, 0, 0, 10, orucProgramChunk::RecordState::PlainTooSmall, true},
    };
    for (const Case& c : cases) {
        Bytes b;
        b.header("KQ2a", c.version, 0, 0, 0, 0).head("chunk_gain", c.plain, c.stored).zeros(c.bodyBytes);
        orucProgramChunk reader(b.b.data(), b.size());
        ASSERT_EQ(reader.readHeader(nullptr), orucProgramChunk::HeaderState::Ok) << c.what;
        orucProgramChunk::Record r;
        // A damaged record is still returned, with its state set, because the caller makes the
        // module from its type name and then leaves it at its defaults.
        ASSERT_TRUE(reader.nextRecord(c.version, &r)) << c.what;
        EXPECT_EQ(r.state, c.state) << c.what;
        EXPECT_EQ(r.last, c.last) << c.what;
        // The block pointer is set for a sound record only. Code that uses it must look at the
        // state first.
        EXPECT_EQ(r.block != nullptr, c.state == orucProgramChunk::RecordState::Ok) << c.what;
        EXPECT_FALSE(reader.nextRecord(c.version, &r)) << c.what;
    }
    // A head cut short by the end of the chunk.
    for (size_t left = 1; left < 40; ++left) {
        // One to 39 stray bytes cannot hold the 40-byte record head. The reader reports them once
        // as a cut head, so the damage is not mistaken for a normal end, and then stops.
        Bytes b;
        b.header("KQ2a", 10, 0, 0, 0, 0).zeros(left);
        orucProgramChunk reader(b.b.data(), b.size());
        ASSERT_EQ(reader.readHeader(nullptr), orucProgramChunk::HeaderState::Ok);
        orucProgramChunk::Record r;
        ASSERT_TRUE(reader.nextRecord(10, &r));
        EXPECT_EQ(r.state, orucProgramChunk::RecordState::HeadCut) << left;
        EXPECT_FALSE(reader.nextRecord(10, &r));
    }
}

// --- the engine's writer and reader ---

template <typename P>
class orucProgramChunkEngine : public SandboxTest {
protected:
    using Engine = ChunkEngine<typename P::Sample, P::n>;
    using Amp = ChunkAmp<typename P::Sample, P::n>;
    using Gain = ChunkGain<typename P::Sample, P::n>;

    // getPreset hands over a buffer made with new[] that the caller must free with delete[]. The
    // bytes are copied out and the buffer freed here, so the tests work with a plain vector. If
    // the call fails the test is marked as failed and, with the pointer still null and the size 0,
    // the result is an empty vector.
    std::vector<unsigned char> save(Engine& engine)
    {
        void* data = nullptr;
        int size = 0;
        EXPECT_TRUE(engine.getPreset(&data, &size));
        std::vector<unsigned char> out(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        delete[] static_cast<unsigned char*>(data);
        return out;
    }
    // The cast gives null when the module at that place is of another type, so a test that cannot
    // be sure of the chain checks the pointer or the type names first.
    Amp* amp(Engine& engine, int i) { return dynamic_cast<Amp*>(engine.at(i)); }
    Gain* gain(Engine& engine, int i) { return dynamic_cast<Gain*>(engine.at(i)); }
    std::vector<std::string> types(Engine& engine)
    {
        std::vector<std::string> out;
        for (auto* m : engine.chain()) out.push_back(m->getTypeName());
        return out;
    }
    // Collects the message boxes a load shows, for the whole of one test. Tests that load several
    // chunks in a loop clear its list before each load, or the boxes of earlier cases would be
    // counted again.
    oruMessageScript boxes;
};
// Every test below runs once for each entry of Precisions. The fixture is a template, so its
// members have to be reached through this-> and its types through TestFixture.
TYPED_TEST_SUITE(orucProgramChunkEngine, Precisions);

// Holds the writer to an exact byte image, so any change of layout, order or default values fails
// here even if the reader was changed to match. The size adds up as 76 for the header, 8 * 16 =
// 128 for the map, 40 + 24 = 64 for the amplifier and 40 + 12 = 52 for the gain, 320 bytes in all.
TYPED_TEST(orucProgramChunkEngine, GoldenChunk)
{
    typename TestFixture::Engine engine;
    auto* a = engine.add("chunk_amp");
    engine.add("chunk_gain");
    a->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), 7.25f);
    a->setParameterBool(oruCode(oruStockId::TypeA), true);
    a->setChannelMode(1);
    engine.at(1)->setEnabled(false);
    engine.at(1)->setParameterFloat(oruCode(oruStockId::DistpedalOutputVolume), -6.5f);
    // Parameter 23 of module 0 already has a map entry from when the module was added, so this
    // ties that entry to a controller in place. The next call names an index that belongs to no
    // module, and its entry goes to the end of the map.
    engine.updateMappableParameter(0, 23, 0xB0, 7);
    engine.updateMappableParameter(-2, 202, 0xB0, -1);
    // The double engine rounds its levels to single precision.
    engine.setLevels(static_cast<typename TypeParam::Sample>(-3.3), static_cast<typename TypeParam::Sample>(12.1));
    engine.setMono(true);

    oruLogCapture log;
    const std::vector<unsigned char> chunk = this->save(engine);

    Bytes expected;
    expected.header("KQ2a", 10, -3.3f, 12.1f, 2006, 8);
    // Module 0's mappable ids in ascending order, then module 1's, then the learned one.
    expected.entry(0, 14, -1, -1).entry(0, 23, 0xB0, 7).entry(0, 106, -1, -1).entry(0, 114, -1, -1).entry(0, 180, -1, -1);
    expected.entry(1, 114, -1, -1).entry(1, 236, -1, -1).entry(-2, 202, 0xB0, -1);
    // Drive and the switch come from the calls above; 1.0 and 3 are values the test never set, so
    // the amplifier's defaults are part of the expected image. These 16 bytes follow the 8-byte
    // block head, which makes the 24 in the record head.
    const ChunkAmpPreset ampData{7.25f, 1.0f, 1, 3};
    expected.head("chunk_amp", 24, 24).block10(true, true, &ampData, sizeof ampData);
    const float gainData = -6.5f;
    expected.head("chunk_gain", 12, 12).block10(false, false, &gainData, 4);
    EXPECT_EQ(chunk, expected.b);
    EXPECT_TRUE(hasRow(log, ORU_LOG_VERBOSE, "Total preset size generated was " + std::to_string(expected.size()) + " bytes"));
}

// The read-out writes the modules' blocks while it holds the chain lock (a block waiting for
// the lock waits for it): into blocks made before, allocating nothing there. Its check of the
// parameter map under the lock reads the ids each module answers, learnt when it was made,
// instead of asking every module for every id.
TYPED_TEST(orucProgramChunkEngine, ReadOutWritesTheBlocksWithoutAllocating)
{
    typename TestFixture::Engine engine;
    std::vector<long> counts;
    // Room is taken in advance so that push_back in the hook below does not allocate, which would
    // add to the very count being measured.
    counts.reserve(16);
    int asked = 0;
    for (int i = 0; i < 4; ++i) {
        engine.add("chunk_gain");
        this->gain(engine, i)->setParameterFloat(oruCode(oruStockId::DistpedalOutputVolume),
                                                 static_cast<float>(i) - 1.5f);
        // Notes the running total of allocations each time a module stores its block. The last
        // total minus the first covers the time from the first block to the fourth; what is
        // allocated earlier, such as the blocks themselves, does not count.
        this->gain(engine, i)->onStoredPresetData = [&counts] { counts.push_back(oruScopedAllocationCount::total()); };
        // Set only after the module was added, since learning its ids at that point is allowed to
        // ask it. From here on the expected number of questions is zero.
        this->gain(engine, i)->onGetParameter = [&asked] { ++asked; };
    }
    const std::vector<unsigned char> chunk = this->save(engine);
    // Exactly one call for each of the four modules: the size of a block must be known without
    // storing the data a first time.
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts.back() - counts.front(), 0) << "allocations while the blocks were written";
    EXPECT_EQ(asked, 0) << "modules asked for their ids by the map's check";

    Bytes expected;
    expected.header("KQ2a", 10, 0.0f, 0.0f, 0, 8);
    for (int i = 0; i < 4; ++i) expected.entry(i, 114, -1, -1).entry(i, 236, -1, -1);
    for (int i = 0; i < 4; ++i) {
        const float level = static_cast<float>(i) - 1.5f;
        expected.head("chunk_gain", 12, 12).block10(true, false, &level, 4);
    }
    EXPECT_EQ(chunk, expected.b);
}

TYPED_TEST(orucProgramChunkEngine, EmptyEngineWrites76Bytes)
{
    typename TestFixture::Engine engine;
    oruLogCapture log;
    const std::vector<unsigned char> chunk = this->save(engine);
    Bytes expected;
    expected.header("KQ2a", 10, 0.0f, 0.0f, 0, 0);
    EXPECT_EQ(chunk, expected.b);
    EXPECT_TRUE(hasRow(log, ORU_LOG_VERBOSE, "Total preset size generated was 76 bytes"));
    // Writing a chunk makes the audio side skip processing for a while. The count has to be back
    // at 0 afterwards, or the engine would go on skipping.
    EXPECT_EQ(engine.getSkipCount(), 0);
}

TYPED_TEST(orucProgramChunkEngine, RoundTripRestoresChainLevelsAndMap)
{
    typename TestFixture::Engine engine;
    engine.add("chunk_gain");
    auto* a = engine.add("chunk_amp");
    a->setParameterFloat(oruCode(oruStockId::GainType1), 9.5f);
    a->setParameterInt(oruCode(oruStockId::Type1), 8);
    engine.at(0)->setParameterFloat(oruCode(oruStockId::DistpedalOutputVolume), 3.0f);
    engine.updateMappableParameter(1, 106, 0x90, 60);
    engine.updateMappableParameter(-2, 28, 0xB0, 11);
    engine.setLevels(-32, ORUC_LEVEL_SILENCE_DB);
    engine.setMono(true);
    const std::vector<unsigned char> chunk = this->save(engine);
    const orucParamMap mapBefore = engine.map();

    typename TestFixture::Engine other;
    // The second engine starts with a module and with mono on, so the checks below show that a
    // load replaces the old chain and resets mono instead of adding to what was there.
    other.add("chunk_amp");
    other.setMono(true);
    ASSERT_TRUE(other.setPreset(chunk.data(), static_cast<int>(chunk.size()), false));
    EXPECT_EQ(this->types(other), (std::vector<std::string>{"chunk_gain", "chunk_amp"}));
    EXPECT_EQ(this->gain(other, 0)->levelDb, 3.0f);
    EXPECT_EQ(this->amp(other, 1)->m.pre1, 9.5f);
    EXPECT_EQ(this->amp(other, 1)->m.type1st, 8);
    EXPECT_EQ(other.inputDb(), -32);
    // Silence reads back as silence with gain 0, not as a very low level.
    EXPECT_EQ(static_cast<float>(other.outputDb()), ORUC_LEVEL_SILENCE_DB);
    EXPECT_EQ(other.outputGain(), 0);
    // Levels turn into gain as exp(dB / 8.656), so -32 dB gives about 0.0248 and 0 dB gives 1.
    EXPECT_NEAR(other.inputGain(), std::exp(-32.0f / 8.656f), 1e-6);
    // The chunk was saved with mono on, yet loading it leaves mono off: the stored word is written
    // but not restored.
    EXPECT_FALSE(other.mono());
    // Stops the test on a different size, because the loop below steps an iterator through the
    // second map without checking for its end.
    ASSERT_EQ(other.map().size(), mapBefore.size());
    auto it = other.map().begin();
    for (const orucParamMapEntry& e : mapBefore) {
        EXPECT_EQ(it->iModuleIndex, e.iModuleIndex);
        EXPECT_EQ(it->iParameterId, e.iParameterId);
        EXPECT_EQ(it->iMidiStatus, e.iMidiStatus);
        EXPECT_EQ(it->iMidiData, e.iMidiData);
        ++it;
    }
    for (auto* m : other.chain()) EXPECT_TRUE(m->isPrepared());
    EXPECT_TRUE(this->boxes.shown.empty());
    EXPECT_EQ(other.getSkipCount(), 0);
    // And the same bytes come out again, but for the mono word that loading cleared.
    std::vector<unsigned char> again = chunk;
    // Mono is stored at offset 20 as 2006, or 0x07D6, so only its two low bytes, D6 and 07, differ
    // from zero and need clearing.
    again[20] = again[21] = 0;
    EXPECT_EQ(this->save(other), again);
}

TYPED_TEST(orucProgramChunkEngine, NullChunkEmptiesTheEngineAtZeroDb)
{
    typename TestFixture::Engine engine;
    engine.add("chunk_amp");
    engine.setLevels(-7, 5);
    engine.setMono(true);
    // A null chunk counts as a successful load of an empty program. It sets both levels to 0 dB,
    // while mono keeps its value, unlike a load of real bytes, which switches it off.
    EXPECT_TRUE(engine.setPreset(nullptr, 0, true));
    EXPECT_TRUE(engine.chain().empty());
    EXPECT_TRUE(engine.map().empty());
    EXPECT_EQ(engine.inputDb(), 0);
    EXPECT_EQ(engine.outputDb(), 0);
    EXPECT_EQ(engine.inputGain(), 1);
    EXPECT_EQ(engine.outputGain(), 1);
    EXPECT_TRUE(engine.mono());
}

TYPED_TEST(orucProgramChunkEngine, Version11TakesDataAfterTheLongHead)
{
    const ChunkAmpPreset data{4.0f, 5.0f, 1, 6};
    Bytes b;
    // Version 11 blocks begin with a 44-byte head, three words and 32 further bytes, before the
    // module's own 16 bytes, 60 in all. Were the data taken from offset 8 as in version 10, the
    // drive would be read from the third word and come out as 0 instead of 4.
    b.header("KQ3a", 11, 2.0f, -2.0f, 0, 0).head("chunk_amp", 44 + 16, 44 + 16);
    b.i32(2006).i32(0).i32(0);
    b.text("ignored bytes of the long head!!", 32);
    b.b.insert(b.b.end(), reinterpret_cast<const unsigned char*>(&data), reinterpret_cast<const unsigned char*>(&data) + 16);
    typename TestFixture::Engine engine;
    ASSERT_TRUE(engine.setPreset(b.b.data(), b.size(), false));
    ASSERT_EQ(engine.chain().size(), 1u);
    EXPECT_EQ(this->amp(engine, 0)->m.drive, 4.0f);
    EXPECT_EQ(this->amp(engine, 0)->m.type1st, 6);
    EXPECT_EQ(engine.inputDb(), 2);
    EXPECT_TRUE(this->boxes.shown.empty());
}

TYPED_TEST(orucProgramChunkEngine, RefusedHeadersLeaveAnEmptyChainAndTheLevels)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes v12, kq2A, zero, cut, negativeMap, mapPast;
    // Each header that gets this far carries levels of 9, while the engine is set to -1 and -2. A
    // level that changes therefore shows that a refused header was partly applied.
    v12.header("KQ2a", 12, 9, 9, 0, 0);
    kq2A.header("KQ2A", 10, 9, 9, 0, 0);
    zero.header("KQ2a", 10, 9, 9, 0, 0);
    // The last byte of the magic becomes zero, so a comparison that stops at the end of a string
    // must still see the difference.
    zero.b[3] = 0;
    cut.header("KQ2a", 10, 9, 9, 0, 0);
    cut.b.resize(75);
    negativeMap.header("KQ2a", 10, 9, 9, 0, -5);
    mapPast.header("KQ2a", 10, 9, 9, 0, 3).entry(0, 23, -1, -1);
    const Case cases[] = {{"version 12", v12},   {"magic letter case", kq2A},     {"zero byte in magic", zero},
                          {"75 bytes", cut},     {"negative map count", negativeMap}, {"map past the end", mapPast}};
    for (const Case& c : cases) {
        typename TestFixture::Engine engine;
        engine.add("chunk_amp");
        engine.setLevels(-1, -2);
        engine.setMono(true);
        oruLogCapture log;
        EXPECT_FALSE(engine.setPreset(c.bytes.b.data(), c.bytes.size(), false)) << c.what;
        EXPECT_TRUE(hasRow(log, ORU_LOG_WARNING, "This is not a preset we can read! Is it a bank?")) << c.what;
        // A refused header comes too late to save the old chain: the modules and the map are gone
        // by then, while the levels and mono stay. Only the refusal for size, tested at the end,
        // keeps the chain.
        EXPECT_TRUE(engine.chain().empty()) << c.what;
        EXPECT_TRUE(engine.map().empty()) << c.what;
        EXPECT_EQ(engine.inputDb(), -1) << c.what;
        EXPECT_EQ(engine.outputDb(), -2) << c.what;
        EXPECT_TRUE(engine.mono()) << c.what;
        EXPECT_EQ(engine.getSkipCount(), 0) << c.what;
    }
    EXPECT_TRUE(this->boxes.shown.empty());
}

TYPED_TEST(orucProgramChunkEngine, UnknownTypeIsSkippedAndTheMapRecordedAfresh)
{
    const ChunkAmpPreset data{6.0f, 1.0f, 0, 3};
    const float level = 4.0f;
    Bytes b;
    // The second entry names the gain by its place among the records, 2. Once the unknown record
    // between them is skipped the gain sits at 1, so the stored indices no longer fit the chain.
    // The load then drops the whole stored map, including the first entry that would still have
    // fitted.
    b.header("KQ2a", 10, 0, 0, 0, 2).entry(0, 23, 0xB0, 1).entry(2, 236, 0xB0, 2);
    b.head("chunk_amp", 24, 24).block10(true, false, &data, 16);
    // The reader steps over this block by its stored size, 12, to find the gain record behind it.
    b.head("no_such_type", 12, 12).zeros(12);
    b.head("chunk_gain", 12, 12).block10(true, false, &level, 4);
    typename TestFixture::Engine engine;
    oruLogCapture log;
    ASSERT_TRUE(engine.setPreset(b.b.data(), b.size(), false));
    EXPECT_EQ(this->types(engine), (std::vector<std::string>{"chunk_amp", "chunk_gain"}));
    EXPECT_EQ(this->amp(engine, 0)->m.drive, 6.0f);
    EXPECT_EQ(this->gain(engine, 1)->levelDb, 4.0f);
    EXPECT_TRUE(hasRow(log, ORU_LOG_VERBOSE, "createNewModule: Failed to create module = no_such_type"));
    // Every mappable parameter of both modules, none assigned.
    std::vector<std::pair<int, int>> pairs;
    for (const orucParamMapEntry& e : engine.map()) {
        pairs.push_back({e.iModuleIndex, e.iParameterId});
        EXPECT_EQ(e.iMidiStatus, -1);
        EXPECT_EQ(e.iMidiData, -1);
    }
    const std::vector<std::pair<int, int>> expected = {{0, 14}, {0, 23}, {0, 106}, {0, 114}, {0, 180}, {1, 114}, {1, 236}};
    EXPECT_EQ(pairs, expected);
    EXPECT_TRUE(this->boxes.shown.empty());
}

// Damaged records: each gives the right messages, keeps the module with its defaults
// where one was made, and never reads past the chunk.
TYPED_TEST(orucProgramChunkEngine, DamagedRecords)
{
    // The values differ from the amplifier's defaults, drive 2 and first type 3, so a damaged
    // block that was applied after all cannot pass for one left at its defaults.
    const ChunkAmpPreset data{6.0f, 7.0f, 1, 9};
    const float level = -5.0f;
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> types;   // the chain afterwards
        std::vector<std::string> boxes;   // message texts in order
        const char* bug;                  // BUG line, or null
        bool ampDefaults;                 // the amplifier holds its defaults
    };
    // Every case starts with this sound gain record, so the damage always hits the second module
    // or what follows it, and the gain at -5 dB shows that earlier records survive.
    auto good = [&] {
        Bytes b;
        b.header("KQ2a", 10, 0, 0, 0, 0).head("chunk_gain", 12, 12).block10(true, false, &level, 4);
        return b;
    };
    std::vector<Case> cases;
    {
        Bytes b = good();
        b.head("chunk_amp", 24, 25).block10(true, false, &data, 16);
        cases.push_back({"stored size one past the end", b, {"chunk_gain", "chunk_amp"}, {format(kCorrupt, 2)},
                         "Preset may be screwed.", true});
    }
    {
        Bytes b = good();
        // A negative size gives no place for the next record, so the walk ends here and the sound
        // gain record behind it is not loaded. The amplifier is still made, with its defaults.
        b.head("chunk_amp", 24, -16).block10(true, false, &data, 16).head("chunk_gain", 12, 12).zeros(12);
        cases.push_back({"negative stored size", b, {"chunk_gain", "chunk_amp"}, {format(kCorrupt, 2)},
                         "Preset may be screwed.", true});
    }
    {
        Bytes b = good();
        // The sizes disagree, but the stored one lies inside the chunk and still leads to the next
        // record. Only the amplifier falls back to its defaults and the gain after it loads.
        b.head("chunk_amp", 5000, 24).block10(true, false, &data, 16).head("chunk_gain", 12, 12).block10(true, false, &level, 4);
        cases.push_back({"plain size differs from stored size", b, {"chunk_gain", "chunk_amp", "chunk_gain"},
                         {format(kCorrupt, 2)}, "Preset may be screwed.", true});
    }
    {
        Bytes b = good();
        b.head("chunk_amp", 4, 4).i32(2006).head("chunk_gain", 12, 12).block10(true, false, &level, 4);
        cases.push_back({"block shorter than its head", b, {"chunk_gain", "chunk_amp", "chunk_gain"},
                         {format(kCorrupt, 2)}, "Preset may be screwed.", true});
    }
    {
        Bytes b = good();
        const unsigned char more[24] = {0};
        // The sizes agree and the block fits, but 8 + 24 = 32 bytes are more than the 24 this
        // amplifier takes. That is read as a newer program's block rather than as damage, hence
        // the other message, and the data is not applied even in part.
        b.head("chunk_amp", 32, 32).block10(true, false, more, 24).head("chunk_gain", 12, 12).block10(true, false, &level, 4);
        cases.push_back({"newer, larger block", b, {"chunk_gain", "chunk_amp", "chunk_gain"}, {format(kNewer, 2)},
                         "Preset may be newer than program. Module 2 expected 24 bytes. Got 32 bytes", true});
    }
    {
        Bytes b = good();
        b.head("chunk_amp", 24, 24).block10(true, false, &data, 16);
        // Twenty bytes cannot hold a 40-byte head, so no module is made. The message still counts
        // the place a third module would have had, and the amplifier before it keeps its loaded
        // values.
        b.zeros(20);
        cases.push_back({"trailing bytes too few for a head", b, {"chunk_gain", "chunk_amp"}, {format(kCorrupt, 3)},
                         "Preset may be screwed.", false});
    }
    {
        Bytes b = good();
        // The type is not known, so there is no module whose settings could be lost: no box and no
        // BUG row, even though the stored size runs past the end.
        b.head("no_such_type", 12, 400).zeros(12);
        cases.push_back({"unknown type running past the end", b, {"chunk_gain"}, {}, nullptr, false});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        typename TestFixture::Engine engine;
        this->boxes.shown.clear();
        oruLogCapture log;
        // Damage inside the records never fails the load. Only the header, the map and the total
        // size can do that.
        EXPECT_TRUE(engine.setPreset(c.bytes.b.data(), c.bytes.size(), false));
        EXPECT_EQ(this->types(engine), c.types);
        std::vector<std::string> texts;
        for (const auto& s : this->boxes.shown) texts.push_back(s.text.ToStdString());
        EXPECT_EQ(texts, c.boxes);
        if (c.bug) { EXPECT_TRUE(hasRow(log, ORU_LOG_BUG, c.bug)); }
        else EXPECT_TRUE(rowsAt(log, ORU_LOG_BUG).empty());
        ASSERT_GE(engine.chain().size(), 1u);
        EXPECT_EQ(this->gain(engine, 0)->levelDb, -5.0f);
        if (engine.chain().size() >= 2) {
            auto* a = this->amp(engine, 1);
            ASSERT_NE(a, nullptr);
            if (c.ampDefaults) {
                EXPECT_EQ(a->m.drive, 2.0f);
                EXPECT_EQ(a->m.type1st, 3);
                EXPECT_TRUE(a->isActive());
            } else {
                EXPECT_EQ(a->m.drive, 6.0f);
            }
        }
        for (auto* m : engine.chain()) EXPECT_TRUE(m->isPrepared());
        EXPECT_EQ(engine.getSkipCount(), 0);
    }
}

// Every truncation of a good chunk loads without reading outside it and loses no module
// that was complete.
TYPED_TEST(orucProgramChunkEngine, EveryTruncationPoint)
{
    typename TestFixture::Engine source;
    source.add("chunk_gain");
    source.add("chunk_amp");
    source.updateMappableParameter(1, 23, 0xB0, 3);
    const std::vector<unsigned char> chunk = this->save(source);
    // The seven map entries, two of the gain and five of the amplifier, put the end of the map at
    // 76 + 112 = 188. The gain record then ends at 188 + 52 = 240 and the whole chunk at 240 + 64
    // = 304.
    const size_t mapEnd = 76 + 16 * source.map().size();
    const size_t firstEnd = mapEnd + 40 + 12;
    for (size_t length = 0; length < chunk.size(); ++length) {
        SCOPED_TRACE(length);
        // A heap copy of exactly `length` bytes, so the address sanitizer sees any overread.
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[length ? length : 1]);
        std::memcpy(bytes.get(), chunk.data(), length);
        typename TestFixture::Engine engine;
        this->boxes.shown.clear();
        const bool loaded = engine.setPreset(bytes.get(), static_cast<int>(length), false);
        // The header and the full map are needed for a load. A chunk cut right after the map, at
        // 188, is a valid program without modules.
        EXPECT_EQ(loaded, length >= mapEnd);
        if (!loaded) {
            EXPECT_TRUE(engine.chain().empty());
            continue;
        }
        // Complete records load; a cut record whose head is whole still gives its module
        // (with defaults); a cut head gives none.
        size_t expectedModules = length >= firstEnd ? 1 : 0;
        // The start of the record that is cut. At length 279 the amplifier has 39 bytes of its
        // head and is not made, so one module is expected; at 280 the head is whole and the count
        // is two, the amplifier with its defaults.
        const size_t partStart = length >= firstEnd ? firstEnd : mapEnd;
        if (length > partStart && length - partStart >= 40) ++expectedModules;
        EXPECT_EQ(engine.chain().size(), expectedModules);
        // A cut record gives one box; a cut exactly between records gives none.
        const bool cutInside = length != mapEnd && length != firstEnd;
        EXPECT_EQ(this->boxes.shown.size(), cutInside ? 1u : 0u);
        EXPECT_EQ(engine.getSkipCount(), 0);
    }
}

TYPED_TEST(orucProgramChunkEngine, StoredLevelsAreCleanedAndHeldToTheirRange)
{
    struct Case {
        float stored;
        float expected;
    };
    // Values that are not finite become 0.5 before the range is applied, so infinity gives 0.5 and
    // not 32. A denormal becomes 0, and the rest is held between -32 and 32. Silence is the one
    // value allowed below that range; -1000 is merely very low and is raised to -32.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.5f},
        {std::numeric_limits<float>::infinity(), 0.5f},
        {std::numeric_limits<float>::denorm_min(), 0.0f},
        {1000.0f, 32.0f},
        {-1000.0f, -32.0f},
        {-std::numeric_limits<float>::infinity(), 0.5f},
        {12.5f, 12.5f},
        {ORUC_LEVEL_SILENCE_DB, ORUC_LEVEL_SILENCE_DB},
    };
    for (const Case& c : cases) {
        Bytes b;
        b.header("KQ2a", 10, c.stored, c.stored, 0, 0);
        typename TestFixture::Engine engine;
        ASSERT_TRUE(engine.setPreset(b.b.data(), b.size(), false));
        EXPECT_EQ(static_cast<float>(engine.inputDb()), c.expected) << c.stored;
        EXPECT_EQ(static_cast<float>(engine.outputDb()), c.expected) << c.stored;
        const float gain = c.expected == ORUC_LEVEL_SILENCE_DB ? 0.0f : std::exp(c.expected / 8.656f);
        // The allowed error grows with the gain. At 32 dB the gain is about 40.3, where single
        // precision could not meet a fixed 1e-5.
        EXPECT_NEAR(static_cast<double>(engine.outputGain()), gain, 1e-5 * (1 + gain)) << c.stored;
    }
}

TYPED_TEST(orucProgramChunkEngine, CurrentProgramIsForgottenOnlyForOutsideChunks)
{
    typename TestFixture::Engine engine;
    Bytes b;
    b.header("KQ2a", 10, 0, 0, 0, 0);
    // setPreset from the bank keeps the current program; from a host it forgets it.
    engine.setCurrentProgram(5);
    ASSERT_TRUE(engine.setPreset(b.b.data(), b.size(), true));
    EXPECT_EQ(engine.getCurrentProgramId(), 5);
    ASSERT_TRUE(engine.setPreset(b.b.data(), b.size(), false));
    EXPECT_EQ(engine.getCurrentProgramId(), -1);
    engine.setCurrentProgram(5);
    Bytes bad;
    bad.header("KQ2a", 12, 0, 0, 0, 0);
    // A refused chunk changes no program, so the current one is kept although the chunk came from
    // outside.
    EXPECT_FALSE(engine.setPreset(bad.b.data(), bad.size(), false));
    EXPECT_EQ(engine.getCurrentProgramId(), 5);
}

TYPED_TEST(orucProgramChunkEngine, CriticalThreadSkipsProcessingTwice)
{
    typename TestFixture::Engine engine;
    oruLogCapture log;
    this->save(engine);
    EXPECT_TRUE(rowsAt(log, ORU_LOG_VERBOSE).size() > 0);
    bool sawNotCritical = false;
    for (const std::string& m : rowsAt(log, ORU_LOG_VERBOSE))
        if (m.find("is not critical") != std::string::npos) sawNotCritical = true;
    EXPECT_TRUE(sawNotCritical);
    // Drops the rows of the first save, so the list compared below holds only what the save on the
    // critical thread logged.
    log.clear();
    engine.makeCritical();
    this->save(engine);
    const std::vector<std::string> verbose = rowsAt(log, ORU_LOG_VERBOSE);
    std::vector<std::string> skips;
    for (const std::string& m : verbose)
        if (m.rfind("doSkipProcessing", 0) == 0 || m.rfind("dontSkipProcessing", 0) == 0) skips.push_back(m);
    // The skip is asked for twice and given back twice, nested, so the count climbs to 2 and
    // returns to 0. The exact list also catches a call too many that happens to balance.
    EXPECT_EQ(skips, (std::vector<std::string>{"doSkipProcessing = 1", "doSkipProcessing = 2", "dontSkipProcessing = 1",
                                               "dontSkipProcessing = 0"}));
    EXPECT_EQ(engine.getSkipCount(), 0);
}

// Random damage to a good chunk, through the whole engine load: every load ends, keeps
// the skip count balanced and leaves a chain of known types only. Most telling in the
// address-sanitizer build, where any read outside a chunk stops the test.
TYPED_TEST(orucProgramChunkEngine, RandomDamageNeverBreaksTheLoad)
{
    typename TestFixture::Engine source;
    source.add("chunk_amp");
    source.add("chunk_gain");
    source.add("chunk_amp");
    source.updateMappableParameter(2, 23, 0xB0, 1);
    const std::vector<unsigned char> chunk = this->save(source);
    // The fixed seed makes every run damage the same bytes, so a failing round number can be
    // reproduced.
    uint32_t seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, and the code below takes
        // small remainders such as % 4, so the lowest eight are dropped.
        return seed >> 8;
    };
    // One engine takes all the rounds, so each load also has to clear away whatever the damaged
    // load before it left behind.
    typename TestFixture::Engine engine;
    int loaded = 0, modules = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<unsigned char> bytes = chunk;
        const int edits = 1 + static_cast<int>(next() % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = next() % bytes.size();
            switch (next() % 4) {
                case 0: bytes[at] = static_cast<unsigned char>(next()); break;
                case 1: bytes[at] ^= static_cast<unsigned char>(1u << (next() % 8)); break;
                // Cuts the bytes at the chosen place but never to nothing, because the next edit
                // takes a remainder by the size.
                case 2: bytes.resize(at ? at : 1); break;
                default: bytes[at] = 0xFF; break;
            }
        }
        // A vector that was cut keeps its old capacity, where an overread could go unseen. The
        // copy is exactly as long as the damaged bytes.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        if (engine.setPreset(copy.get(), static_cast<int>(bytes.size()), false)) ++loaded;
        modules += static_cast<int>(engine.chain().size());
        ASSERT_EQ(engine.getSkipCount(), 0) << round;
        for (auto* m : engine.chain()) {
            const std::string type = m->getTypeName();
            ASSERT_TRUE(type == "chunk_amp" || type == "chunk_gain") << round;
        }
        // The edits overwrite or cut but never lengthen the chunk, which was made from three
        // modules, so no more than three may come out.
        ASSERT_LE(engine.chain().size(), 3u);
    }
    // The damage leaves most chunks readable: the walk really reached the records.
    EXPECT_GT(loaded, 500);
    EXPECT_GT(modules, 1000);
}

// With an editor open, a load shows the restored levels on the chain header panel.
TYPED_TEST(orucProgramChunkEngine, LoadReflectsTheLevelsOnTheChainHeader)
{
    struct HeaderLink : RecordingEditorLink {
        // Gives the header a panel of its own, number 7, and only when an editor is passed, so a
        // reflection of the header can be told from others in the recorded list.
        oruModulePanel* getChainHeaderPanel(oruGenericGUI* gui) override { return gui ? fakePanel(7) : nullptr; }
    };
    HeaderLink link;
    Bytes b;
    b.header("KQ2a", 10, 3.0f, -4.0f, 0, 0);
    const struct {
        const char* what;
        const void* data;
        int size;
    } loads[] = {{"chunk", b.b.data(), b.size()}, {"no chunk", nullptr, 0}};
    // The null chunk is included because it too sets the levels, to 0 dB, and the header has to
    // show that.
    for (const auto& load : loads) {
        typename TestFixture::Engine engine;
        engine.setEditor(reinterpret_cast<oruGenericGUI*>(fakePanel(9)));
        link.reflected.clear();
        EXPECT_TRUE(engine.setPreset(load.data, load.size, false)) << load.what;
        // The editor is a made-up pointer, so it is taken away again before the engine is
        // destroyed at the end of the round.
        engine.setEditor(nullptr);
        EXPECT_GE(std::count(link.reflected.begin(), link.reflected.end(), fakePanel(7)), 1) << load.what;
    }
    // Without an editor nothing is reflected.
    typename TestFixture::Engine engine;
    link.reflected.clear();
    EXPECT_TRUE(engine.setPreset(b.b.data(), b.size(), false));
    EXPECT_TRUE(link.reflected.empty());
}

// A chain holds at most ORUC_CHAIN_MODULE_LIMIT modules: records beyond it are left out
// with a log row and the rest loads; the editor adds none to a full chain.
TYPED_TEST(orucProgramChunkEngine, RecordsBeyondTheModuleLimitAreLeftOut)
{
    Bytes b;
    b.header("KQ2a", 10, 0, 0, 0, 0);
    // The loop runs one past the limit and writes 65 records. The levels tell them apart: the last
    // one kept, index 63, holds 63 % 30 = 3, while the one left out would bring 4.
    for (int k = 0; k <= ORUC_CHAIN_MODULE_LIMIT; ++k) {
        const float level = float(k % 30);
        b.head("chunk_gain", 12, 12).block10(true, false, &level, 4);
    }
    typename TestFixture::Engine engine;
    oruLogCapture log;
    ASSERT_TRUE(engine.setPreset(b.b.data(), b.size(), false));
    ASSERT_EQ(int(engine.chain().size()), ORUC_CHAIN_MODULE_LIMIT);
    EXPECT_EQ(this->gain(engine, ORUC_CHAIN_MODULE_LIMIT - 1)->levelDb, float((ORUC_CHAIN_MODULE_LIMIT - 1) % 30));
    EXPECT_TRUE(hasRow(log, ORU_LOG_ERROR, "The program holds more modules than the 64 a chain takes: the rest are left out"));

    // Adding by hand is held to the same limit as loading, with a log row of its own and no change
    // to the chain.
    engine.insertModuleLast(0);
    EXPECT_EQ(int(engine.chain().size()), ORUC_CHAIN_MODULE_LIMIT);
    EXPECT_TRUE(hasRow(log, ORU_LOG_ERROR, "The chain holds 64 modules, the most it takes: no module is added"));
}

// A chunk longer than any chain of the limit can fill is refused before a byte of it is
// read (all but its first page is unreadable memory here), and the chain stays as it was.
TYPED_TEST(orucProgramChunkEngine, OversizedChunkIsRefusedUnreadAndTheChainKept)
{
    typename TestFixture::Engine engine;
    engine.add("chunk_amp");
    Bytes b;
    const float level = 3.0f;
    b.header("KQ2a", 10, 0, 0, 0, 0).head("chunk_gain", 12, 12).block10(true, false, &level, 4);

    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = size_t(256) << 20;
    // Reserves 256 MiB of addresses that fault on any access, and the next call opens only the
    // first page. The sound chunk placed there means the refusal can only come from the size, and
    // a read beyond that page stops the test at once.
    void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(region, page, PROT_READ | PROT_WRITE), 0);
    std::memcpy(region, b.b.data(), b.b.size());
    oruLogCapture log;
    EXPECT_FALSE(engine.setPreset(region, int(size), false));
    EXPECT_FALSE(engine.setPreset(region, int(ORUC_CHUNK_LARGEST_SIZE + 1), false));
    munmap(region, size);
    // The size is checked before the old chain is cleared, so the amplifier is still there, unlike
    // after a refused header.
    EXPECT_EQ(this->types(engine), (std::vector<std::string>{"chunk_amp"}));
    EXPECT_TRUE(hasRow(log, ORU_LOG_ERROR,
                       "A program of 268435456 bytes is refused: no chain of at most 64 modules takes more than 797260"));
    EXPECT_EQ(engine.getSkipCount(), 0);

    // The largest size itself is still read.
    std::vector<unsigned char> largest(size_t(ORUC_CHUNK_LARGEST_SIZE), 0);
    // The same sound chunk, followed by zeros up to the limit. They add no module to the chain,
    // and the size alone is no longer a reason to refuse.
    std::memcpy(largest.data(), b.b.data(), b.b.size());
    EXPECT_TRUE(engine.setPreset(largest.data(), int(largest.size()), false));
    EXPECT_EQ(this->types(engine), (std::vector<std::string>{"chunk_gain"}));
}
