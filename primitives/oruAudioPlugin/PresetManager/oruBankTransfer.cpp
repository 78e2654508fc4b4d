/*
 * Runs the import and export of single programs and whole banks: asks for a file, completes or
 * checks the path and hands the work to the bank database, with message boxes for the failures
 * found here. The steps run in sequence on the caller's thread, and an empty path from the file
 * dialog stands for a cancel. Program import is the one operation that parses a file here; it
 * validates head and length before savePresetToBank gets the bytes. The other operations leave
 * reading and writing to the database. No state is kept between calls.
 */
#include "oruBankTransfer.h"

#include "oruBankFormat.h"
#include "oruFile.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruPresetManager.h"
#include "oruUtf32Field.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <mutex>
#include <vector>

namespace {

std::string utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

void showError(const wxString& text)
{
    // The text goes in as an argument of "%s", so a percent sign in a chosen path is not read as a
    // format directive.
    oruMessage(wxOK | wxICON_ERROR, "%s", utf8(text).c_str());
}

wxString withExtension(const wxString& path, const wxString& extension)
{
    // SetExt replaces an extension or adds one: with "bank", both "Pads" and "Pads.txt" become
    // "Pads.bank".
    wxFileName name(path);
    name.SetExt(extension);
    return name.GetFullPath();
}

}  // namespace

wxString oruAskForFile(wxWindow* parent, bool save, const wxString& extension, const wxString& title)
{
    std::unique_ptr<II_fileSelector> selector = oruServices().createFileSelector(parent);
    // A missing selector yields the same empty path as a cancel, so callers need no separate case;
    // the log row tells the two apart.
    if (!selector) {
        ORU_LOG(ORU_LOG_ERROR, "No file selector available: \"%s\" not shown", utf8(title).c_str());
        return wxString();
    }
    wxArrayString extensions;
    extensions.Add(extension);
    selector->setDefaultExtension(extension);
    if (save)
        selector->setupSave(wxGetHomeDir(), wxString(), extensions, title);
    else
        selector->setupOpen(wxGetHomeDir(), wxString(), extensions, title);
    selector->runModal();
    return selector->getSelectedPath();
}

int32_t oruExportProgramFile(oruPresetManager& db, wxWindow* parent, int32_t bank, int32_t program,
                             const wxString& programFileType)
{
    if (program < 0 || bank < 0) {
        oruMessage(wxOK, "%s", kOruNoProgramToExport);
        return 0;
    }
    const wxString chosen = oruAskForFile(parent, true, programFileType,
                                          wxString::Format("Exporting program ID %d...", static_cast<int>(program)));
    if (chosen.empty()) return 0;
    const wxString path = withExtension(chosen, programFileType);
    if (!db.exportPreset(bank, program, path)) {
        showError(wxString::Format("The program could not be exported to\n%s", path));
        return 0;
    }
    return 1;
}

int32_t oruImportProgramFile(oruPresetManager& db, wxWindow* parent, int32_t bank, int32_t program,
                             const wxString& programFileType)
{
    // isBankWritable shows its own message when it refuses, so the user learns of it before being
    // asked for a slot or a file.
    if (!db.isBankWritable(bank)) return -1;
    int32_t target = program;
    // A target of -1 makes savePresetToBank take the lowest free slot.
    if (target >= 0 && oruMessage(wxYES_NO, "%s", kOruReplaceProgramQuestion) == wxNO) target = -1;

    const wxString chosen = oruAskForFile(parent, false, programFileType,
                                          wxString::Format("Importing program as new ID %d...", static_cast<int>(target)));
    if (chosen.empty()) return -1;

    oruFile file(chosen, ORU_FILE_READ);
    if (!file.IsOpened()) return -1;
    uint8_t headBytes[ORU_PROGRAM_HEADER_SIZE];
    if (file.read(headBytes, sizeof headBytes) != static_cast<int>(sizeof headBytes)) return -1;
    oruProgramRecordHeader head;
    oruDecodeProgramHeader(headBytes, head);
    if (head.iSlot != ORU_PROGRAM_FILE_VERSION) {
        showError(kOruWrongProgramVersion);
        return -1;
    }
    // The length is checked against what really follows before anything is allocated.
    const wxFileOffset rest = file.Length() - file.Tell();
    std::vector<uint8_t> chunk;
    // The position is now 520, so a 620-byte file leaves 100 bytes: a length of 100 is read, while
    // 101, 0 or a negative one leaves the chunk empty and ends in the corrupt message. Bytes after
    // the chunk are ignored.
    if (head.iLength > 0 && head.iLength <= rest) {
        chunk.resize(static_cast<std::size_t>(head.iLength));
        if (file.read(chunk.data(), chunk.size()) != head.iLength) chunk.clear();
    }
    if (chunk.empty()) {
        showError(kOruCorruptProgramFile);
        return -1;
    }
    const wxString name = oruUtf32BufferToString(head.name, ORU_PROGRAM_NAME_SIZE);
    return db.savePresetToBank(wxString(), bank, name, target, chunk.data(), head.iLength);
}

int32_t oruExportBankFile(oruPresetManager& db, wxWindow* parent, int32_t bank, bool oneFilePerProgram,
                          const wxString& programFileType)
{
    if (bank < 0) {
        oruMessage(wxOK, "%s", kOruNoBankToExport);
        return 0;
    }
    const wxString chosen =
        oruAskForFile(parent, true, "bank", wxString::Format("Exporting bank ID %d...", static_cast<int>(bank)));
    if (chosen.empty()) return 1;
    if (oneFilePerProgram) {
        wxFileName name(chosen);
        name.ClearExt();
        // For "/home/u/Pads.bank" the prefix is "/home/u/Pads_", to which exportPresetsInBank adds
        // slot, program name and extension.
        const wxString prefix = name.GetFullPath() + "_";
        if (!db.exportPresetsInBank(bank, prefix, programFileType)) {
            showError(wxString::Format("Some programs of the bank could not be exported to\n%s", name.GetPath()));
            return 0;
        }
        return 1;
    }
    const wxString path = withExtension(chosen, "bank");
    if (!db.exportBank(bank, path)) {
        showError(wxString::Format("The bank could not be exported to\n%s", path));
        return 0;
    }
    return 1;
}

int32_t oruImportBankFile(oruPresetManager& db, wxWindow* parent)
{
    const wxString chosen = oruAskForFile(parent, false, "bank", "Importing bank");
    if (chosen.empty()) return ORU_IMPORT_CANCELLED;
    return db.importBank(chosen);
}
