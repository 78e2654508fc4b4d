// Disk faults while banks are written: the old bank must survive and the failure must
// reach both the caller and the user.
#include "bankStoreFixture.h"

#include "oruBankFileIo.h"
#include "oruFileSizeLimit.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Looks for a fragment in any of the texts, so the tests do not depend on the full wording of a
// message.
bool mentions(const std::vector<std::string>& texts, const std::string& part)
{
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(BankStore, ASaveThatFailsHalfWayKeepsTheOldBank)
{
    const auto old = ImageBuilder().header(2, 0, U"Live").record(0, U"Clean", 300).record(1, U"Lead", 300).bytes;
    putBank(0, old);
    oruPresetManager* db = take();
    const std::vector<uint8_t> big(4000, 0x42);
    int32_t result = 0;
    {
        // A record is 520 bytes plus its chunk, so the new file would need 7192 bytes in all. The
        // limit ends with the block, before the files are checked and the save is repeated.
        FileSizeLimit limit(3000);  // the new file would be 1032 + 2 x 820 + 4520 bytes
        result = db->savePresetToBank("", 0, "Huge", 2, big.data(), 4000);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fileBytes(bankPath(0)), old);
    // The attempt must not leave a partly written file next to the bank.
    EXPECT_TRUE(strayFiles().empty());
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_TRUE(mentions(messages.texts, "could not be saved"));
    // The style is a set of flags, so the error icon is masked out instead of comparing the whole
    // value.
    EXPECT_EQ(messages.styles[0] & wxICON_ERROR, wxICON_ERROR);
    EXPECT_TRUE(logged(ORU_LOG_ERROR, "0.bank not written"));
    // The manager's own list has to agree with the disk: the slot that was not saved still reads
    // as empty, and its neighbour is unchanged.
    EXPECT_EQ(db->getPresetName(0, 2), "<EMPTY>");
    EXPECT_EQ(db->getPresetName(0, 1), "Lead");

    // The same save goes through once the disk has room.
    EXPECT_EQ(db->savePresetToBank("", 0, "Huge", 2, big.data(), 4000), 2);
}

TEST_F(BankStore, ReadOnlyBanksAreNeitherReplacedNorDeleted)
{
    putBank(0, ImageBuilder().header().bytes);
    const auto old = ImageBuilder().header(2, 1, U"Locked").record(3, U"p", 10).bytes;
    putBank(1, old);
    ::chmod(bankPath(1).c_str(), 0444);
    oruPresetManager* db = take();
    const std::vector<uint8_t> chunk(8, 1);

    EXPECT_EQ(db->savePresetToBank("", 1, "new", -1, chunk.data(), 8), -1);
    EXPECT_TRUE(mentions(messages.texts, "read-only"));
    EXPECT_EQ(db->deleteBank(1), 1);  // stays on the bank that could not be deleted
    EXPECT_EQ(messages.texts.size(), 2u);
    EXPECT_TRUE(logged(ORU_LOG_ERROR, "1.bank could not be deleted"));

    oruBankHeader header;
    header.iVersion = 2;
    // Writing the bank file directly is refused as well, so the protection does not depend on
    // going through savePresetToBank.
    EXPECT_EQ(db->writeBankFile(wxString::FromUTF8(bankPath(1).c_str()), header, nullptr), 0);
    EXPECT_EQ(fileBytes(bankPath(1)), old);
    EXPECT_TRUE(db->checkBankID(1));
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(BankStore, TheOnlyBankReadOnlyIsNotEmptied)
{
    const auto old = ImageBuilder().header(2, 6, U"Mine").record(0, U"p", 10).bytes;
    putBank(6, old);
    ::chmod(bankPath(6).c_str(), 0444);
    oruPresetManager* db = take();
    // With no other bank to move to, the call returns the same id, and the bank keeps its program
    // instead of being cleared.
    EXPECT_EQ(db->deleteBank(6), 6);
    EXPECT_EQ(fileBytes(bankPath(6)), old);
    EXPECT_TRUE(mentions(messages.texts, "read-only"));
}

TEST_F(BankStore, NewAndImportedBanksReportFailedWrites)
{
    putBank(0, ImageBuilder().header().bytes);
    const std::string source = m_root + "/source.bank";
    putFile(source, ImageBuilder().header(2, 40, U"Import").record(0, U"p", 2000).bytes);
    oruPresetManager* db = take();
    {
        // The imported bank needs 1032 + 520 + 2000 = 3552 bytes, so its write breaks off at 1500.
        FileSizeLimit limit(1500);
        EXPECT_EQ(db->importBank(wxString::FromUTF8(source.c_str())), -1);
        // Less than the 1032 bytes of a bank header, so even an empty new bank cannot be written.
        FileSizeLimit tiny(100);
        EXPECT_EQ(db->newBank(), -1);
    }
    EXPECT_FALSE(exists(bankPath(1)));
    EXPECT_TRUE(strayFiles().empty());
    // One message for each of the two failures.
    EXPECT_EQ(messages.texts.size(), 2u);
    EXPECT_FALSE(db->checkBankID(1));

    // A missing bank folder (a fresh installation) is made for the new bank; one that cannot be
    // made (a file in its place) reports the failure.
    std::filesystem::remove_all(m_root + "/banks");
    EXPECT_GE(db->newBank(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(m_root + "/banks"));
    EXPECT_EQ(messages.texts.size(), 2u);
    std::filesystem::remove_all(m_root + "/banks");
    // A plain file now has the folder's name, so the folder cannot be created.
    putFile(m_root + "/banks", {1, 2, 3});
    EXPECT_EQ(db->newBank(), -1);
    EXPECT_EQ(messages.texts.size(), 3u);
    EXPECT_TRUE(mentions(messages.texts, "could not be created"));
}

TEST_F(BankStore, ReplacingABankKeepsItsPermissions)
{
    putBank(0, ImageBuilder().header().bytes);
    ::chmod(bankPath(0).c_str(), 0640);
    oruPresetManager* db = take();
    const std::vector<uint8_t> chunk(8, 1);
    // Saving replaces the bank's file, and the replacement has to take over the mode 0640 set
    // above.
    ASSERT_EQ(db->savePresetToBank("", 0, "p", 0, chunk.data(), 8), 0);
    struct stat st;
    ASSERT_EQ(::stat(bankPath(0).c_str(), &st), 0);
    // The mask removes the file type from st_mode and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(BankFileIo, ReadOnlyMeansNoWriteBitEvenForTheSuperUser)
{
    // mkdtemp writes the final name into this buffer, so it has to be a modifiable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/oruBankIoXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/f";
    const wxString wpath = wxString::FromUTF8(path.c_str());
    EXPECT_FALSE(oruIsFileReadOnly(wpath));  // missing
    const uint8_t first[3] = {1, 2, 3};
    ASSERT_EQ(oruWriteFileAtomically(wpath, first, 3), oruFileWriteResult::Ok);
    ::chmod(path.c_str(), 0444);
    // The super-user may write to a file of mode 0444, so trying for access would not report it as
    // read-only; the mode bits have to decide.
    EXPECT_TRUE(oruIsFileReadOnly(wpath));
    const uint8_t second[2] = {9, 9};
    EXPECT_EQ(oruWriteFileAtomically(wpath, second, 2), oruFileWriteResult::ReadOnly);
    EXPECT_FALSE(oruRemoveFileChecked(wpath));
    // Still the three bytes of the first write: neither the refused write nor the refused removal
    // touched the file.
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    ::chmod(path.c_str(), 0644);
    EXPECT_TRUE(oruRemoveFileChecked(wpath));
    EXPECT_TRUE(oruRemoveFileChecked(wpath));  // nothing left counts as removed
    std::filesystem::remove_all(pattern);
}
