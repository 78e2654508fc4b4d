// The engine's import and export operations: what they hand the file selector and the
// bank database, and where they leave the current bank and program.
#include "bankEngine.h"

#include "oruBankTransfer.h"
#include "oruFakeEditorServices.h"

#include <deque>
#include <memory>

namespace {

// One selector set-up as the engine asked for it, kept so that a test can check the title,
// extensions and parent after the selector itself is gone.
struct SelectorCall {
    bool save;
    wxString title;
    wxArrayString extensions;
    wxWindow* parent;
};

// Stands in for the file dialog. The set-up call records what was asked, runModal takes the next
// queued path, and getSelectedPath hands it back. With no path queued the result is an empty
// string, which is how the tests play a cancel.
class ScriptedSelector : public II_fileSelector {
public:
    ScriptedSelector(std::deque<std::string>& answers, std::vector<SelectorCall>& calls, wxWindow* parent)
        : m_answers(answers), m_calls(calls), m_parent(parent)
    {
    }
    void setupSave(const wxString&, const wxString&, const wxArrayString& ext, const wxString& title) override
    {
        m_calls.push_back({true, title, ext, m_parent});
    }
    void setupOpen(const wxString&, const wxString&, const wxArrayString& ext, const wxString& title) override
    {
        m_calls.push_back({false, title, ext, m_parent});
    }
    void runModal() override
    {
        // The front is copied before the pop, and an empty queue is checked first because front()
        // and pop_front() on an empty deque are undefined.
        m_chosen = m_answers.empty() ? std::string() : m_answers.front();
        if (!m_answers.empty()) m_answers.pop_front();
    }
    wxString getSelectedPath() const override { return wxString::FromUTF8(m_chosen.c_str()); }

private:
    // References into the fixture: each selector is handed out as a unique_ptr and dies with its
    // owner, while the queue and the records must last for the whole test.
    std::deque<std::string>& m_answers;
    std::vector<SelectorCall>& m_calls;
    wxWindow* m_parent;
    std::string m_chosen;
};

// At file level because the log's shift query is a plain function, which can't capture a fixture.
bool g_shift = false;
bool shiftQuery() { return g_shift; }

}  // namespace

// Runs a BankEngine over a factory bank 0 and a user bank 1, with file selectors and message boxes
// answered from a script. A test queues paths with choose(), calls the engine, then checks calls,
// messages and the files written.
template <typename P>
class EngineTransfer : public BankStore {
protected:
    typedef BankEngine<typename P::Sample, P::n> Engine;

    void SetUp() override
    {
        BankStore::SetUp();
        ImageBuilder user;
        // Slots 1 and 2 stay free between the two programs, so "first free slot" is 1 and can be
        // told apart from appending after slot 3.
        user.header(2, 1, U"User").record(0, U"Clean", 12).record(3, U"Lead", 20);
        putBank(0, ImageBuilder().header(2, 0, U"Factory").record(0, U"F", 8).bytes);
        putBank(1, user.bytes);
        take(1);
        m_editor = std::make_unique<oruFakeEditorServices>();
        m_editor->fileSelectors = [this](wxWindow* parent) -> std::unique_ptr<II_fileSelector> {
            return std::make_unique<ScriptedSelector>(answers, calls, parent);
        };
        oruLogSetShiftQuery(&shiftQuery);
        // The flag outlives a fixture, so a test that sets it would otherwise change the exports
        // of the next one.
        g_shift = false;
        engine = std::make_unique<Engine>();
        oruLogSetEnabled(true);  // building an engine decides on session logging
    }
    void TearDown() override
    {
        // The engine goes first, while the shift query and the fake editor services with their
        // selector factory are still in place.
        engine.reset();
        oruLogSetShiftQuery(nullptr);
        m_editor.reset();
        BankStore::TearDown();
    }
    void choose(const std::string& path) { answers.push_back(path); }
    std::vector<std::string> programNames(int bank) { return storedPrograms(*engine->getPresetManager(), bank); }

    std::unique_ptr<Engine> engine;
    std::deque<std::string> answers;
    std::vector<SelectorCall> calls;

private:
    std::unique_ptr<oruFakeEditorServices> m_editor;
};
TYPED_TEST_SUITE(EngineTransfer, Precisions);

TYPED_TEST(EngineTransfer, ExportProgramWritesTheStoredProgram)
{
    auto& e = *this->engine;
    e.setCurrent(1, 3);
    // The extension typed here is replaced by the program type: my.file is written as
    // my.Tarnisprogram.
    this->choose(this->m_root + "/my.file");
    EXPECT_EQ(e.exportProgram("Tarnisprogram"), 1);
    ASSERT_EQ(this->calls.size(), 1u);
    EXPECT_TRUE(this->calls[0].save);
    EXPECT_EQ(this->calls[0].title, "Exporting program ID 3...");
    EXPECT_EQ(this->calls[0].extensions[0], "Tarnisprogram");
    EXPECT_EQ(this->calls[0].parent, nullptr);  // no editor open
    const std::vector<uint8_t> file = this->fileBytes(this->m_root + "/my.Tarnisprogram");
    // A 4-byte version, a 512-byte name and a 4-byte length make 520 bytes, followed by the
    // 20-byte chunk. The length therefore starts at offset 516, written below as 519 - 3.
    ASSERT_EQ(file.size(), 520u + 20u);
    EXPECT_EQ(file[0], 1);                 // program file version
    EXPECT_EQ(file[519 - 3], 20);          // stored length
    EXPECT_EQ(file[520], 3);               // chunk byte 0 of slot 3

    // Nothing current: the message, no selector.
    e.setCurrent(1, -1);
    EXPECT_EQ(e.exportProgram("Tarnisprogram"), 0);
    EXPECT_EQ(this->calls.size(), 1u);
    EXPECT_EQ(this->messages.texts.back(), kOruNoProgramToExport);
}

TYPED_TEST(EngineTransfer, ImportProgramIntoTheCurrentBankLeavesTheCurrentProgram)
{
    auto& e = *this->engine;
    e.setCurrent(1, 3);
    this->choose(this->m_root + "/in.Tarnisprogram");
    ImageBuilder program;
    program.le32(1);
    program.name(U"Imported", 512);
    program.le32(6);
    program.raw(6, 0x11);
    this->putFile(this->m_root + "/in.Tarnisprogram", program.bytes);

    this->messages.answer = wxID_NO;  // "Replace current preset?" No: first free slot
    EXPECT_EQ(e.importProgram("Tarnisprogram"), 1);
    // The title shows -1 because the free slot isn't picked yet at that point; the import's return
    // value, 1, is the slot it got.
    EXPECT_EQ(this->calls.back().title, "Importing program as new ID -1...");
    EXPECT_EQ(this->programNames(1), (std::vector<std::string>{"0:Clean", "1:Imported", "3:Lead"}));
    EXPECT_EQ(e.getCurrentProgramId(), 3);

    this->choose(this->m_root + "/in.Tarnisprogram");
    this->messages.answer = wxID_YES;
    // Yes overwrites the current slot, so the import answers 3 and "Lead" becomes "Imported" while
    // slot 1 keeps the first import.
    EXPECT_EQ(e.importProgram("Tarnisprogram"), 3);
    EXPECT_EQ(this->calls.back().title, "Importing program as new ID 3...");
    EXPECT_EQ(this->programNames(1), (std::vector<std::string>{"0:Clean", "1:Imported", "3:Imported"}));

    // A factory bank refuses before any selector opens.
    const std::size_t selectors = this->calls.size();
    e.setCurrent(0, -1);
    EXPECT_EQ(e.importProgram("Tarnisprogram"), -1);
    EXPECT_EQ(this->calls.size(), selectors);
    EXPECT_EQ(this->messages.texts.back(), oruPresetManager::kFactoryBankMessage);
}

TYPED_TEST(EngineTransfer, ExportBankPlainOrOneFilePerProgram)
{
    auto& e = *this->engine;
    e.setCurrent(-1, -1);
    EXPECT_EQ(e.exportBank(), 0);
    EXPECT_EQ(this->messages.texts.back(), kOruNoBankToExport);
    EXPECT_TRUE(this->calls.empty());

    e.setCurrent(1, -1);
    this->choose(this->m_root + "/live.txt");
    EXPECT_EQ(e.exportBank(), 1);
    EXPECT_EQ(this->calls.back().title, "Exporting bank ID 1...");
    // Without shift the export is a byte-for-byte copy of the stored bank file, again with the
    // extension replaced.
    EXPECT_EQ(this->fileBytes(this->m_root + "/live.bank"), this->fileBytes(this->bankPath(1)));

    // With shift held, the chosen name only supplies the stem: each stored program gets its own
    // file, named by stem, two-digit slot and program name.
    g_shift = true;
    this->choose(this->m_root + "/live.bank");
    EXPECT_EQ(e.exportBank(), 1);
    EXPECT_TRUE(this->exists(this->m_root + "/live_00_Clean.Tarnisprogram"));
    EXPECT_TRUE(this->exists(this->m_root + "/live_03_Lead.Tarnisprogram"));

    // A cancel still answers 1.
    EXPECT_EQ(e.exportBank(), 1);
}

TYPED_TEST(EngineTransfer, ImportBankSelectsTheNewBank)
{
    auto& e = *this->engine;
    e.setCurrent(1, 3);
    // Cancelled: nothing selected.
    EXPECT_EQ(e.importBank(), 1);
    EXPECT_EQ(this->calls.back().title, "Importing bank");
    EXPECT_EQ(e.getCurrentBank(), 1);
    EXPECT_EQ(e.getCurrentProgramId(), 3);

    const std::string source = this->m_root + "/other.bank";
    // A copy of bank 1 serves as the source. The import adds it as bank 2, the first ID after 0
    // and 1, and selects it with no program current.
    this->putFile(source, this->fileBytes(this->bankPath(1)));
    this->choose(source);
    EXPECT_EQ(e.importBank(), 1);
    EXPECT_EQ(e.getCurrentBank(), 2);
    EXPECT_EQ(e.getCurrentProgramId(), -1);
    EXPECT_EQ(this->programNames(2), (std::vector<std::string>{"0:Clean", "3:Lead"}));

    // Not a bank file: the failed selection's row, the bank stays.
    const std::string junk = this->m_root + "/junk.bank";
    this->putFile(junk, std::vector<uint8_t>(100, 7));
    this->choose(junk);
    // The answer is 1 here too, as after a cancel or a success, so only the log and the current
    // bank show that the import failed.
    EXPECT_EQ(e.importBank(), 1);
    EXPECT_TRUE(this->logged(ORU_LOG_ERROR, "Bank -1 does not exist"));
    EXPECT_EQ(e.getCurrentBank(), 2);
}
