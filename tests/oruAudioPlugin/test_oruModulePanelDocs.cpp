// The documentation generator end to end on the real editor: the engine's module benchmark has
// each test module type's panel write its picture, logo copy, catalogue script and registration
// sources into the documentation folder beside the installation directory; a panel not set up,
// or a missing pictures folder, writes nothing.
#include <gtest/gtest.h>

#include <wx/image.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "oruDirectories.h"
#include "oruEditorTestBench.h"
#include "oruModuleDocs.h"
#include "oruTempDir.h"

namespace {

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ModuleDocs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruTestPanel::styles().clear();
        for (const char* type : {"test_gain", "test_pass", "utl_splitter_merge"}) oruTestPanel::styles()[type] = {};
        b = std::make_unique<oruEditorTestBench>(8);
        b->skin.writeBackground("test_gain", 128, 120, 40, 40);
        b->skin.writeBackground("test_pass", 128, 40, 120, 40);
        b->skin.writeBackground("utl_splitter_merge", 128, 40, 40, 120);
        const std::string root(b->skin.root().utf8_str());
        std::ofstream(root + "/skins/test_gain_logo.jpg", std::ios::binary) << "gain logo";
        std::ofstream(root + "/skins/test_gain.ini") << "Module name = Gain \"G\"\nDescription = Costs $0\n";
        installation = wxString(oruGetInstallationDirectory());
        module = wxString(oruGetModuleDirectory());
        std::filesystem::create_directories(dir.path() + "/inst");
        std::filesystem::create_directories(dir.path() + "/docs/skins");
        std::filesystem::create_directories(dir.path() + "/docs/registerfiles");
        oruSetDirectories(wxString::FromUTF8(dir.path() + "/inst"), b->skin.root(), module);
    }
    void TearDown() override
    {
        oruSetDirectories(installation, b ? b->skin.root() : wxString(), module);
        b.reset();
        oruTestPanel::styles().clear();
    }
    std::string docs(const std::string& relative) const { return dir.path() + "/docs/" + relative; }

    oruTempDir dir{"ostrana_moduledocs"};
    std::unique_ptr<oruEditorTestBench> b;
    wxString installation, module;
};

TEST_F(ModuleDocs, TheBenchmarkDocumentsEveryTypeFromItsPanel)
{
    ASSERT_NE(b->open(), nullptr);
    b->engine->benchmarkModules();
    b->settle();
    EXPECT_EQ(b->engine->getModuleCount(), 0);
    // test_gain (registry category 5, its own 5): picture, logo, script, sources.
    wxImage picture(wxString::FromUTF8(docs("skins/full_test_gain_background.png")));
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(picture.GetWidth(), 750);
    EXPECT_EQ(picture.GetHeight(), 128);
    EXPECT_NEAR(picture.GetRed(300, 100), 120, 3);  // the background, away from the button group
    EXPECT_NEAR(picture.GetGreen(300, 100), 40, 3);
    EXPECT_EQ(readBytes(docs("skins/logo_test_gain_background.png")), "gain logo");
    const std::string script = readBytes(docs("skins/module_5_test_gain.php"));
    EXPECT_NE(script.find("$module_title = \"Gain \\\"G\\\"\";"), std::string::npos) << script;
    EXPECT_NE(script.find("$module_desc = \"Costs \\$0\";"), std::string::npos) << script;
    EXPECT_EQ(readBytes(docs("registerfiles/test_gain_register.cpp")), std::string(oruRegistrationSource("test_gain", 5).utf8_str()));
    EXPECT_EQ(readBytes(docs("registerfiles/test_gain_register.h")), std::string(oruRegistrationHeader("test_gain").utf8_str()));
    // The merge type too (category 6); its description file is missing: the defaults.
    EXPECT_NE(readBytes(docs("skins/module_6_utl_splitter_merge.php")).find("\"Cool!\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(docs("registerfiles/utl_splitter_merge_register.h")));
}

TEST_F(ModuleDocs, AMissingPicturesFolderWritesNothing)
{
    std::filesystem::remove_all(docs("skins"));
    ASSERT_NE(b->open(), nullptr);
    b->engine->benchmarkModules();
    b->settle();
    EXPECT_TRUE(std::filesystem::is_empty(docs("registerfiles")));
}

TEST_F(ModuleDocs, APanelNotSetUpWritesNothing)
{
    b->engine->append("test_gain");
    ASSERT_NE(b->open(), nullptr);
    // A panel of the type made by hand and never set up.
    const int position[2] = {0, 0};
    oruModulePanel* loose = oruCreateModulePanel("test_gain", b->gui, b->engine->at(0), b->engine.get(), position);
    ASSERT_NE(loose, nullptr);
    ASSERT_FALSE(loose->isSetUp());
    loose->writeModuleDocs(5);
    EXPECT_TRUE(std::filesystem::is_empty(docs("skins")));
    EXPECT_TRUE(std::filesystem::is_empty(docs("registerfiles")));
    delete loose;
}

}  // namespace
