// The bank database: life cycle, cache, queries, edits, navigation and reads.
#include "bankStoreFixture.h"

#include "oruUtf32Field.h"

#include <cstring>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// Keeps the order and any repeated slots of the list, so a comparison checks the sequence as well
// as the contents.
std::vector<int32_t> slotsOf(const std::vector<oruPresetNameEntry>& list)
{
    std::vector<int32_t> slots;
    for (const auto& e : list) slots.push_back(e.iSlot);
    return slots;
}

// Byte i is seed + 3 * i, cut to eight bits: chunkOf(33, 5) runs 5, 8, 11 up to 101. The step of 3
// differs from the builder's slot + index pattern, so saved data cannot be mistaken for a record
// that was there before.
std::vector<uint8_t> chunkOf(std::size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> c(bytes);
    for (std::size_t i = 0; i < bytes; ++i) c[i] = static_cast<uint8_t>(seed + i * 3);
    return c;
}

}  // namespace

TEST_F(BankStore, WithoutBanksTheCacheIsEmpty)
{
    // This remove deletes a folder only when it is empty, so it has to come before any bank is put
    // there. The manager must then start without the folder and answer the queries with their
    // empty values.
    std::filesystem::remove(m_root + "/banks");
    oruPresetManager* db = take();
    EXPECT_FALSE(db->checkBankID(0));
    EXPECT_FALSE(db->checkBankID(-1));
    EXPECT_EQ(db->getPresetName(0, 0), "<EMPTY>");
    EXPECT_EQ(db->getPresetsInBank(0), 0);
    EXPECT_TRUE(db->getCachedBankNames().empty());
    EXPECT_EQ(db->getFirstAvailableBankID(), -1);
}

TEST_F(BankStore, CacheListsValidBanksAndTheProgramsBeforeDamage)
{
    // The head says ID 9 while the file is number 2. The cache goes by the file name, so the bank
    // is expected as 2 below.
    putBank(2, ImageBuilder().header(2, 9, U"Second \u00e4").record(0, U"Clean", 4).record(5, U"Lead", 8)
                   .record(5, U"Dup", 2).bytes);
    // Version 1 makes the whole bank invalid, and its intact program is not listed either.
    putBank(4, ImageBuilder().header(1, 4, U"Old").record(0, U"Gone", 4).bytes);
    // The negative length stops the scan at the third record. The bank stays in the list with the
    // two programs before it, and the log tells of the damage.
    putBank(7, ImageBuilder().header(2, 7, U"Damaged").record(0, U"One", 4).record(1, U"Two", 4)
                   .record(2, U"Bad", 0, -3).bytes);
    std::filesystem::create_directory(bankPath(9));  // a folder of that name is no bank

    oruPresetManager* db = take();
    const auto banks = db->getCachedBankNames();
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0].iBankID, 2);
    EXPECT_EQ(banks[0].strName, wxString::FromUTF8("Second \xc3\xa4"));
    EXPECT_EQ(banks[1].iBankID, 7);
    EXPECT_TRUE(logged(ORU_LOG_ERROR, "4.bank corrupt or outdated"));
    EXPECT_TRUE(logged(ORU_LOG_ERROR, "7.bank may be corrupt"));

    EXPECT_EQ(db->getFirstAvailableBankID(), 2);
    EXPECT_TRUE(db->checkBankID(2));
    EXPECT_FALSE(db->checkBankID(4));
    EXPECT_FALSE(db->checkBankID(9));
    EXPECT_EQ(db->getPresetName(2, 5), "Lead");  // the first of two records wins
    EXPECT_EQ(db->getPresetName(2, 1), "<EMPTY>");
    EXPECT_EQ(db->getPresetName(4, 0), "<EMPTY>");
    // Records are counted, not distinct slots: slot 0 and both records of slot 5 make 3.
    EXPECT_EQ(db->getPresetsInBank(2), 3);
    EXPECT_EQ(db->getPresetsInBank(7), 2);
    EXPECT_EQ(slotsOf(db->getCachedPresetNames(7)), (std::vector<int32_t>{0, 1}));
}

// The bank list is read from one listing of the banks folder: every id's file is found, from
// the first id to the last and through a link, and a dangling link is no bank.
TEST_F(BankStore, CacheFindsTheBankOfEveryIdInTheFolder)
{
    const std::vector<uint8_t> bank = ImageBuilder().header().bytes;
    // The IDs include the two ends of the range and numbers of one, two and three digits that
    // begin alike, such as 1, 10 and 100.
    for (int id : {0, 1, 10, 99, 100, 255}) putBank(id, bank);
    putFile(m_root + "/elsewhere.bank", bank);
    std::filesystem::create_symlink(m_root + "/elsewhere.bank", bankPath(6));
    std::filesystem::create_symlink(m_root + "/nothing.bank", bankPath(8));

    oruPresetManager* db = take();
    std::vector<int32_t> ids;
    for (const auto& e : db->getCachedBankNames()) ids.push_back(e.iBankID);
    // The order is numeric. Sorted as text, 10 would come before 6.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 6, 10, 99, 100, 255}));
}

TEST_F(BankStore, ReferenceCountingSharesOneInstanceAndRescansWhenNew)
{
    putBank(0, ImageBuilder().header().bytes);
    oruPresetManager* first = take(0);
    // Written after the first instance has scanned the folder, so this bank shows whether a later
    // take() scans again.
    putBank(1, ImageBuilder().header().bytes);
    oruPresetManager* second = take(5);
    EXPECT_EQ(first, second);
    // The value 5 has no effect because the instance exists already; the first user bank stays at
    // 0 until the last reference is given back.
    EXPECT_EQ(second->getFirstUserBank(), 0);  // the later argument is ignored
    EXPECT_FALSE(second->checkBankID(1));      // no rescan for a shared instance
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "Returning existing manager"));

    giveBack();
    EXPECT_TRUE(first->checkBankID(0));  // still alive after one of two releases
    giveBack();
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "Deleting preset manager"));

    oruPresetManager* fresh = take(3);
    EXPECT_TRUE(fresh->checkBankID(1));  // a new instance scans the disk again
    EXPECT_EQ(fresh->getFirstUserBank(), 3);
}

TEST_F(BankStore, FactoryBanksAreRefusedWithTheMessage)
{
    putBank(1, ImageBuilder().header().bytes);
    oruPresetManager* db = take(0);
    // No file exists for bank 0. The answer depends only on the ID compared with the first user
    // bank, not on the disk.
    EXPECT_TRUE(db->isBankWritable(0));
    EXPECT_TRUE(messages.texts.empty());
    // The query itself shows the message when it refuses, so a caller does not need to add one.
    EXPECT_FALSE(db->isBankWritable(-1));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], oruPresetManager::kFactoryBankMessage);
    EXPECT_EQ(messages.styles[0] & wxICON_ERROR, wxICON_ERROR);

    const uint8_t chunk[4] = {1, 2, 3, 4};
    EXPECT_EQ(db->savePresetToBank("", -1, "p", 0, chunk, 4), -1);
    EXPECT_EQ(db->deleteBank(-1), -1);
    // One text from the query, one from the save and one from the delete.
    EXPECT_EQ(messages.texts.size(), 3u);
    giveBack();

    // With the first user bank at 2, bank 1 counts as a factory bank although its file could be
    // written. The refusal has to come before the file is touched.
    oruPresetManager* factory = take(2);
    const auto before = fileBytes(bankPath(1));
    EXPECT_EQ(factory->savePresetToBank("", 1, "p", 0, chunk, 4), -1);
    EXPECT_EQ(factory->deleteBank(1), -1);
    EXPECT_EQ(fileBytes(bankPath(1)), before);
    EXPECT_EQ(messages.texts.size(), 5u);
}

TEST_F(BankStore, SaveChoosesTheFirstFreeSlot)
{
    putBank(0, ImageBuilder().header().bytes);
    putBank(1, ImageBuilder().header().record(0, U"a", 2).record(1, U"b", 2).record(3, U"d", 2).bytes);
    ImageBuilder full;
    full.header();
    for (int s = 0; s < 128; ++s) full.record(s, U"x", 1);
    putBank(2, full.bytes);
    oruPresetManager* db = take();
    const auto chunk = chunkOf(10, 1);

    // Slot -1 asks for the first free slot, and the return value tells which one was taken: 0 in
    // an empty bank, 2 where 0, 1 and 3 are used, -1 when none is left.
    EXPECT_EQ(db->savePresetToBank("", 0, "First", -1, chunk.data(), 10), 0);
    EXPECT_EQ(db->savePresetToBank("", 1, "Gap", -1, chunk.data(), 10), 2);
    EXPECT_EQ(db->savePresetToBank("", 2, "Over", -1, chunk.data(), 10), -1);
    EXPECT_EQ(fileBytes(bankPath(2)), full.bytes);
    EXPECT_TRUE(messages.texts.empty());  // a full bank is no error the user must act on
    EXPECT_EQ(db->getPresetName(0, 0), "First");  // the cache follows at once
    EXPECT_EQ(slotsOf(db->getCachedPresetNames(1)), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(BankStore, SaveReplacesSortsAndDeletes)
{
    // The records are stored as 9, 2 on purpose, so the saved file shows that sorting covers the
    // old records and not just the new one.
    putBank(3, ImageBuilder().header(2, 3, U"Keep me").record(9, U"Nine", 5).record(2, U"Two", 7).bytes);
    oruPresetManager* db = take();
    const auto five = chunkOf(33, 5);
    ASSERT_EQ(db->savePresetToBank("", 3, "Five", 5, five.data(), 33), 5);

    // Expected file: header kept, records sorted 2, 5, 9, built independently.
    ImageBuilder expected;
    expected.header(2, 3, U"Keep me").record(2, U"Two", 7);
    // This record is put together field by field, since record() would fill the chunk with its own
    // pattern instead of the bytes that were saved.
    expected.le32(5);
    expected.name(U"Five", 512);
    expected.le32(33);
    expected.bytes.insert(expected.bytes.end(), five.begin(), five.end());
    expected.record(9, U"Nine", 5);
    EXPECT_EQ(fileBytes(bankPath(3)), expected.bytes);

    const auto other = chunkOf(3, 9);
    // Replacing slot 9 shortens its chunk from 5 to 3 bytes, so the old length must not survive in
    // the file or in the buffer.
    ASSERT_EQ(db->savePresetToBank("", 3, "Nine again", 9, other.data(), 3), 9);
    orucSampleBuffer<uint8_t> buffer;
    ASSERT_TRUE(db->getPresetContent(3, 9, buffer, nullptr));
    ASSERT_EQ(buffer.capacity(), 3);
    EXPECT_EQ(std::memcmp(buffer.samples(), other.data(), 3), 0);
    EXPECT_EQ(db->getPresetName(3, 9), "Nine again");
    EXPECT_EQ(db->getPresetName(3, 2), "Two");

    // A null chunk of length zero removes the program. The return value is still the slot, also
    // when there was nothing to remove, as with 40 below.
    EXPECT_EQ(db->savePresetToBank("", 3, "", 5, nullptr, 0), 5);
    EXPECT_EQ(slotsOf(db->getCachedPresetNames(3)), (std::vector<int32_t>{2, 9}));
    const auto afterDelete = fileBytes(bankPath(3));
    EXPECT_EQ(db->savePresetToBank("", 3, "", 40, nullptr, 0), 40);  // nothing there: unchanged
    EXPECT_EQ(fileBytes(bankPath(3)), afterDelete);
    EXPECT_EQ(db->getCachedBankNames()[0].strName, "Keep me");
}

TEST_F(BankStore, RenameKeepsEveryProgramEvenOfAFullBank)
{
    ImageBuilder full;
    full.header(2, 4, U"Old");
    // A full bank is the edge case: a rename that dropped or refused the 128th record would go
    // unnoticed with a smaller one.
    for (int s = 0; s < 128; ++s) full.record(s, U"x", 2);
    putBank(4, full.bytes);
    oruPresetManager* db = take();
    ASSERT_TRUE(db->renameBank(4, "New"));
    ImageBuilder expected;
    expected.header(2, 4, U"New");
    for (int s = 0; s < 128; ++s) expected.record(s, U"x", 2);
    EXPECT_EQ(fileBytes(bankPath(4)), expected.bytes);
    EXPECT_EQ(db->getCachedBankNames()[0].strName, "New");
    EXPECT_EQ(db->getCachedPresetNames(4).size(), 128u);
    // An empty name is refused with false. In savePresetToBank an empty bank name instead means
    // that the current one is kept.
    EXPECT_FALSE(db->renameBank(4, ""));  // no name: nothing written
    EXPECT_EQ(fileBytes(bankPath(4)), expected.bytes);
}

TEST_F(BankStore, BankNamesAreCutTo127CharactersInTheFirstHalfOfTheField)
{
    // The second half of the 1024-byte field is left as found.
    ImageBuilder b;
    b.header(2, 0, U"x");
    // The name field starts at byte 8. Offset 600 lies past its first 512 bytes, so this marker
    // must survive a save that writes a new name.
    b.bytes[8 + 600] = 0x5A;
    putBank(0, b.bytes);
    oruPresetManager* db = take();
    const wxString longName(wxUniChar('n'), 200);
    const auto chunk = chunkOf(4, 0);
    // The bank name passed along with the program renames the bank in the same save. Both names
    // are too long: 200 characters for the bank and 128 for the program, each cut to 127.
    ASSERT_EQ(db->savePresetToBank(longName, 0, wxString(wxUniChar('p'), 128), 0, chunk.data(), 4), 0);
    EXPECT_EQ(db->getCachedBankNames()[0].strName, wxString(wxUniChar('n'), 127));
    EXPECT_EQ(db->getPresetName(0, 0), wxString(wxUniChar('p'), 127));
    const auto bytes = fileBytes(bankPath(0));
    EXPECT_EQ(bytes[8 + 600], 0x5A);
    // 127 * 4 + 3 = 511 is the last byte of the first half. One unit is kept as the terminator,
    // which is why 127 characters fit and not 128.
    EXPECT_EQ(bytes[8 + 127 * 4 + 3], 0);  // the 128th unit of the first half stays zero
}

TEST_F(BankStore, ABankEndingInsideAChunkLosesOnlyThatProgramOnTheNextSave)
{
    // The second program claims 40 bytes but only 30 are left in the file.
    putBank(0, ImageBuilder().header().record(0, U"a", 4).record(1, U"b", 40).cut(10).bytes);
    oruPresetManager* db = take();
    EXPECT_EQ(db->getPresetsInBank(0), 2);  // the scan does not read chunks
    orucSampleBuffer<uint8_t> buffer;
    // Reading the chunk is what reveals the damage. The buffer is left empty rather than filled
    // with the 30 bytes that exist.
    EXPECT_FALSE(db->getPresetContent(0, 1, buffer, nullptr));
    EXPECT_EQ(buffer.capacity(), 0);
    EXPECT_TRUE(logged(ORU_LOG_ERROR, "0.bank may be corrupt"));

    const auto chunk = chunkOf(4, 2);
    ASSERT_EQ(db->savePresetToBank("", 0, "c", 2, chunk.data(), 4), 2);
    // A save reads the programs of the bank and writes them anew. Slot 1 cannot be read in full
    // and is dropped, while 0 is kept and 2 is added.
    EXPECT_EQ(slotsOf(db->getCachedPresetNames(0)), (std::vector<int32_t>{0, 2}));
}

TEST_F(BankStore, NewBankTakesTheLowestFreeId)
{
    for (int id : {0, 1, 3}) putBank(id, ImageBuilder().header().bytes);
    oruPresetManager* db = take();
    ASSERT_EQ(db->newBank(), 2);
    EXPECT_EQ(fileBytes(bankPath(2)), ImageBuilder().header(2, 2, U"Empty bank").bytes);
    EXPECT_TRUE(db->checkBankID(2));
    // These files are written after the manager has scanned the folder. The refusal therefore
    // shows that a free ID is looked for among the files on disk, not among the banks in the
    // cache, and 0 to 255 are now all occupied.
    for (int id = 4; id <= 255; ++id) putBank(id, {1, 2, 3});  // unreadable files still occupy ids
    EXPECT_EQ(db->newBank(), -1);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(BankStore, DeleteBankAnswersTheBankToShowNext)
{
    putBank(0, ImageBuilder().header().bytes);
    putBank(4, ImageBuilder().header(2, 4, U"Four").record(3, U"p", 5).bytes);
    oruPresetManager* db = take();
    // The return value is the bank to show afterwards, not a success code: with 4 gone, only 0
    // remains.
    EXPECT_EQ(db->deleteBank(4), 0);
    EXPECT_FALSE(exists(bankPath(4)));
    EXPECT_FALSE(db->checkBankID(4));

    putBank(4, ImageBuilder().header(2, 4, U"Four").record(3, U"p", 5).bytes);
    // Bank 4 was put back behind the manager's back, and it is still the answer here. Deleting has
    // to look at the folder again instead of relying on the older cache.
    EXPECT_EQ(db->deleteBank(0), 4);
    EXPECT_EQ(db->deleteBank(7), 4);  // no such file: nothing deleted

    // The only bank is emptied, not deleted.
    EXPECT_EQ(db->deleteBank(4), 4);
    EXPECT_EQ(fileBytes(bankPath(4)), ImageBuilder().header(2, 4, U"Empty bank").bytes);
    EXPECT_EQ(db->getPresetsInBank(4), 0);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(BankStore, NextAndPreviousStepOverGapsAndStopAtTheEnds)
{
    putBank(0, ImageBuilder().header().record(2, U"a", 1).record(5, U"b", 1).record(9, U"c", 1).bytes);
    oruPresetManager* db = take();
    struct Step {
        int32_t bank, from;
        bool next;
        int32_t to;
    };
    // The start slot need not hold a program: from 3 the next is 5, and from 127 the previous is
    // 9. Where nothing lies in the wanted direction, the start comes back unchanged, also for -1
    // and for bank 1, which does not exist.
    for (const Step& s : {Step{0, 5, true, 9}, Step{0, 9, true, 9}, Step{0, 2, false, 2}, Step{0, 9, false, 5},
                          Step{0, -1, true, 2}, Step{0, -1, false, -1}, Step{0, 3, true, 5}, Step{0, 127, false, 9},
                          Step{1, 4, true, 4}, Step{1, 4, false, 4}}) {
        SCOPED_TRACE(testing::Message() << s.bank << "/" << s.from << (s.next ? " next" : " previous"));
        EXPECT_EQ(db->getPresetIDNextPrev(s.bank, s.from, s.next), s.to);
    }
}

TEST_F(BankStore, PresetContentCopiesTheStoredRecordHead)
{
    const auto image = ImageBuilder().header().record(1, U"One", 6).record(4, U"Four \u00e9", 11).bytes;
    putBank(0, image);
    oruPresetManager* db = take();
    orucSampleBuffer<uint8_t> buffer;
    oruProgramRecordHeader head;
    ASSERT_TRUE(db->getPresetContent(0, 4, buffer, &head));
    ASSERT_EQ(buffer.capacity(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(buffer[i], static_cast<uint8_t>(4 + i));
    // The head is encoded again and compared with the image as bytes, which covers slot, name
    // field and length in one check.
    uint8_t encoded[ORU_PROGRAM_HEADER_SIZE];
    oruEncodeProgramHeader(head, encoded);
    // The second record starts after the bank head of 1032, the first program head of 520 and its
    // 6-byte chunk, at byte 1558.
    const std::size_t at = 1032 + 520 + 6;
    EXPECT_EQ(std::memcmp(encoded, image.data() + at, ORU_PROGRAM_HEADER_SIZE), 0);

    orucSampleBuffer<uint8_t> none;
    EXPECT_FALSE(db->getPresetContent(0, 2, none, nullptr));
    EXPECT_EQ(none.capacity(), 0);
    EXPECT_FALSE(db->getPresetContent(3, 0, none, nullptr));
    EXPECT_TRUE(logged(ORU_LOG_VERBOSE, "No bank numbered"));
}

TEST_F(BankStore, BankContentIsTheWholeFile)
{
    const auto image = ImageBuilder().header().record(1, U"One", 6).bytes;
    putBank(5, image);
    oruPresetManager* db = take();
    orucSampleBuffer<uint8_t> buffer;
    ASSERT_TRUE(db->getBankContent(5, buffer));
    ASSERT_EQ(static_cast<std::size_t>(buffer.capacity()), image.size());
    EXPECT_EQ(std::memcmp(buffer.samples(), image.data(), image.size()), 0);
    // The buffer still holds bank 5 at this point. A failed read has to empty it, so a caller
    // cannot take the old content for the bank it asked for.
    EXPECT_FALSE(db->getBankContent(6, buffer));
    EXPECT_EQ(buffer.capacity(), 0);
}

TEST_F(BankStore, TwoThreadsSavingIntoOneBankKeepEveryProgram)
{
    putBank(0, ImageBuilder().header().bytes);
    oruPresetManager* db = take();
    const auto chunk = chunkOf(64, 1);
    // Each save rewrites the whole file from what it read before. Without a lock around reading
    // and writing, one thread would put back a state that lacks the other's latest program.
    auto saver = [&](int first) {
        for (int s = first; s < first + 20; ++s) EXPECT_EQ(db->savePresetToBank("", 0, "p", s, chunk.data(), 64), s);
    };
    // The ranges 0 to 19 and 50 to 69 do not overlap, so neither thread replaces a program of the
    // other and 40 have to remain.
    std::thread a(saver, 0), b(saver, 50);
    a.join();
    b.join();
    EXPECT_EQ(db->getPresetsInBank(0), 40);
}

TEST_F(BankStore, RewritingTheGoldenBankReproducesItByteForByte)
{
    const auto golden = fileBytes(std::string(ORU_BANK_TEST_DATA) + "/golden.bank");
    ASSERT_EQ(golden.size(), 2708u);
    putBank(3, golden);
    oruPresetManager* db = take();
    EXPECT_EQ(db->getCachedBankNames().at(0).strName, wxString::FromUTF8("Studio \xc3\xa4\xc3\xb6"));
    EXPECT_EQ(db->getPresetName(3, 12), wxString::FromUTF8("Lead \xe2\x9c\x93"));
    // Slot 100 holds a record with an empty name. The result is an empty text, not "<EMPTY>",
    // which stands for a slot without a record.
    EXPECT_EQ(db->getPresetName(3, 100), "");
    // Removing a program that is not there still rewrites the whole file.
    ASSERT_EQ(db->savePresetToBank("", 3, "", 50, nullptr, 0), 50);
    EXPECT_EQ(fileBytes(bankPath(3)), golden);

    oruBankHeader header;
    std::vector<oruProgramRecord> records;
    // Loading and writing through the manager's file functions has to keep the bytes as well. Both
    // answer 1 on success.
    ASSERT_EQ(db->loadBankFile(wxString::FromUTF8(bankPath(3).c_str()), header, &records), 1);
    const std::string copy = m_root + "/banks/copy.bin";
    ASSERT_EQ(db->writeBankFile(wxString::FromUTF8(copy.c_str()), header, &records), 1);
    EXPECT_EQ(fileBytes(copy), golden);
}

// A message box about a failed write is shown with the database lock released, so other
// engines (other plug-in instances, host threads) keep getting names and chunks.
TEST_F(BankStore, AnOpenFailureMessageDoesNotBlockOtherCallers)
{
    putBank(0, ImageBuilder().header().record(0, U"Free", 4).bytes);
    putBank(1, ImageBuilder().header().bytes);
    ::chmod(bankPath(1).c_str(), 0444);
    oruPresetManager* db = take();

    // Holds the message box open until the test closes it. Two flags under one mutex carry the
    // handshake: the saving thread reports that the box is up and then waits to be released.
    class BlockingMessages : public ScriptedMessages {
    public:
        int showModal(const wxString& text, const wxString& caption, long style) override
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_open = true;
            m_changed.notify_all();
            // Waiting gives up the mutex, so close() can take it. The condition guards against
            // spurious wake-ups and against a release that came first.
            m_changed.wait(lock, [this] { return m_release; });
            return ScriptedMessages::showModal(text, caption, style);
        }
        void waitUntilOpen()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The flag is tested before sleeping, so a box that opened before this call is not
            // missed.
            m_changed.wait(lock, [this] { return m_open; });
        }
        void close()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_release = true;
            m_changed.notify_all();
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_open = false, m_release = false;
    } blocking;
    oruMessageRunner* previous = oruMessageSetRunner(&blocking);

    const uint8_t chunk[4] = {1, 2, 3, 4};
    int32_t refused = 0;
    // The save runs on its own thread because it does not return while the box is open. The main
    // thread stays free to play the other callers.
    std::thread saver([&] { refused = db->savePresetToBank("", 1, "p", 0, chunk, 4); });
    blocking.waitUntilOpen();
    // If the database lock were held during the message, this call would wait for a box that is
    // closed only further down, and the test would hang.
    EXPECT_EQ(db->getPresetName(0, 0), "Free");
    orucSampleBuffer<uint8_t> buffer;
    EXPECT_TRUE(db->getPresetContent(0, 0, buffer, nullptr));
    // Saving into another bank has to work in the meantime too, not just reading.
    EXPECT_EQ(db->savePresetToBank("", 0, "More", 1, chunk, 4), 1);
    // Closing has to come before join(), since the saver is waiting in the box. The old runner is
    // put back only after the thread has ended, because until then it still uses this one.
    blocking.close();
    saver.join();
    oruMessageSetRunner(previous);
    // Reading the result without a lock is valid here because join() orders it after the write in
    // the saver thread.
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(blocking.texts.size(), 1u);
}
