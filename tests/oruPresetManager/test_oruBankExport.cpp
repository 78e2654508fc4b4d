// Export of banks and programs to user files and import of bank files.
#include "bankStoreFixture.h"

#include <cstring>

namespace {

wxString w(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

}  // namespace

TEST_F(BankStore, ExportedProgramFileIsTheRecordWithVersionOne)
{
    // The two records differ in what matters to the export: slot 12 has a chunk of 37 bytes, slot
    // 13 has a name but an empty chunk.
    const auto image = ImageBuilder().header().record(12, U"Lead \u00e9", 37).record(13, U"Empty", 0).bytes;
    putBank(0, image);
    oruPresetManager* db = take();
    const std::string target = m_root + "/lead.Tarnisprogram";
    ASSERT_TRUE(db->exportPreset(0, 12, w(target)));
    const auto file = fileBytes(target);
    // A program file is the 4-byte version, then 516 bytes of name field and length, then the
    // chunk.
    ASSERT_EQ(file.size(), 520u + 37u);
    const uint8_t version[4] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(file.data(), version, 4), 0);
    // Name field, length and chunk are the bank record's bytes after its slot.
    EXPECT_EQ(std::memcmp(file.data() + 4, image.data() + 1032 + 4, 516 + 37), 0);

    EXPECT_FALSE(db->exportPreset(0, 13, w(m_root + "/empty.p")));  // empty chunk
    EXPECT_FALSE(db->exportPreset(0, 14, w(m_root + "/none.p")));   // nothing in the slot
    // A refused export must not leave an empty file behind.
    EXPECT_FALSE(exists(m_root + "/empty.p"));
    EXPECT_FALSE(exists(m_root + "/none.p"));
    EXPECT_FALSE(db->exportPreset(0, 12, w(m_root + "/no/such/folder/x.p")));
}

TEST_F(BankStore, ExportingAllProgramsNamesFilesBySlotAndSafeName)
{
    putBank(0, ImageBuilder().header().record(0, U"Clean", 4).record(12, U"Lead", 5).record(100, U"a/b:c*?", 6).bytes);
    oruPresetManager* db = take();
    const std::string prefix = m_root + "/P";
    EXPECT_TRUE(db->exportPresetsInBank(0, w(prefix), "E"));
    // Slots are padded to two digits, and 100 simply takes three. Each of the characters / : * ?
    // turns into an underscore, so "a/b:c*?" becomes "a_b_c__". The sizes are 520 bytes plus the
    // chunk.
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
             {"P00_Clean.E", 524}, {"P12_Lead.E", 525}, {"P100_a_b_c__.E", 526}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(exists(m_root + "/" + name));
        EXPECT_EQ(fileBytes(m_root + "/" + name).size(), size);
    }
    EXPECT_FALSE(db->exportPresetsInBank(0, w(m_root + "/missing/P"), "E"));  // failures are reported
}

TEST_F(BankStore, ExportedBankIsACopyAndImportChangesOnlyTheId)
{
    // Occupies the ids 0 to 4, so the import further down has to pick 5. Bank 2 is then replaced
    // by one whose slots are out of order, 9 before 1, to show that a copy does not sort them.
    for (int id = 0; id <= 4; ++id) putBank(id, ImageBuilder().header(2, id, U"B").bytes);
    const auto image = ImageBuilder().header(2, 2, U"Two").record(9, U"x", 3).record(1, U"y", 2).bytes;
    putBank(2, image);
    oruPresetManager* db = take();

    const std::string target = m_root + "/copy.bank";
    // The old content is longer than the bank, so any bytes left over from it would show in the
    // comparison.
    putFile(target, std::vector<uint8_t>(5000, 7));  // replaced, not appended to
    ASSERT_TRUE(db->exportBank(2, w(target)));
    EXPECT_EQ(fileBytes(target), image);
    EXPECT_FALSE(db->exportBank(30, w(m_root + "/missing.bank")));
    EXPECT_FALSE(exists(m_root + "/missing.bank"));

    ASSERT_EQ(db->importBank(w(target)), 5);
    auto expected = image;
    // Changing one byte is enough, because the source id 2 and the new id 5 both fit in the lowest
    // byte of the field.
    expected[4] = 5;  // the id field, little-endian
    EXPECT_EQ(fileBytes(bankPath(5)), expected);  // record order kept as in the source
    EXPECT_TRUE(db->checkBankID(5));
    EXPECT_EQ(db->getPresetName(5, 9), "x");
}

TEST_F(BankStore, ImportRefusesWhatIsNoBankAndNeedsAFreeId)
{
    putBank(0, ImageBuilder().header().bytes);
    oruPresetManager* db = take();
    const std::string program = m_root + "/program.bank";
    // A header with version 1, the version that exported program files carry, must not pass for a
    // bank.
    putFile(program, ImageBuilder().header(1).bytes);
    EXPECT_EQ(db->importBank(w(program)), -1);
    EXPECT_EQ(db->importBank(w(m_root + "/absent.bank")), -1);
    EXPECT_FALSE(exists(bankPath(1)));

    const std::string damaged = m_root + "/damaged.bank";
    putFile(damaged, ImageBuilder().header().record(3, U"ok", 4).record(4, U"cut", 50).cut(1).bytes);
    ASSERT_EQ(db->importBank(w(damaged)), 1);
    EXPECT_EQ(db->getPresetsInBank(1), 1);  // the records before the damage

    // Together with 0 and 1 this takes every id up to 255, so even a file that was imported a
    // moment ago is refused.
    for (int id = 2; id <= 255; ++id) putBank(id, ImageBuilder().header().bytes);
    EXPECT_EQ(db->importBank(w(damaged)), -1);
    // None of these refusals shows a message; the caller learns of them from the -1 alone.
    EXPECT_TRUE(messages.texts.empty());
}
