/*
 * Produces the text files that document one module and puts them on disk together with a copy of
 * its logo. oruWriteModuleDocFiles drives the work: it reads the title and description from the
 * module's ini file, has the string builders fill in the script and the two templates, and hands
 * each finished text to oruWriteWholeTextFile. The builders touch no files and share no changing
 * state, so they can be used on their own and in any order.
 */
#include "oruModuleDocs.h"

#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filefn.h>

#include "oruDirectories.h"
#include "oruLog.h"
#include "oruTextFile.h"

namespace {

const char* const kSourceTemplate =
    "#include \"wx/wxprec.h\"\n"
    "#define orucGenericNative_DECLARE_ONLY\n"
    "#include \"oruAudioPlugin/orucGenericNative.h\"\n"
    "#include \"<MODULENAME>.h\"\n"
    "\n"
    "#define REGISTER_CORE(sname, name, category) cores.push_back(MODULE_CORE_INFO(sname, category, "
    "THE_MODULE_ALLOCATORS(name)))\n"
    "\n"
    "void\t<MODULENAME>_register(std::vector<MODULE_CORE_INFO>& cores)\n"
    "{\n"
    "\tREGISTER_CORE(\"<MODULENAME>\", <MODULENAME>, <CATNAME>);\n"
    "}\n";

const char* const kHeaderTemplate =
    "#ifndef __<MODULENAME>_register_H_\n"
    "#define __<MODULENAME>_register_H_\n"
    "\n"
    "#include \"oruAudioPlugin/orucModuleCore.h\"\n"
    "\n"
    "void\t<MODULENAME>_register(std::vector<MODULE_CORE_INFO>& cores);\n"
    "\n"
    "#endif\n";

}  // namespace

wxString oruModuleDocsFolder(const wxString& installationDirectory)
{
    // A copy, because stripLastPathComponent changes its argument in place.
    wxString folder = installationDirectory;
    stripLastPathComponent(folder);
    return folder + "/docs";
}

wxString oruEscapeScriptText(const wxString& text)
{
    // For example, a title of "Big" $5 in plain quotes comes out as \"Big\" \$5, which the script
    // reads back as the original text.
    wxString out = text;
    // The backslash first: the escapes added after it must stay single.
    out.Replace("\\", "\\\\");
    out.Replace("\"", "\\\"");
    out.Replace("$", "\\$");
    return out;
}

wxString oruCatalogueScript(const wxString& title, const wxString& description, const wxString& smallImage,
                            const wxString& largeImage, int category, const wxString& typeName)
{
    // Just the title and description are escaped. The picture names and the type name go in as
    // they stand, so they must hold no quote, backslash or dollar sign.
    return "<?PHP\n$module_title = \"" + oruEscapeScriptText(title) + "\";\n$module_desc = \"" +
           oruEscapeScriptText(description) + "\";\n$module_small_image = \"" + smallImage +
           "\";\n$module_large_image = \"" + largeImage + "\";\n$module_category = " + wxString::Format("%d", category) +
           ";\n$module_internal_name = \"" + typeName + "\"\n?>";
}

wxString oruRegistrationSource(const wxString& typeName, int category)
{
    wxString text = kSourceTemplate;
    // The number goes in first, so the type name inserted after it is not searched for markers
    // again. Type Chorus with category 3 gives REGISTER_CORE("Chorus", Chorus, 3).
    text.Replace("<CATNAME>", wxString::Format("%d", category));
    text.Replace("<MODULENAME>", typeName);
    return text;
}

wxString oruRegistrationHeader(const wxString& typeName)
{
    wxString text = kHeaderTemplate;
    text.Replace("<MODULENAME>", typeName);
    return text;
}

oruModuleDescription oruReadModuleDescription(const wxString& iniPath)
{
    // These texts stand when the file is missing or does not open, and each also serves as the
    // fallback for its own key.
    oruModuleDescription description{"Cool!", "No description available"};
    if (!wxFileExists(iniPath)) return description;
    oruTextFile file(iniPath);
    if (!file.Open()) return description;
    description.title = file.getValue("Module name", description.title);
    description.description = file.getValue("Description", description.description);
    return description;
}

// The text goes to a ".part" file beside the target and replaces the target by a rename, so a
// failed write leaves the earlier file as it was.
bool oruWriteWholeTextFile(const wxString& path, const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    const wxString temporary = path + ".part";
    bool written = false;
    {
        wxFile file;
        // The file counts as written when the full length went out and Close() succeeded, since an
        // error may show up just at closing. The block ends before the rename, so the file is
        // closed by then in either case.
        if (file.Create(temporary, true, wxS_IRUSR | wxS_IWUSR | wxS_IRGRP | wxS_IWGRP | wxS_IROTH | wxS_IWOTH))
            written = file.Write(bytes.data(), bytes.length()) == bytes.length() && file.Close();
    }
    if (written) written = wxRenameFile(temporary, path, true);
    if (!written) {
        if (wxFileExists(temporary)) wxRemoveFile(temporary);
        ORU_LOG(ORU_LOG_WARNING, "Could not write %s", static_cast<const char*>(path.utf8_str()));
    }
    return written;
}

bool oruWriteModuleDocFiles(const wxString& docsFolder, const wxString& dataRoot, const oruModuleDocsJob& job)
{
    const wxString pictures = docsFolder + "/skins";
    if (!wxDir::Exists(pictures)) return false;
    const wxString& type = job.typeName;
    const wxString logo = dataRoot + "/skins/" + type + "_logo.jpg";
    // A missing logo and a failed copy end in the same warning, and the text files are still
    // written.
    if (!wxFileExists(logo) || !wxCopyFile(logo, pictures + "/logo_" + job.backgroundFile, true))
        ORU_LOG(ORU_LOG_WARNING, "Could not copy %s", static_cast<const char*>(logo.utf8_str()));
    const oruModuleDescription description = oruReadModuleDescription(dataRoot + "/skins/" + type + ".ini");
    // For category 3 and type Chorus this is module_3_Chorus.php. The script takes the catalogue's
    // category, while the registration source below takes the one the module reports.
    oruWriteWholeTextFile(wxString::Format("%s/module_%d_%s.php", pictures, job.catalogueCategory, type),
                          oruCatalogueScript(description.title, description.description, "logo_" + job.backgroundFile,
                                             "full_" + job.backgroundFile, job.catalogueCategory, type));
    const wxString registration = docsFolder + "/registerfiles/" + type + "_register";
    oruWriteWholeTextFile(registration + ".cpp", oruRegistrationSource(type, job.moduleCategory));
    oruWriteWholeTextFile(registration + ".h", oruRegistrationHeader(type));
    return true;
}
