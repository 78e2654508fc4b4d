// The documentation generator's texts and files: the catalogue script byte for byte, its
// escapes, the documentation folder rule, the registration source and header byte for byte,
// and the files one module gets (or none without a pictures folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "oruModuleDocs.h"
#include "oruTempDir.h"

namespace {

// Binary mode keeps carriage returns and control bytes as they are on disk. A file that cannot be
// opened reads as an empty string, so a missing output shows up as a failed comparison in the
// calling test.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream creates the file but not its folder, so the folder must already exist. It is flushed
// and closed on return, before the generator reads the file.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Converts to UTF-8 so that expectations compare byte for byte with plain literals and with what
// readBytes returns.
std::string str(const wxString& text) { return std::string(text.utf8_str()); }

TEST(ModuleDocsText, CatalogueScriptIsByteExact)
{
    // The exact match also pins the ends of lines: the last assignment has no semicolon, which PHP
    // accepts before its closing tag, and no newline follows that tag.
    const std::string expected =
        "<?PHP\n"
        "$module_title = \"Say \\\"hi\\\"\";\n"
        "$module_desc = \"Warm.\";\n"
        "$module_small_image = \"logo_chorus_background.jpg\";\n"
        "$module_large_image = \"full_chorus_background.jpg\";\n"
        "$module_category = 5;\n"
        "$module_internal_name = \"chorus\"\n"
        "?>";
    EXPECT_EQ(str(oruCatalogueScript("Say \"hi\"", "Warm.", "logo_chorus_background.jpg", "full_chorus_background.jpg",
                                     5, "chorus")),
              expected);
}

TEST(ModuleDocsText, EscapesBackslashFirstThenQuoteAndDollar)
{
    // The order shows in the backslash-quote case: two characters in, four out. Escaping the quote
    // first would add a backslash that the next pass doubles again, giving five.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"Say \"hi\"", "Say \\\"hi\\\""},
        {"ends in \\", "ends in \\\\"},     // a trailing backslash no longer eats the closing quote
        {"$5 pedal", "\\$5 pedal"},         // no variable is expanded
        {"\\\"", "\\\\\\\""},               // backslash then quote: each escaped once
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(str(oruEscapeScriptText(c.in)), c.out) << c.in;
}

TEST(ModuleDocsText, DocumentationFolderDropsTheLastElement)
{
    // With a trailing slash the last element is empty, so only that is dropped and the folder
    // lands inside app instead of beside it. Backslashes count as separators too, but docs is
    // always joined with a forward slash.
    EXPECT_EQ(str(oruModuleDocsFolder("/opt/app")), "/opt/docs");
    EXPECT_EQ(str(oruModuleDocsFolder("/opt/app/")), "/opt/app/docs");
    EXPECT_EQ(str(oruModuleDocsFolder("C:\\Program Files\\Ostrana")), "C:\\Program Files/docs");
}

TEST(ModuleDocsText, RegistrationSourceAndHeaderAreByteExact)
{
    // The module name appears both quoted, as the registered type name, and bare, as the class;
    // the 1 passed in becomes the macro's category argument.
    const std::string source =
        "#include \"wx/wxprec.h\"\n"
        "#define orucGenericNative_DECLARE_ONLY\n"
        "#include \"oruAudioPlugin/orucGenericNative.h\"\n"
        "#include \"chorus.h\"\n"
        "\n"
        "#define REGISTER_CORE(sname, name, category) cores.push_back(MODULE_CORE_INFO(sname, category, "
        "THE_MODULE_ALLOCATORS(name)))\n"
        "\n"
        "void\tchorus_register(std::vector<MODULE_CORE_INFO>& cores)\n"
        "{\n"
        "\tREGISTER_CORE(\"chorus\", chorus, 1);\n"
        "}\n";
    EXPECT_EQ(str(oruRegistrationSource("chorus", 1)), source);
    const std::string header =
        "#ifndef __chorus_register_H_\n"
        "#define __chorus_register_H_\n"
        "\n"
        "#include \"oruAudioPlugin/orucModuleCore.h\"\n"
        "\n"
        "void\tchorus_register(std::vector<MODULE_CORE_INFO>& cores);\n"
        "\n"
        "#endif\n";
    EXPECT_EQ(str(oruRegistrationHeader("chorus")), header);
}

// GoogleTest builds a new fixture for each test and runs SetUp again, so a test may delete folders
// or the logo without affecting the others.
class ModuleDocsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path() + "/data";
        docs = dir.path() + "/docs";
        std::filesystem::create_directories(root + "/skins");
        std::filesystem::create_directories(docs + "/skins");
        std::filesystem::create_directories(docs + "/registerfiles");
        // These bytes are no valid JPEG, so the logo must be copied without being decoded.
        writeBytes(root + "/skins/chorus_logo.jpg", "logo bytes\x01\x02");
    }
    // The two categories differ on purpose: with equal numbers, a swap between script and
    // registration source would go unnoticed.
    oruModuleDocsJob chorus() const { return {"chorus", "chorus_background.jpg", 5, 1}; }

    oruTempDir dir{"ostrana_docs"};
    std::string root;
    std::string docs;
};

TEST_F(ModuleDocsFiles, OneModuleGetsLogoScriptSourceAndHeader)
{
    // The values hold a dollar sign, a trailing backslash and quotes, so they must pass through
    // the escaping; the CRLF endings must not reach the script.
    writeBytes(root + "/skins/chorus.ini", "[Module]\r\nModule name = Chorus $1 \\\r\nDescription = A \"wide\" one\r\n");
    ASSERT_TRUE(oruWriteModuleDocFiles(docs, root, chorus()));
    EXPECT_EQ(readBytes(docs + "/skins/logo_chorus_background.jpg"), "logo bytes\x01\x02");
    const std::string script = readBytes(docs + "/skins/module_5_chorus.php");
    EXPECT_NE(script.find("$module_title = \"Chorus \\$1 \\\\\";\n"), std::string::npos) << script;
    EXPECT_NE(script.find("$module_desc = \"A \\\"wide\\\" one\";\n"), std::string::npos) << script;
    EXPECT_NE(script.find("$module_category = 5;\n"), std::string::npos);
    // The registration source carries the module's own category, the script the caller's.
    EXPECT_EQ(readBytes(docs + "/registerfiles/chorus_register.cpp"), str(oruRegistrationSource("chorus", 1)));
    EXPECT_EQ(readBytes(docs + "/registerfiles/chorus_register.h"), str(oruRegistrationHeader("chorus")));
    // No partial file may remain beside the finished script.
    EXPECT_FALSE(std::filesystem::exists(docs + "/skins/module_5_chorus.php.part"));
}

TEST_F(ModuleDocsFiles, MissingDescriptionGivesTheDefaults)
{
    // SetUp writes no chorus.ini, so both texts fall back, and the call still succeeds.
    ASSERT_TRUE(oruWriteModuleDocFiles(docs, root, chorus()));
    const std::string script = readBytes(docs + "/skins/module_5_chorus.php");
    EXPECT_NE(script.find("$module_title = \"Cool!\";"), std::string::npos);
    EXPECT_NE(script.find("$module_desc = \"No description available\";"), std::string::npos);
}

TEST_F(ModuleDocsFiles, NoPicturesFolderWritesNothing)
{
    // The registerfiles folder still exists here, so its being empty shows that the missing
    // pictures folder stops the registration files too.
    std::filesystem::remove_all(docs + "/skins");
    EXPECT_FALSE(oruWriteModuleDocFiles(docs, root, chorus()));
    EXPECT_TRUE(std::filesystem::is_empty(docs + "/registerfiles"));
}

TEST_F(ModuleDocsFiles, MissingLogoAndRegistrationFolderLeaveOnlyThoseOut)
{
    std::filesystem::remove(root + "/skins/chorus_logo.jpg");
    std::filesystem::remove_all(docs + "/registerfiles");
    // The result stays true although the logo and the registration files cannot be produced.
    ASSERT_TRUE(oruWriteModuleDocFiles(docs, root, chorus()));
    EXPECT_FALSE(std::filesystem::exists(docs + "/skins/logo_chorus_background.jpg"));
    EXPECT_TRUE(std::filesystem::exists(docs + "/skins/module_5_chorus.php"));
}

}  // namespace
