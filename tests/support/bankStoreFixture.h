/*
 * Runs a preset manager against real bank files. SetUp points the data root at a fresh temporary
 * folder and installs the scripted runner; a test then writes raw bytes with putBank, calls take,
 * and checks the files, recorded boxes and log rows. TearDown undoes this in reverse, managers
 * first.
 */
#pragma once
// Test fixture: a private root folder with "banks", a scripted message runner that
// records every box, and a log capture. Every database reference taken through take()
// is given back when the test ends.
#include "bankImage.h"
#include "oruDirectories.h"
#include "oruLogCapture.h"
#include "oruMessage.h"
#include "oruPresetManager.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScriptedMessages : public oruMessageRunner {
public:
    // Entry i of texts and styles describes the same box. Set answer before the call that raises
    // the box, since it is returned at once.
    int showModal(const wxString& text, const wxString&, long style) override
    {
        texts.push_back(std::string(text.utf8_str()));
        styles.push_back(style);
        return answer;
    }
    bool destroyIfTopLevel(wxWindow*) override { return false; }
    bool isGuiThread() override { return true; }
    // Runs the job before returning, in line with isGuiThread answering true, so no event loop is
    // needed.
    void callOnGuiThread(std::function<void()> job) override { job(); }

    std::vector<std::string> texts;
    std::vector<long> styles;
    int answer = wxID_OK;
};

class BankStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the six X's in place.
        char pattern[] = "/tmp/oruBankTestXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directory(m_root + "/banks");
        oruSetDataRoot(wxString::FromUTF8(m_root.c_str()));
        m_previousRunner = oruMessageSetRunner(&messages);
    }
    void TearDown() override
    {
        for (oruPresetManager* m : m_taken) releasePresetManager(m);
        oruMessageSetRunner(m_previousRunner);
        std::error_code ignored;
        // A test may have made the folder read-only, and remove_all could not delete its entries
        // then.
        std::filesystem::permissions(m_root + "/banks", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_root, ignored);
    }

    oruPresetManager* take(int32_t firstUserBank = 0)
    {
        // One entry per call, so a pointer handed out twice is also released twice.
        m_taken.push_back(createPresetManager(firstUserBank));
        return m_taken.back();
    }
    // Releases the latest take; needs at least one outstanding. The pop keeps TearDown from
    // releasing it again.
    void giveBack()
    {
        releasePresetManager(m_taken.back());
        m_taken.pop_back();
    }

    std::string bankPath(int id) const { return m_root + "/banks/" + std::to_string(id) + ".bank"; }
    void putBank(int id, const std::vector<uint8_t>& bytes) const { putFile(bankPath(id), bytes); }
    static void putFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A missing file reads as an empty vector, just like an empty one; exists() tells them apart.
    static std::vector<uint8_t> fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    // Names in the banks folder other than "<id>.bank" (left-over temporaries).
    std::vector<std::string> strayFiles() const
    {
        std::vector<std::string> stray;
        for (const auto& e : std::filesystem::directory_iterator(m_root + "/banks")) {
            const std::string name = e.path().filename().string();
            // The first dot decides: "12.bank" has it at 2, where the digits also end, so it
            // passes; "12.bank.tmp" leaves ".bank.tmp" and is stray.
            const std::size_t dot = name.find('.');
            if (dot == std::string::npos || name.substr(dot) != ".bank" ||
                name.find_first_not_of("0123456789") != dot)
                stray.push_back(name);
        }
        return stray;
    }
    bool logged(oruLogLevel level, const std::string& text)
    {
        for (const auto& row : log.rows())
            if (row.level == level && row.text.find(text) != std::string::npos) return true;
        return false;
    }

    ScriptedMessages messages;
    oruLogCapture log;
    std::string m_root;

private:
    std::vector<oruPresetManager*> m_taken;
    oruMessageRunner* m_previousRunner = nullptr;
};
