// Export and import through the file selector: the dialogs, the messages, and what
// reaches the disk.
#include "bankStoreFixture.h"

#include "oruBankTransfer.h"
#include "oruFakeEditorServices.h"

#include <wx/utils.h>

#include <cstring>
#include <deque>

namespace {

// One setup call as the selector received it, with the flag telling a save dialog from an open
// dialog.
struct SelectorCall {
    bool save;
    wxString root, start, title;
    wxArrayString extensions;
};

// A file selector that answers from a script of chosen paths ("" = cancel).
class ScriptedSelector : public II_fileSelector {
public:
    // Script and call log are held by reference, because a new selector is made for each dialog
    // while the answers run on from one to the next. Both containers must outlive the selector.
    ScriptedSelector(std::deque<std::string>& answers, std::vector<SelectorCall>& calls)
        : m_answers(answers), m_calls(calls) {}
    void setupSave(const wxString& root, const wxString& start, const wxArrayString& ext, const wxString& title) override
    {
        // The title comes before the extensions in SelectorCall but after them in the parameter
        // list, so these initialisers are deliberately not in parameter order.
        m_calls.push_back({true, root, start, title, ext});
    }
    void setupOpen(const wxString& root, const wxString& start, const wxArrayString& ext, const wxString& title) override
    {
        m_calls.push_back({false, root, start, title, ext});
    }
    void runModal() override
    {
        // An exhausted script acts like a cancel. A test that forgets to queue an answer therefore
        // gets the cancelled result instead of reading from an empty deque.
        m_chosen = m_answers.empty() ? std::string() : m_answers.front();
        if (!m_answers.empty()) m_answers.pop_front();
    }
    wxString getSelectedPath() const override { return wxString::FromUTF8(m_chosen.c_str()); }

private:
    std::deque<std::string>& m_answers;
    std::vector<SelectorCall>& m_calls;
    std::string m_chosen;
};

// Adds scripted file dialogs to the bank folder and message script of the base fixture. A test
// queues paths with choose(), runs a transfer, and then looks at the recorded calls, the messages
// and the files.
class BankTransfer : public BankStore {
protected:
    void SetUp() override
    {
        BankStore::SetUp();
        m_editor = std::make_unique<oruFakeEditorServices>();
        // The factory runs once for each dialog and captures the fixture, so the selectors it
        // makes share one answer queue and one log.
        m_editor->fileSelectors = [this](wxWindow*) -> std::unique_ptr<II_fileSelector> {
            return std::make_unique<ScriptedSelector>(answers, calls);
        };
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, so the editor services go while the base
        // fixture still stands.
        m_editor.reset();
        BankStore::TearDown();
    }
    void choose(const std::string& path) { answers.push_back(path); }
    // A program file: version, UTF-32BE name, stored length, then `chunkBytes` bytes.
    static std::vector<uint8_t> programFile(int32_t version, const std::u32string& name, int32_t length,
                                            std::size_t chunkBytes)
    {
        // The stored length is independent of the number of bytes that follow, which is how
        // damaged files are made: a length of 1000 with 900 bytes, for example. The head takes 4 +
        // 512 + 4 = 520 bytes.
        ImageBuilder b;
        b.le32(version);
        b.name(name, 512);
        b.le32(length);
        b.raw(chunkBytes, 0x33);
        return b.bytes;
    }

    std::deque<std::string> answers;
    std::vector<SelectorCall> calls;
    std::unique_ptr<oruFakeEditorServices> m_editor;
};

// Serves both as the extension offered in the dialog and as the one put on exported program files.
const wxString kType = "Tarnisprogram";

}  // namespace

TEST_F(BankTransfer, ExportProgramNeedsAStoredProgram)
{
    putBank(0, ImageBuilder().header().record(12, U"Lead", 40).bytes);
    oruPresetManager* db = take();
    // A missing program and a missing bank are both caught before any dialog opens, each with its
    // own message box, hence two texts below.
    EXPECT_EQ(oruExportProgramFile(*db, nullptr, 0, -1, kType), 0);
    EXPECT_EQ(oruExportProgramFile(*db, nullptr, -1, 12, kType), 0);
    EXPECT_TRUE(calls.empty());  // no selector opened
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[0], kOruNoProgramToExport);
}

TEST_F(BankTransfer, ExportProgramReplacesTheChosenExtension)
{
    putBank(0, ImageBuilder().header().record(12, U"Lead", 40).bytes);
    oruPresetManager* db = take();
    // The typed extension is replaced, so "my.file" becomes "my.Tarnisprogram", while a name
    // without one gets it appended.
    choose(m_root + "/my.file");
    ASSERT_EQ(oruExportProgramFile(*db, nullptr, 0, 12, kType), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].save);
    EXPECT_EQ(calls[0].title, "Exporting program ID 12...");
    EXPECT_EQ(calls[0].root, wxGetHomeDir());
    EXPECT_TRUE(calls[0].start.empty());
    ASSERT_EQ(calls[0].extensions.size(), 1u);
    EXPECT_EQ(calls[0].extensions[0], kType);
    // 560 bytes are the 520-byte program head and the 40-byte chunk.
    EXPECT_EQ(fileBytes(m_root + "/my.Tarnisprogram").size(), 560u);

    choose(m_root + "/plain");
    EXPECT_EQ(oruExportProgramFile(*db, nullptr, 0, 12, kType), 1);
    EXPECT_TRUE(exists(m_root + "/plain.Tarnisprogram"));

    choose("");  // cancelled
    // Cancelling and failing both answer 0. Only the message tells them apart: silence here, one
    // text for the failed write below.
    EXPECT_EQ(oruExportProgramFile(*db, nullptr, 0, 12, kType), 0);
    EXPECT_TRUE(messages.texts.empty());

    // A write that fails is no success: the user is told and no file is left.
    choose(m_root + "/no/such/folder/x");
    EXPECT_EQ(oruExportProgramFile(*db, nullptr, 0, 12, kType), 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("could not be exported"), std::string::npos);
}

TEST_F(BankTransfer, ImportProgramAsksWhetherToReplaceTheCurrentOne)
{
    putBank(0, ImageBuilder().header().record(0, U"a", 4).record(3, U"Old", 4).bytes);
    oruPresetManager* db = take();
    const std::string file = m_root + "/in.Tarnisprogram";
    putFile(file, programFile(1, U"New \u00fc", 25, 25));

    // The scripted answer stays in force until it is changed, so it has to be set before the call
    // that asks.
    messages.answer = wxID_YES;
    choose(file);
    // Yes keeps the current slot as the target, and the return value is the slot that was written.
    // The title is built from the same target, so it names ID 3.
    EXPECT_EQ(oruImportProgramFile(*db, nullptr, 0, 3, kType), 3);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], kOruReplaceProgramQuestion);
    EXPECT_EQ(calls.back().title, "Importing program as new ID 3...");
    EXPECT_FALSE(calls.back().save);
    EXPECT_EQ(db->getPresetName(0, 3), wxString::FromUTF8("New \xc3\xbc"));
    orucSampleBuffer<uint8_t> chunk;
    ASSERT_TRUE(db->getPresetContent(0, 3, chunk, nullptr));
    ASSERT_EQ(chunk.capacity(), 25);
    EXPECT_EQ(chunk[24], 0x33);

    messages.answer = wxID_NO;
    choose(file);
    // No turns the target into -1, which means the first free slot. Slots 0 and 3 are taken, so
    // the program lands in 1, and the next import goes to 2.
    EXPECT_EQ(oruImportProgramFile(*db, nullptr, 0, 3, kType), 1);
    EXPECT_EQ(calls.back().title, "Importing program as new ID -1...");

    choose(file);
    EXPECT_EQ(oruImportProgramFile(*db, nullptr, 0, -1, kType), 2);  // no current program: no question
    // Two questions from three imports: the last one had no current program that could be
    // replaced.
    EXPECT_EQ(messages.texts.size(), 2u);
}

TEST_F(BankTransfer, ImportProgramRefusesDamagedFiles)
{
    const auto bank = ImageBuilder().header().record(0, U"a", 4).bytes;
    putBank(0, bank);
    oruPresetManager* db = take();
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;  // null: silent
    };
    // A bank file starts with version 2 where a program file has 1, so it is refused by version. A
    // length that is zero, negative or larger than the data counts as corrupt. With 519 bytes even
    // the 520-byte head is incomplete, and that file is refused without a message.
    const std::vector<Case> cases = {
        {"a bank file", ImageBuilder().header().bytes, kOruWrongProgramVersion},
        {"length beyond the data", programFile(1, U"x", 1000, 900), kOruCorruptProgramFile},
        {"length zero", programFile(1, U"x", 0, 0), kOruCorruptProgramFile},
        {"negative length", programFile(1, U"x", -4, 10), kOruCorruptProgramFile},
        {"shorter than its head", std::vector<uint8_t>(519, 1), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.texts.clear();
        putFile(m_root + "/bad.p", c.file);
        choose(m_root + "/bad.p");
        EXPECT_EQ(oruImportProgramFile(*db, nullptr, 0, -1, kType), -1);
        if (c.message) {
            ASSERT_EQ(messages.texts.size(), 1u);
            EXPECT_EQ(messages.texts[0], c.message);
        } else {
            EXPECT_TRUE(messages.texts.empty());
        }
        // Whatever the reason for refusing, the bank on disk must be the same byte for byte, so
        // the file has to be checked before anything is saved.
        EXPECT_EQ(fileBytes(bankPath(0)), bank);
    }

    messages.texts.clear();
    EXPECT_EQ(oruImportProgramFile(*db, nullptr, -1, -1, kType), -1);  // no bank selected
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], oruPresetManager::kFactoryBankMessage);
}

TEST_F(BankTransfer, ImportIntoAFullBankStoresNothingAndSaysNothing)
{
    ImageBuilder full;
    full.header();
    // One record for each of the slots 0 to 127 leaves no slot free.
    for (int s = 0; s < 128; ++s) full.record(s, U"x", 1);
    putBank(0, full.bytes);
    oruPresetManager* db = take();
    putFile(m_root + "/in.p", programFile(1, U"y", 5, 5));
    messages.answer = wxID_NO;
    choose(m_root + "/in.p");
    // Answering No asks for a new slot, and there is none. The result is -1, slot 7 is not
    // overwritten as a fallback, and no second message follows the question.
    EXPECT_EQ(oruImportProgramFile(*db, nullptr, 0, 7, kType), -1);
    EXPECT_EQ(messages.texts.size(), 1u);  // only the question
    EXPECT_EQ(fileBytes(bankPath(0)), full.bytes);
}

TEST_F(BankTransfer, ExportedProgramImportsBackUnchanged)
{
    putBank(0, ImageBuilder().header().record(5, U"Round \u2713", 77).bytes);
    // The target bank is empty, so an import without a current program goes to slot 0.
    putBank(1, ImageBuilder().header().bytes);
    oruPresetManager* db = take();
    choose(m_root + "/trip");
    ASSERT_EQ(oruExportProgramFile(*db, nullptr, 0, 5, kType), 1);
    choose(m_root + "/trip.Tarnisprogram");
    ASSERT_EQ(oruImportProgramFile(*db, nullptr, 1, -1, kType), 0);
    // The name contains U+2713, so a step through a narrower encoding on the way to the file or
    // back would show up here.
    EXPECT_EQ(db->getPresetName(1, 0), db->getPresetName(0, 5));
    orucSampleBuffer<uint8_t> a, b;
    ASSERT_TRUE(db->getPresetContent(0, 5, a, nullptr));
    ASSERT_TRUE(db->getPresetContent(1, 0, b, nullptr));
    ASSERT_EQ(a.capacity(), b.capacity());
    EXPECT_EQ(std::memcmp(a.samples(), b.samples(), 77), 0);
}

TEST_F(BankTransfer, ExportBankAsOneFileOrOneFilePerProgram)
{
    const auto image = ImageBuilder().header().record(0, U"Clean", 4).record(12, U"Lead", 5).bytes;
    putBank(2, image);
    oruPresetManager* db = take();
    // Bank -1 is refused before a dialog opens, and this is the first of the two messages counted
    // at the end.
    EXPECT_EQ(oruExportBankFile(*db, nullptr, -1, false, kType), 0);
    EXPECT_EQ(messages.texts.at(0), kOruNoBankToExport);
    EXPECT_TRUE(calls.empty());

    choose(m_root + "/live.txt");
    EXPECT_EQ(oruExportBankFile(*db, nullptr, 2, false, kType), 1);
    EXPECT_EQ(calls.back().title, "Exporting bank ID 2...");
    EXPECT_EQ(calls.back().extensions[0], "bank");
    // The exported bank equals the stored file, with its extension changed from "txt" to "bank".
    EXPECT_EQ(fileBytes(m_root + "/live.bank"), image);

    choose(m_root + "/live.bank");
    // With the flag set, the chosen path only supplies the folder and the stem. Each program gets
    // its own file with stem, two-digit slot and name, so slot 0 "Clean" becomes "live_00_Clean".
    EXPECT_EQ(oruExportBankFile(*db, nullptr, 2, true, kType), 1);
    EXPECT_TRUE(exists(m_root + "/live_00_Clean.Tarnisprogram"));
    EXPECT_TRUE(exists(m_root + "/live_12_Lead.Tarnisprogram"));

    choose("");
    // Unlike the export of a program, a cancelled bank export answers 1. Here 0 is kept for a bank
    // that is missing or a write that failed.
    EXPECT_EQ(oruExportBankFile(*db, nullptr, 2, false, kType), 1);

    choose(m_root + "/gone/live.bank");
    EXPECT_EQ(oruExportBankFile(*db, nullptr, 2, false, kType), 0);
    EXPECT_EQ(messages.texts.size(), 2u);
}

TEST_F(BankTransfer, ImportBankGivesTheNewId)
{
    putBank(0, ImageBuilder().header().bytes);
    const std::string source = m_root + "/other.bank";
    // The file carries ID 9, but the import goes by what is free in the folder: 0 is taken, so the
    // bank becomes 1.
    putFile(source, ImageBuilder().header(2, 9, U"Other").record(1, U"p", 3).bytes);
    oruPresetManager* db = take();
    choose(source);
    EXPECT_EQ(oruImportBankFile(*db, nullptr), 1);
    EXPECT_EQ(calls.back().title, "Importing bank");
    EXPECT_FALSE(calls.back().save);
    EXPECT_TRUE(db->checkBankID(1));
    choose("");
    // Cancelling has a result of its own, so the caller can tell it from a bank ID.
    EXPECT_EQ(oruImportBankFile(*db, nullptr), ORU_IMPORT_CANCELLED);

    m_editor->fileSelectors = nullptr;  // no dialog can be shown: as if cancelled
    EXPECT_EQ(oruImportBankFile(*db, nullptr), ORU_IMPORT_CANCELLED);
}
