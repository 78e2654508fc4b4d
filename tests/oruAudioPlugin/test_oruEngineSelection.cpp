/*
 * Checks how the standalone's wrapper picks its engine from the qualitymode switch in options.ini,
 * and what that engine offers once chosen. Each test gets a private directory that an environment
 * variable names as the installation directory, so the wrapper finds the test's own options file
 * or none. The options have to be written before selectEngine is called, since the choice is made
 * there and a repeated call keeps it. Entry 0 holds the single precision engine and entry 128 the
 * double precision one. Further tests read and write options through the wrapper and through the
 * engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TarnixNative_lumr.h"
#include "oruDirectories.h"
#include "oruFormatWrapper.h"
#include "oruInstallDir.h"
#include "oruMessageScript.h"
#include "oruTextFile.h"

namespace fs = std::filesystem;

namespace {

// A fresh installation directory named by the environment, with or without options.ini.
class SelectionTest : public ::testing::Test {
protected:
    SelectionTest()
    {
        // The process id and the test name together keep tests running at the same time in
        // separate processes out of each other's directory.
        m_dir = fs::temp_directory_path() /
                ("ostrana_select_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a directory left by an earlier run is cleared first; a
        // stale options.ini would otherwise decide the precision.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv(ORU_INSTALL_DIR_ENV, m_dir.c_str(), 1);
    }
    ~SelectionTest() override
    {
        unsetenv(ORU_INSTALL_DIR_ENV);
        fs::remove_all(m_dir);
    }
    fs::path optionsPath() const { return m_dir / "options.ini"; }
    // Binary mode keeps line ends as given, so tests can feed both CR LF and LF. The temporary
    // stream closes at the end of the statement, which writes the text out before the wrapper
    // reads it.
    void writeOptions(const std::string& text) { std::ofstream(optionsPath(), std::ios::binary) << text; }

    fs::path m_dir;
    oruMessageScript boxes;
};

}  // namespace

TEST_F(SelectionTest, QualityModeValuesChooseThePrecision)
{
    // Case does not matter for the words that switch double precision on, while "1" is not one of
    // them and "nan" leaves the engine at single precision.
    const struct {
        const char* value;
        bool doublePrecision;
    } cases[] = {{"TRUE", true}, {"on", true}, {"Yes", true}, {"true", true},
                 {"1", false},   {"false", false}, {"nan", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        writeOptions(std::string("[options]\r\nqualitymode = ") + c.value + "\r\n");
        oruFormatWrapperLive w;
        w.selectEngine();
        const int used = c.doublePrecision ? 128 : 0;
        const int unused = c.doublePrecision ? 0 : 128;
        ASSERT_NE(w.engineAt(used), nullptr);
        EXPECT_EQ(w.engineAt(unused), nullptr);
        EXPECT_EQ(w.activeEngine(), w.engineAt(used));
        EXPECT_EQ(w.isDoublePrecision(), false);  // the wrapper's own answer
        EXPECT_EQ(w.activeEngine()->isDoublePrecision(), c.doublePrecision);
        // The double precision engine runs at four times the stream rate, 4 x 44100 = 176400,
        // while the stream rate itself stays at 44100.
        EXPECT_FLOAT_EQ(w.getSampleRate(), c.doublePrecision ? 176400.0f : 44100.0f);
        EXPECT_FLOAT_EQ(w.getStreamSampleRate(), 44100.0f);
        w.deleteEngines();
    }
}

TEST_F(SelectionTest, NoOptionsFileSelectsSinglePrecisionAndCreatesNoFile)
{
    oruFormatWrapperLive w;
    w.selectEngine();
    ASSERT_NE(w.engineAt(0), nullptr);
    EXPECT_EQ(w.engineAt(128), nullptr);
    EXPECT_EQ(w.activeEngine(), w.engineAt(0));
    EXPECT_FALSE(fs::exists(optionsPath()));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(oruMessageGetCaption(), "Ostrana Lumr");
    EXPECT_EQ(oruGetDataRoot(), wxString(m_dir.string()));

    // Selection happens once: a second call keeps the engine it made.
    II_miscNativeAccess* first = w.engineAt(0);
    w.selectEngine();
    EXPECT_EQ(w.engineAt(0), first);
    EXPECT_EQ(w.activeEngine(), first);

    // Tear-down destroys the engine in entry 0 and leaves none active.
    w.deleteEngines();
    EXPECT_EQ(w.activeEngine(), nullptr);
    EXPECT_EQ(w.engineAt(0), nullptr);
}

TEST_F(SelectionTest, TheSelectedEngineIsTheCompletedEdition)
{
    writeOptions("[options]\nqualitymode = yes\n");
    oruFormatWrapperLive w;
    w.selectEngine();
    EXPECT_STREQ(w.getProductString(), "Ostrana Lumr");
    EXPECT_STREQ(w.getVendorString(), "Tavrel Electronics");
    EXPECT_EQ(w.getVendorAndProduct(), "Tavrel Electronics Ostrana Lumr");
    EXPECT_EQ(w.activeEngine()->getProgramFileType(), "Tarnisprogram");
    EXPECT_EQ(w.activeEngine()->hasBanks(), true);
    EXPECT_EQ(w.activeEngine()->hasBankChunks(), false);
    EXPECT_EQ(w.getChannelCount(), 2);
    // postCtor ran: the categories are loaded in the chooser's order.
    std::vector<orucModuleCategory>* categories = w.getModuleCoreCategories();
    ASSERT_EQ(categories->size(), 7u);
    const int ids[7] = {5, 4, 0, 2, 3, 1, 6};
    const char* names[7] = {"Stomp boxes", "Amps", "Preamps", "Poweramps", "Speakers", "Effects", "Tools"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ((*categories)[i].iID, ids[i]);
        EXPECT_EQ((*categories)[i].sName, names[i]);
    }
    // The product's module types are registered.
    std::vector<MODULE_CORE_INFO>* cores = w.activeEngine()->getModuleCoreList();
    ASSERT_NE(cores, nullptr);
    const auto power = std::find_if(cores->begin(), cores->end(), [](const MODULE_CORE_INFO& c) { return c.sName == "power_01"; });
    ASSERT_NE(power, cores->end());
    // This is a category id, not a list position: id 2 is "Poweramps" at position 3 of the table
    // above, and the cabinet's id 3 is "Speakers" at position 4.
    EXPECT_EQ(power->iCategory, 2);
    const auto cabinet = std::find_if(cores->begin(), cores->end(), [](const MODULE_CORE_INFO& c) { return c.sName == "convolver"; });
    ASSERT_NE(cabinet, cores->end());
    EXPECT_EQ(cabinet->iCategory, 3);
    EXPECT_GT(cabinet, power);  // the registration order puts power_01 before the cabinet
    // The cast is unchecked and relies on the double precision engine, so the options text above
    // has to keep the switch on.
    auto* engine = static_cast<TarnixNative_lumr<double, 1>*>(w.activeEngine());
    EXPECT_STREQ(engine->getChunkMagic(), "KQ2a");
    EXPECT_TRUE(engine->acceptChunkMagic("KQ3a"));
    EXPECT_FALSE(engine->acceptChunkMagic("KQ4a"));
    EXPECT_FALSE(engine->acceptChunkMagic(nullptr));
    EXPECT_EQ(engine->getHost(), &w);
    w.deleteEngines();
}

TEST_F(SelectionTest, ReadOptionSwitch)
{
    writeOptions("[options]\r\na = ON\r\nb = nan\r\nc = off\r\nd = yes please\r\n");
    oruFormatWrapperLive w;
    // This test does not call selectEngine, so it sets the data root itself before opening the
    // options file.
    oruSetDataRoot(wxString(m_dir.string()));
    oruTextFile* file = w.openOptionsFile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(w.readOptionSwitch(file, "a", false));
    EXPECT_TRUE(w.readOptionSwitch(file, "b", true));    // "nan" gives the default
    EXPECT_FALSE(w.readOptionSwitch(file, "b", false));
    EXPECT_FALSE(w.readOptionSwitch(file, "c", true));
    // The whole value has to match: text that merely begins with yes reads as off, and the default
    // of true is not used.
    EXPECT_FALSE(w.readOptionSwitch(file, "d", true));
    EXPECT_TRUE(w.readOptionSwitch(file, "missing", true));
    w.closeOptionsFile(file);
    w.closeOptionsFile(nullptr);
    EXPECT_TRUE(w.readOptionSwitch(nullptr, "a", true));
}

TEST_F(SelectionTest, EngineOptionMembersUseTheOptionsStore)
{
    oruFormatWrapperLive w;
    w.selectEngine();
    II_miscNativeAccess* e = w.activeEngine();
    e->writeOptionBool("log once", true);
    EXPECT_TRUE(e->readOptionBool("log once", false));
    oruTextFile* f = e->openOptions(true);
    e->setOptionInt(f, "unit_height", 4);
    e->setOptionString(f, "note", "x y");
    e->setOptionBool(f, "debugbuttons", true);
    e->closeOptions(f);
    // Reopened for reading after the writing handle was closed. The defaults passed below differ
    // from the stored values, for instance -1 against 4, so a lost value would show.
    f = e->openOptions(false);
    EXPECT_EQ(e->getOptionInt(f, "unit_height", -1), 4);
    EXPECT_EQ(e->getOptionString(f, "note", ""), "x y");
    EXPECT_TRUE(e->getOptionBool(f, "debugbuttons", false));
    EXPECT_EQ(e->getOptionInt(f, "absent", 17), 17);
    e->closeOptions(f);
    // The wrapper's own answers never touch the file.
    EXPECT_EQ(w.openOptions(true), nullptr);
    // The wrapper gives its fixed -1 here, not the default 3 passed in.
    EXPECT_EQ(w.getOptionInt(nullptr, "unit_height", 3), -1);
    EXPECT_EQ(w.getOptionString(nullptr, "note", "d"), "");
    w.deleteEngines();
}
