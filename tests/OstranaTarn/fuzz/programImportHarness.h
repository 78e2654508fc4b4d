#pragma once
// One fuzz input for importing a program file: the bytes become the file the user picks, the
// engine imports it into a user bank (answering No to "replace", so it takes a free slot), and a
// program it accepted is selected and played. A refused file must leave the bank as it was.
// Shared by the libFuzzer target and the bounded test.
#include <fstream>
#include <memory>

#include "engineChunkHarness.h"
#include "oruFakeEditorServices.h"
#include "oruMessageScript.h"

class programImportSelector : public II_fileSelector {
public:
    explicit programImportSelector(std::string path) : m_path(std::move(path)) {}
    void setupSave(const wxString&, const wxString&, const wxArrayString&, const wxString&) override {}
    void setupOpen(const wxString&, const wxString&, const wxArrayString&, const wxString&) override {}
    void runModal() override {}
    wxString getSelectedPath() const override { return wxString::FromUTF8(m_path.c_str()); }

private:
    std::string m_path;
};

class programImportFixture {
public:
    programImportFixture()
    {
        engineChunkUseOwnDataRoot();
        m_root = std::string(oruGetDataRoot().utf8_str());
        m_file = m_root + "/picked.Tarnisprogram";
        m_editor.fileSelectors = [this](wxWindow*) -> std::unique_ptr<II_fileSelector> {
            return std::make_unique<programImportSelector>(m_file);
        };
        m_engine = std::make_unique<engineChunkFuzzEngine<float, 0>>(1, 0);
    }

    // Imports `data` as a program file; answers the slot it took, or -1.
    int importOne(const uint8_t* data, size_t size)
    {
        std::ofstream(m_file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        auto& engine = m_engine->engine();
        m_messages.answers = {wxID_NO};
        const int slot = engine.importProgram("Tarnisprogram");
        if (slot >= 0) {
            engine.setProgram(slot);
            m_engine->play();
            engine.deleteProgram(false);  // keep free slots for the next input
            engine.clearPreset();         // and leave nothing behind that the input built
        }
        // The notices the load posted for later (an impulse file it could not open) are shown
        // as the editor's idle would show them, and the input's boxes are forgotten: nothing
        // the input made waits for the next one. Memory left over from an input makes the
        // fuzzer run it again and search the whole heap for a leak.
        m_messages.answers.clear();
        m_messages.runPosted();
        m_messages.shown.clear();
        return slot;
    }

    engineChunkFuzzEngine<float, 0>& engine() { return *m_engine; }
    oruMessageScript& messages() { return m_messages; }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    std::string m_file;
    oruMessageScript m_messages;
    oruFakeEditorServices m_editor;
    std::unique_ptr<engineChunkFuzzEngine<float, 0>> m_engine;
};

inline void programImportFuzzOne(const uint8_t* data, size_t size)
{
    static programImportFixture fixture;
    fixture.importOne(data, size);
}
