#pragma once
// Moving programs and banks between the bank store and files the user chooses: the
// dialogs and messages around the bank database's export and import. The engine's
// exportProgram, importProgram, exportBank and importBank call these with their current
// bank and program and do their own part afterwards (selecting an imported bank).
//
// The file dialog is reached through II_fileSelector, created per operation by the editor
// services (oruEditorServices::createFileSelector): the GUI's builds the program's own file
// selector (window id 10000, title "File Selector" through the translation lookup, default
// position and size, caption, system menu, close box and tab traversal); tests install a
// scripted one.
//
// Threads: the GUI thread (modal dialogs and message boxes). No engine lock is taken here;
// the database serialises its own file work.
#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "oruEditorServices.h"

class wxWindow;
class oruPresetManager;

// Asks for a file in save or open mode with one extension, starting in the user's home
// folder. Empty when the user cancelled.
wxString oruAskForFile(wxWindow* parent, bool save, const wxString& extension, const wxString& title);

// Exports the stored program (bank, program) to a file of type `programFileType`.
// Answers 1 when the program file was written, 0 when there is no current program, the
// user cancelled or the write failed (the user is told why, except for a cancel).
int32_t oruExportProgramFile(oruPresetManager& db, wxWindow* parent, int32_t bank, int32_t program,
                             const wxString& programFileType);

// Imports a program file into `bank`, into the current program's slot or (when the user
// says No, or there is none) the first free slot. Answers the slot, or -1.
int32_t oruImportProgramFile(oruPresetManager& db, wxWindow* parent, int32_t bank, int32_t program,
                             const wxString& programFileType);

// Exports `bank` as a bank file or, with `oneFilePerProgram` (Shift held), as one program
// file per program. Answers 0 when no bank is selected or a file could not be written,
// 1 otherwise (also after a cancel).
int32_t oruExportBankFile(oruPresetManager& db, wxWindow* parent, int32_t bank, bool oneFilePerProgram,
                          const wxString& programFileType);

// Imports a chosen bank file as a new bank. Answers the new bank's id, -1 when nothing
// was imported (all ids taken, not a readable bank file, failed write), or
// ORU_IMPORT_CANCELLED when no file was chosen. The engine then selects the id.
constexpr int32_t ORU_IMPORT_CANCELLED = -2;
int32_t oruImportBankFile(oruPresetManager& db, wxWindow* parent);

// Messages of these operations.
constexpr const char* kOruNoProgramToExport =
    "The export function saves the preset currently selected\nin the drop down list, and currently there is none.\n"
    "To export the preset currently in your GUI,\nplease save it to a bank first.";
constexpr const char* kOruNoBankToExport =
    "The export function saves the bank currently selected\nin the drop down list, and currently there is none.";
constexpr const char* kOruReplaceProgramQuestion =
    "Replace current preset?\n\nPress No to import preset into an empty position,\nor Yes to replace the current preset.";
constexpr const char* kOruWrongProgramVersion = "Wrong file format version.";
constexpr const char* kOruCorruptProgramFile = "File is corrupt.";
