// Bank file layout and reader rules, on bytes in memory.
#include "oruBankFormat.h"
#include "bankImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The memory source reads the image in place, so the vector has to stay alive until the call
// returns. Both output arguments go to the reader as they are, which lets a test see what becomes
// of values that were already in them.
oruBankReadResult load(const std::vector<uint8_t>& image, oruBankHeader& header, std::vector<oruProgramRecord>& records)
{
    oruMemoryByteSource source(image.data(), image.size());
    return oruReadBank(source, header, &records);
}

// Binary mode keeps the bytes untranslated. A path that cannot be opened gives an empty vector
// rather than an error, so a caller has to check the size before it indexes the result.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(BankFormat, HeadSizesMatchTheFileLayout)
{
    // The sums spell out the fields: two 4-byte integers and a 1024-byte name make a bank head of
    // 1032 bytes, and slot, 512-byte name and length make a program head of 520. Padding in a
    // struct must never leak into these constants.
    EXPECT_EQ(ORU_BANK_HEADER_SIZE, 4u + 4u + ORU_BANK_NAME_SIZE);
    EXPECT_EQ(ORU_PROGRAM_HEADER_SIZE, 4u + ORU_PROGRAM_NAME_SIZE + 4u);
}

// The golden file is made by data/make_golden.py from the documented layout.
TEST(BankFormat, GoldenFileReadsAndEncodesByteExact)
{
    const std::vector<uint8_t> golden = readFile(std::string(ORU_BANK_TEST_DATA) + "/golden.bank");
    // 2708 is the bank head of 1032, three program heads of 520 and chunks of 16, 100 and 0 bytes.
    // The assertion also ends the test here when the file could not be read.
    ASSERT_EQ(golden.size(), 2708u);
    oruBankHeader header;
    std::vector<oruProgramRecord> records;
    ASSERT_EQ(load(golden, header, records), oruBankReadResult::Ok);
    EXPECT_EQ(header.iVersion, 2);
    EXPECT_EQ(header.iBankID, 3);
    // Names hold four bytes per character with the high byte first, so the letter sits in the last
    // byte of its unit: character 0 in byte 3, character 7 in byte 7 * 4 + 3 = 31.
    EXPECT_EQ(header.name[3], 'S');
    EXPECT_EQ(header.name[7 * 4 + 3], 0xE4);  // 'ä' as 00 00 00 E4
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].head.iSlot, 0);
    EXPECT_EQ(records[0].chunk.size(), 16u);
    EXPECT_EQ(std::memcmp(records[0].chunk.data(), "KQ2a", 4), 0);
    EXPECT_EQ(records[1].head.iSlot, 12);
    ASSERT_EQ(records[1].chunk.size(), 100u);
    // 99 * 7 is 693, which the cast reduces to 181. Checking the last byte shows that the chunk
    // was read from the right offset to its end.
    EXPECT_EQ(records[1].chunk[99], static_cast<uint8_t>(99 * 7));
    EXPECT_EQ(records[1].head.name[5 * 4 + 2], 0x27);  // U+2713 as 00 00 27 13
    EXPECT_EQ(records[1].head.name[5 * 4 + 3], 0x13);
    EXPECT_EQ(records[2].head.iSlot, 100);
    // A record of length zero is still a record: it keeps its slot and its place in the list, with
    // nothing in the chunk.
    EXPECT_TRUE(records[2].chunk.empty());

    // Encoding what was just read has to give the file back, so nothing in the name fields or
    // heads may be normalised on the way in.
    EXPECT_EQ(oruEncodeBank(header, records), golden);
}

TEST(BankFormat, EncodedSizesFollowTheRecords)
{
    oruBankHeader header;
    header.iVersion = 2;
    std::vector<oruProgramRecord> records(2);
    records[0].chunk.assign(100, 1);
    records[1].chunk.assign(200, 2);
    // No records leaves just the bank head. Below, each record adds its 520-byte head and its
    // chunk: 520 + 100 = 620 and 520 + 200 = 720.
    EXPECT_EQ(oruEncodeBank(header, {}).size(), 1032u);
    EXPECT_EQ(oruEncodeBank(header, records).size(), 1032u + 620u + 720u);
}

// Whole-bank load: what each damaged or unusual image yields.
TEST(BankFormat, LoadRulesTable)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        oruBankReadResult result;
        std::vector<int32_t> slots;  // records kept, in order
    };
    // A rest shorter than a 520-byte program head, up to 519 bytes, is ignored and the result
    // stays Ok. A complete head whose length is negative or runs past the end gives MayBeCorrupt,
    // and the records before it are kept. In "length beyond the end" the head claims 11 bytes
    // where 10 follow. The length 0x7FFFFFFF would overflow a 32-bit sum of offset and length, so
    // the bounds check has to survive it.
    const std::vector<Case> cases = {
        {"empty bank", ImageBuilder().header().bytes, oruBankReadResult::Ok, {}},
        {"1031 bytes", [] { auto b = ImageBuilder().header().bytes; b.pop_back(); return b; }(),
         oruBankReadResult::BadHeader, {}},
        {"version 1", ImageBuilder().header(1).record(0, U"a", 4).bytes, oruBankReadResult::BadHeader, {}},
        {"version 3", ImageBuilder().header(3).bytes, oruBankReadResult::BadHeader, {}},
        {"id field differs", ImageBuilder().header(2, 77).record(4, U"x", 8).bytes, oruBankReadResult::Ok, {4}},
        {"trailing fragment 1", ImageBuilder().header().record(1, U"a", 5).raw(1).bytes, oruBankReadResult::Ok, {1}},
        {"trailing fragment 519", ImageBuilder().header().record(1, U"a", 5).raw(519).bytes, oruBankReadResult::Ok, {1}},
        {"two records", ImageBuilder().header().record(1, U"a", 5).record(2, U"b", 10).bytes,
         oruBankReadResult::Ok, {1, 2}},
        {"chunk cut short", ImageBuilder().header().record(1, U"a", 5).record(2, U"b", 10).cut(4).bytes,
         oruBankReadResult::MayBeCorrupt, {1}},
        {"length zero", ImageBuilder().header().record(3, U"z", 0).record(4, U"y", 2).bytes, oruBankReadResult::Ok, {3, 4}},
        {"negative length", ImageBuilder().header().record(1, U"a", 5).record(2, U"b", 0, -5).raw(40).bytes,
         oruBankReadResult::MayBeCorrupt, {1}},
        {"length beyond the end", ImageBuilder().header().record(1, U"a", 5).record(2, U"b", 10, 11).bytes,
         oruBankReadResult::MayBeCorrupt, {1}},
        {"huge length", ImageBuilder().header().record(2, U"b", 0, 0x7FFFFFFF).bytes, oruBankReadResult::MayBeCorrupt, {}},
        {"duplicate slots kept", ImageBuilder().header().record(5, U"a", 1).record(5, U"b", 2).bytes,
         oruBankReadResult::Ok, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oruBankHeader header;
        std::vector<oruProgramRecord> records(1);  // must be replaced, or left alone on BadHeader
        // Slot 99 occurs in none of the images, so finding it afterwards proves that the list was
        // not touched, and finding it gone proves that it was replaced.
        records[0].head.iSlot = 99;
        EXPECT_EQ(load(c.image, header, records), c.result);
        if (c.result == oruBankReadResult::BadHeader) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].head.iSlot, 99);
            continue;
        }
        std::vector<int32_t> slots;
        for (const oruProgramRecord& r : records) {
            slots.push_back(r.head.iSlot);
            // The builder fills a chunk with slot + index, so byte 9 of slot 2 is 11. A chunk
            // taken from a wrong offset or from the neighbouring record fails the comparison
            // below.
            EXPECT_EQ(r.head.iLength, static_cast<int32_t>(r.chunk.size()));
            for (std::size_t i = 0; i < r.chunk.size(); ++i)
                ASSERT_EQ(r.chunk[i], static_cast<uint8_t>(r.head.iSlot + i));
        }
        EXPECT_EQ(slots, c.slots);
    }
}

TEST(BankFormat, LoadStopsAfter128Records)
{
    ImageBuilder b;
    b.header();
    // Slots 0 to 129 are written, two more than a bank can hold. The reader stops after slot 127
    // and still answers Ok: surplus records are not treated as damage.
    for (int i = 0; i < 130; ++i) b.record(i, U"p", 3);
    oruBankHeader header;
    std::vector<oruProgramRecord> records;
    ASSERT_EQ(load(b.bytes, header, records), oruBankReadResult::Ok);
    ASSERT_EQ(records.size(), 128u);
    EXPECT_EQ(records.back().head.iSlot, 127);
}

TEST(BankFormat, ScanPassesOverChunksAndListsACutShortLastRecord)
{
    // The scan does not read chunks: a last record cut short is listed; the damage shows
    // only when that program is read.
    const auto image = ImageBuilder().header().record(0, U"a", 4).record(1, U"b", 50).cut(20).bytes;
    // The second chunk claims 50 bytes but only 30 are left. Its head is whole, and that is enough
    // for the scan to list it and answer Ok.
    oruMemoryByteSource source(image.data(), image.size());
    oruBankHeader header;
    std::vector<oruProgramRecordHeader> heads;
    EXPECT_EQ(oruScanBank(source, header, heads), oruBankReadResult::Ok);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[1].iSlot, 1);

    // A negative length gives no position for the next head, so the scan has to stop there. The
    // two heads before it remain listed.
    const auto negative = ImageBuilder().header().record(0, U"a", 4).record(1, U"b", 4).record(2, U"c", 0, -1).bytes;
    oruMemoryByteSource source2(negative.data(), negative.size());
    heads.clear();
    EXPECT_EQ(oruScanBank(source2, header, heads), oruBankReadResult::MayBeCorrupt);
    EXPECT_EQ(heads.size(), 2u);
}

TEST(BankFormat, FindProgramRules)
{
    const auto image = ImageBuilder().header().record(2, U"two", 6).record(5, U"five", 9).record(5, U"again", 3).bytes;
    struct Case {
        int32_t slot;
        bool found;
        std::size_t length;
    };
    // Slot 5 is stored twice, with 9 and then 3 bytes, and the first record is the one returned. A
    // slot that is absent, such as 3, is no error: the result is Ok and only the found flag tells.
    for (const Case& c : {Case{5, true, 9}, Case{2, true, 6}, Case{3, false, 0}}) {
        SCOPED_TRACE(c.slot);
        oruMemoryByteSource source(image.data(), image.size());
        std::vector<uint8_t> chunk;
        oruProgramRecordHeader head;
        bool found = false;
        EXPECT_EQ(oruFindProgram(source, c.slot, chunk, &head, found), oruBankReadResult::Ok);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(chunk.size(), c.length);
        if (c.found) {
            EXPECT_EQ(head.iLength, static_cast<int32_t>(c.length));
        }
    }

    const auto damaged = ImageBuilder().header().record(0, U"a", 4).record(1, U"b", 50).cut(20).bytes;
    oruMemoryByteSource source(damaged.data(), damaged.size());
    // Both outputs start with the opposite of the expected values, so the checks below fail if the
    // lookup leaves them alone. A damaged chunk must not be handed out in part: it comes back
    // empty and not found.
    std::vector<uint8_t> chunk(7, 1);
    bool found = true;
    // The null argument shows that the record head is optional for the caller.
    EXPECT_EQ(oruFindProgram(source, 1, chunk, nullptr, found), oruBankReadResult::MayBeCorrupt);
    EXPECT_FALSE(found);
    EXPECT_TRUE(chunk.empty());
}
